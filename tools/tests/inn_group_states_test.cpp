// The companion against a private INN with many groups of one server: a synchronization that
// learns every group's state in one pipelined step leaves exactly the files that asking one
// group at a time leaves (PELORIN_NNTP_GROUP_BY_GROUP), record for record, counter for counter
// and read pointer for read pointer: with groups that have news and groups that have none, a
// headers-only group, a group with more news than the fetch limit, a group removed on the
// server and a group whose oldest articles expired.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using testing::CompanionDevice;
using testing::RunResult;

constexpr int kPlainGroups = 24;
constexpr int kFetchLimit = 6;
constexpr char kRemoved[] = "pelorin.gs.removed";
constexpr char kExpired[] = "pelorin.gs.expired";
constexpr char kHeaders[] = "pelorin.gs.headers";
constexpr char kCapped[] = "pelorin.gs.capped";  // more news than the fetch limit

std::string Plain(int n) {
    return "pelorin.gs.g" + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

bool HasNews(int n) {
    return n == 3 || n == 10 || n == 17;
}

std::string FeedId(int number, const std::string& group) {
    return "<feed." + std::to_string(number) + "." + group + "@pelorin.test>";
}

std::string DatabaseFolder(const CompanionDevice& device) {
    const std::string where = device.Ok({"where"});
    const size_t at = where.find("database ");
    return where.substr(at + 9, where.find('\n', at) - at - 9);
}

struct GroupState {
    int32_t count = -1;
    int32_t readPointer = 0;
};

// Every group's count and read pointer, and its header with the stamp of its cached counts
// (the time its article list was last written, kept once it lies a few seconds back) set to 0.
struct DeviceState {
    std::map<std::u16string, GroupState> groups;
    std::map<std::u16string, std::string> headers;
};

DeviceState StateOf(const CompanionDevice& device) {
    platform::SetDeviceRoot(device.device().root());
    DeviceState state;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        EXPECT_TRUE(groupdb::ReadGroupHeader(base, &header));
        header.SetCacheStamp(0);
        state.headers[base] = std::string(reinterpret_cast<const char*>(header.bytes()),
                                          groupdb::header_format::kSize);
        groupdb::GroupDatabase db;
        if (db.Open(base))
            state.groups[base] = {db.RecordCount(), db.readPointer()};
    }
    return state;
}

// Each test makes the devices it compares; the server is the suite's.
class InnGroupStates : public usenet::testing::InnPeerSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](usenet::testing::InnPeer& peer, std::string* why) {
            for (int n = 1; n <= kPlainGroups; ++n) {
                if (!peer.NewGroup(Plain(n), why) || !peer.Feed(Plain(n), 3, why))
                    return false;
            }
            for (const char* group : {kRemoved, kExpired, kHeaders, kCapped}) {
                if (!peer.NewGroup(group, why) || !peer.Feed(group, 3, why))
                    return false;
            }
            return true;
        });
    }
};

TEST_F(InnGroupStates, LearningEveryGroupAtOnceLeavesWhatTheWalkLeaves) {
    const std::string server = "127.0.0.1:" + std::to_string(peer_->plainPort);
    CompanionDevice learning;
    CompanionDevice walking;
    walking.options().environment.push_back({"PELORIN_NNTP_GROUP_BY_GROUP", "1"});
    for (CompanionDevice* device : {&learning, &walking}) {
        device->Ok({"set", "TaskTimeout", "20"});
        device->Ok({"set", "ArticlesCountLimit", std::to_string(kFetchLimit)});
        for (int n = 1; n <= kPlainGroups; ++n)
            device->Ok({"subscribe", "nntp", server, Plain(n), "--from-start"});
        for (const char* group : {kRemoved, kExpired, kCapped})
            device->Ok({"subscribe", "nntp", server, group, "--from-start"});
        device->Ok({"subscribe", "nntp", server, kHeaders, "--from-start", "--headers-only"});
    }
    // Each round: both devices synchronized, then the same runs' results and files.
    const auto round = [&](const char* what) {
        SCOPED_TRACE(what);
        const RunResult learned = learning.Run({"sync"});
        const RunResult walked = walking.Run({"sync"});
        EXPECT_EQ(learned.status, walked.status);
        EXPECT_EQ(learned.err, walked.err);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(DatabaseFolder(learning))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("search-index", 0) == 0 || entry.path().extension() == ".eco")
                continue;  // a cache with times of its own; the headers are compared below
            const std::string other = DatabaseFolder(walking) + "/" + name;
            EXPECT_TRUE(fs::exists(other)) << name;
            EXPECT_TRUE(platform::testing::ReadHostFile(entry.path().string()) ==
                        platform::testing::ReadHostFile(other))
                << name << " differs";
            ++files;
        }
        EXPECT_GE(files, 5u * (kPlainGroups + 4)) << "five files or more per group";
        const DeviceState a = StateOf(learning);
        const DeviceState b = StateOf(walking);
        EXPECT_EQ(a.headers, b.headers);
        EXPECT_EQ(a.groups.size(), b.groups.size());
        for (const auto& [base, state] : a.groups) {
            EXPECT_EQ(state.count, b.groups.at(base).count) << platform::Utf16ToUtf8(base);
            EXPECT_EQ(state.readPointer, b.groups.at(base).readPointer)
                << platform::Utf16ToUtf8(base);
        }
        return std::make_pair(learned, a);
    };

    // Everything is news at first.
    auto [first, start] = round("first synchronization");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(start.groups[platform::Utf8ToUtf16(Plain(1))].count, 3);

    // News in a few groups, a group removed, old articles of another expired.
    std::string why;
    for (int n = 1; n <= kPlainGroups; ++n) {
        if (HasNews(n)) {
            ASSERT_TRUE(peer_->FeedMore(Plain(n), 4, 2, &why)) << why;
        }
    }
    ASSERT_TRUE(peer_->FeedMore(kHeaders, 4, 2, &why)) << why;
    ASSERT_TRUE(peer_->FeedMore(kCapped, 4, kFetchLimit + 3, &why)) << why;
    ASSERT_TRUE(peer_->RemoveGroup(kRemoved, &why)) << why;
    ASSERT_TRUE(peer_->FeedMore(kExpired, 4, 3, &why)) << why;
    ASSERT_TRUE(peer_->Cancel(
        {FeedId(1, kExpired), FeedId(2, kExpired), FeedId(3, kExpired), FeedId(4, kExpired)}, &why))
        << why;
    ASSERT_TRUE(peer_->Renumber(kExpired, &why)) << why;

    auto [second, news] = round("news, a removed group, expired articles");
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find(std::string(kRemoved) + ": Error group selecting : 411"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(Plain(3))].count, 5);
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(Plain(4))].count, 3);
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(kHeaders)].count, 5);
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(kCapped)].count, 3 + kFetchLimit);
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(kCapped)].readPointer, 3 + kFetchLimit);
    // The expired group: 5 and 6 arrived, 4 was gone before it could be fetched.
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(kExpired)].count, 5);
    EXPECT_EQ(news.groups[platform::Utf8ToUtf16(kExpired)].readPointer, 6);

    // The rest of the capped group, then nothing new anywhere.
    round("the rest of the capped group");
    auto [quiet, after] = round("no news");
    EXPECT_EQ(after.groups[platform::Utf8ToUtf16(kCapped)].count, 3 + kFetchLimit + 3);
    EXPECT_EQ(quiet.status, 1);  // the removed group is still subscribed
}

}  // namespace
}  // namespace companion
