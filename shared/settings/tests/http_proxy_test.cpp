#include "shared/settings/http_proxy.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/data_protection.h"
#include "platform/tests/temp_device.h"

namespace {

using platform::testing::TempDevice;

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// Every form of the value: what is protected, what is shown, and that reading gives back
// exactly what was written.
TEST(HttpProxySetting, OnlyThePasswordIsProtectedAndEveryFormReadsBack) {
    TempDevice device;
    struct Case {
        std::u16string value;
        std::u16string password;  // empty: the value is stored unchanged
        std::u16string shown;
    };
    const Case cases[] = {
        {u"", u"", u""},
        {u"proxy.example:3128", u"", u"proxy.example:3128"},
        {u"ann@proxy.example:3128", u"", u"ann@proxy.example:3128"},
        {u"ann:@proxy.example:3128", u"", u"ann:@proxy.example:3128"},
        {u"ann:s3cret@proxy.example:3128", u"s3cret", u"ann:****@proxy.example:3128"},
        {u"http://ann:s3cret@proxy.example:3128", u"s3cret", u"http://ann:****@proxy.example:3128"},
        // The password may hold ":" and "@"; the host part follows the last "@".
        {u"ann:a:b@c@proxy.example", u"a:b@c", u"ann:****@proxy.example"},
        // An "@" after the host (a path) is not a user part.
        {u"http://proxy.example:3128/a@b", u"", u"http://proxy.example:3128/a@b"},
        {u"ann:p%40ss@proxy.example", u"p%40ss", u"ann:****@proxy.example"},
    };
    for (const Case& c : cases) {
        const std::string what = Utf8(c.value);
        std::u16string stored;
        std::string error;
        ASSERT_TRUE(settings::ProtectHttpProxy(c.value, &stored, &error)) << what << error;
        if (c.password.empty()) {
            EXPECT_EQ(stored, c.value) << what;
        } else {
            EXPECT_EQ(stored.find(c.password), std::u16string::npos) << what;
            EXPECT_NE(stored.find(platform::kProtectedTextMark), std::u16string::npos) << what;
            // Protecting twice changes nothing.
            std::u16string again;
            ASSERT_TRUE(settings::ProtectHttpProxy(stored, &again, &error));
            EXPECT_EQ(again, stored) << what;
        }
        EXPECT_EQ(settings::HttpProxyForDisplay(stored), c.shown) << what;
        EXPECT_EQ(settings::HttpProxyForDisplay(c.value), c.shown) << what;
        std::u16string read;
        ASSERT_TRUE(settings::UnprotectHttpProxy(stored, &read, &error)) << what << error;
        EXPECT_EQ(read, c.value) << what;
        // An older value in clear text reads unchanged.
        ASSERT_TRUE(settings::UnprotectHttpProxy(c.value, &read, &error)) << what << error;
        EXPECT_EQ(read, c.value) << what;
    }
}

TEST(HttpProxySetting, StoredProtectedAndReadInClear) {
    TempDevice device;
    settings::SettingsStore store;
    std::string error;
    ASSERT_TRUE(settings::WriteHttpProxy(&store, u"ann:s3cret@proxy.example:3128", &error));
    const std::u16string stored = store.ReadString(u"httpproxy");
    EXPECT_EQ(stored.find(u"s3cret"), std::u16string::npos) << Utf8(stored);
    std::u16string proxy;
    ASSERT_TRUE(settings::ReadHttpProxy(store, &proxy, &error)) << error;
    EXPECT_EQ(proxy, u"ann:s3cret@proxy.example:3128");

    // A value protected on another device (another key) is refused, never passed on.
    TempDevice other;
    settings::SettingsStore otherStore;
    otherStore.Write(settings::kHttpProxy, stored);
    EXPECT_FALSE(settings::ReadHttpProxy(otherStore, &proxy, &error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos);

    EXPECT_TRUE(settings::IsHttpProxyName(u"HttpProxy"));
    EXPECT_TRUE(settings::IsHttpProxyName(u"HTTPPROXY"));
    EXPECT_FALSE(settings::IsHttpProxyName(u"UseHTTPProxy"));
}

}  // namespace
