// Test helpers: a fresh device (with its own registry store) per test, article records made
// from a few fields, and host paths of a group's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/message/dates.h"
#include "shared/message/tests/utc_date_time.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace groupdb::testing {

// The database folder of every test device.
inline constexpr char16_t kTestFolder[] = u"\\My Documents\\NewsGroups";

using message::testing::Utc;

inline ArticleRecord MakeRecord(const std::string& id, const std::string& parent,
                                const message::DateTime& time, const std::string& from = "Ann",
                                const std::string& subject = "Subject") {
    ArticleRecord record;
    record.SetMessageId(id);
    record.SetParentId(parent);
    record.SetTime(time);
    record.SetFrom(from);
    record.SetSubject(subject);
    record.SetDateText(message::FormatDate(time, false));
    return record;
}

class GroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kTestFolder);
    }

    // Host path of a file of the test database folder ("g.ttl", "g.eco.backup").
    std::string Host(const std::string& name) const {
        return device_.Host("My Documents/NewsGroups/" + name);
    }
    bool Exists(const std::string& name) const { return platform::FileExists(Device(name)); }
    std::u16string Device(const std::string& name) const {
        return std::u16string(kTestFolder) + u"\\" + platform::Utf8ToUtf16(name);
    }
    bool BusyMarkerExists(const std::u16string& base) const {
        settings::SettingsStore store;
        return store.Exists(settings::BusyMarkerName(base));
    }

    // Adds an article with a text to an open group; answers its record number.
    int32_t Add(GroupDatabase& db, ArticleRecord record, const std::string& text = "text\n") {
        int32_t n = -1;
        EXPECT_TRUE(db.AddArticle(&record, &text, nullptr, true, &n));
        return n;
    }

    platform::testing::TempDevice device_;
};

}  // namespace groupdb::testing
