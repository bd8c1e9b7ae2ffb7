// What the transport takes from the reader's settings when it is created.
#include <gtest/gtest.h>

#include "platform/tests/temp_device.h"
#include "plugins/usenet/nntp_transport.h"
#include "shared/settings/settings_store.h"

namespace usenet {
namespace {

TEST(TransportOptionsTest, SettingsAndTheirDefaults) {
    platform::testing::TempDevice device;
    TransportOptions options = ReadTransportOptions(0);
    EXPECT_EQ(options.connection.readBudget, 300);
    EXPECT_FALSE(options.connection.connectToWorkFirst);
    EXPECT_EQ(options.connection.codePage, 20866u);
    EXPECT_EQ(options.fetchLimit, 100);
    EXPECT_EQ(options.version, u"3.3.0.11");
    EXPECT_TRUE(options.connection.compress);  // when the server offers it
    EXPECT_FALSE(options.connection.compressOverTls);
    EXPECT_FALSE(options.connection.compressAlways);  // not for local servers

    settings::SettingsStore store;
    store.Write(settings::kNntpReadTimeout, 50);
    store.Write(settings::kConnectToWorkFirst, 1);
    store.Write(settings::kDefaultEncoding, 1251);
    store.Write(settings::kArticlesCountLimit, 10000);
    store.Write(settings::kCurrentVersion, u"9.9");
    store.Write(settings::kNntpNoCompression, 1);
    store.Write(settings::kNntpCompressOverTls, 1);
    store.Write(settings::kNntpAlwaysCompress, 1);
    options = ReadTransportOptions(0);
    EXPECT_FALSE(options.connection.compress);
    EXPECT_TRUE(options.connection.compressOverTls);
    EXPECT_TRUE(options.connection.compressAlways);
    EXPECT_EQ(options.connection.readBudget, 50);
    EXPECT_TRUE(options.connection.connectToWorkFirst);
    EXPECT_EQ(options.connection.codePage, 1251u);
    EXPECT_EQ(options.fetchLimit, 10000);
    EXPECT_EQ(options.version, u"9.9");
    // The code page given to Create wins over DefaultEncoding.
    EXPECT_EQ(ReadTransportOptions(65001).connection.codePage, 65001u);

    // Values that make no sense read as the defaults.
    store.Write(settings::kNntpReadTimeout, -5);
    store.Write(settings::kArticlesCountLimit, -1);
    store.Write(settings::kDefaultEncoding, -3);
    options = ReadTransportOptions(0);
    EXPECT_EQ(options.connection.readBudget, 300);
    EXPECT_EQ(options.fetchLimit, 100);
    EXPECT_EQ(options.connection.codePage, 20866u);
}

}  // namespace
}  // namespace usenet
