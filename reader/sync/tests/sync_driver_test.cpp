/*
 * Runs a SyncDriver against a fake transport library and checks what it leaves in the group
 * databases, the outbox, the settings and the progress bar. Each test prepares stores on a
 * temporary device, starts a run, ticks it until it ends and then reopens the stores to look. The
 * transport appends its calls to a log file, from which the tests tell which requests were made or
 * spared. That log grows over the runs of one test, so counts cover earlier runs too unless the
 * file is removed.
 */
#include "reader/sync/sync_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_device.h"
#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/message/dates.h"
#include "shared/progress/progress.h"
#include "shared/settings/settings_store.h"
#include "shared/store/tests/failing_file_system.h"

namespace {

constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";

// The companion's way of driving a run: tick until it ends.
class TestHost : public synchronization::SyncHost {
  public:
    // Only the period is noted. No timer fires here, so the loop that owns the host has to call
    // Tick itself.
    void StartTimer(int32_t periodMs) override { period = periodMs; }
    void StopTimer() override { period = 0; }
    void ShowError(const std::u16string& text) override { errors.push_back(text); }
    // Counted rather than flagged, so that a run that reports its end twice is noticed too.
    void RunEnded() override { ++ended; }
    int32_t period = 0;
    std::vector<std::u16string> errors;
    int ended = 0;
};

// Records the icons a run shows; called from the worker thread as well.
class IconView : public progress::ProgressView {
  public:
    void ShowBar(bool) override {}
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void SetText(const std::u16string&) override {}
    void SetIcon(int32_t bitmap) override {
        std::lock_guard<std::mutex> lock(mutex_);
        icons_.push_back(bitmap);
    }
    // The icons shown since the last look.
    std::vector<int32_t> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int32_t> icons;
        // Swapping under the lock empties the record, so the next look shows just what came after
        // this one.
        icons.swap(icons_);
        return icons;
    }

  private:
    std::mutex mutex_;
    std::vector<int32_t> icons_;
};

class SyncDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = device_.Host("calls.log");
        // The transport reads this variable at each call, so it has to be set before a run starts
        // and stay set until the run is over.
        setenv("PELORIN_FAKE_TRANSPORT_LOG", log_.c_str(), 1);
        settings::SettingsStore settings;
        settings.WriteString(settings::kDatabasePath.name, kFolder);
        settings.WriteInt(settings::kTaskTimeout.name, 1);
        // Signature 0 equals the default of MakeGroup and AddOutgoing; groups and items made with
        // 51 belong to another transport and are passed over.
        selected_.fileName = u"TransportAlpha.DLL";
        selected_.folder = FAKE_TRANSPORT_DIR;
        selected_.signature = 0;
    }
    void TearDown() override { unsetenv("PELORIN_FAKE_TRANSPORT_LOG"); }

    // The database object goes out of scope on return, so the group is not held open when a run
    // looks for it.
    static void MakeGroup(const std::u16string& name, int32_t signature = 0,
                          const std::u16string& server = u"news.example") {
        groupdb::GroupDatabase db;
        // A failed ASSERT leaves just this helper; the calling test goes on and fails in its later
        // checks as well.
        ASSERT_TRUE(db.Create(signature, name, server, -1, -1));  // the fixtures are old: keep them
        db.SetArticleLimit(300);
        db.SetGroupFlag(groupdb::kGroupKeepSources, true);
    }

    // Puts an article for `group` into the outbox.
    static void AddOutgoing(const std::u16string& group, const std::u16string& subject,
                            int16_t signature = 0) {
        // Like MakeGroup, this lets go of its store on return, before a run needs the outbox.
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        box.SetGroupName(group);
        outbox::NewItem item;
        item.signature = signature;
        item.subject = subject;
        item.body = u"first";
        ASSERT_GE(box.Add(item), 0);
    }

    // Runs to the end; answers the error texts shown.
    std::vector<std::u16string> Run(
        synchronization::RunMode mode = synchronization::RunMode::kSynchronize,
        std::u16string_view group = u"", bool sendOnly = false,
        const groupdb::GroupDatabaseOptions& groupOptions = {}) {
        TestHost host;
        // Declared after the host it points to, so it is destroyed first and never outlives it.
        synchronization::SyncDriver driver(&host, &bar_, groupOptions);
        EXPECT_TRUE(driver.StartRun(mode, group, sendOnly, selected_));
        // The bound turns a run that hangs into a failed check: 10000 rounds of at least 1 ms give
        // it ten seconds or more, and then the Running check below reports it.
        for (int i = 0; i < 10000 && driver.Running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            driver.Tick();
        }
        EXPECT_FALSE(driver.Running());
        EXPECT_EQ(host.ended, 1);
        EXPECT_FALSE(bar_.running());
        // The bar is shared by the runs of a test, so a run has to hand it back to the interface
        // when it ends.
        EXPECT_EQ(bar_.OwnerOf(), progress::kOwnerInterface);
        return host.errors;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. It opens the
    // group itself, so callers must have closed theirs first.
    static int32_t Stored(const std::u16string& name, int32_t* readPointer = nullptr) {
        groupdb::GroupDatabase db;
        EXPECT_TRUE(db.Open(name));
        if (readPointer != nullptr)
            *readPointer = db.readPointer();
        return db.ArticleCount();
    }

    // Answers the logged calls in order without the library name. A log that does not exist gives
    // an empty list.
    std::vector<std::string> Calls() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        // "TransportAlpha" has 14 letters and a space follows it, so the call starts at offset 15.
        // A library with a name of another length would need another offset.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(15));
        return lines;
    }
    // Compares the beginning of the line only: "Query" counts "Query -1" and "Query 4" alike,
    // while "Query 1" leaves "Query -1" out but would take "Query 10". Callers choose the text
    // with that in mind.
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& line : Calls())
            n += line.rfind(call, 0) == 0 ? 1 : 0;
        return n;
    }

    platform::testing::TempDevice device_;
    std::string log_;
    IconView view_;
    // Keeps a pointer to view_, so it must stay declared after it: members are built in this order
    // and destroyed in reverse.
    progress::Progress bar_{&view_};
    synchronization::SelectedTransport selected_;
};

TEST_F(SyncDriverTest, FetchesNewArticlesAndAdvancesTheReadPointer) {
    MakeGroup(u"comp.test");
    EXPECT_TRUE(Run().empty());
    int32_t pointer = 0;
    EXPECT_EQ(Stored(u"comp.test", &pointer), 3);
    // The transport numbers its three articles 1, 2 and 4, so a pointer that counted articles
    // would show 3 here.
    EXPECT_EQ(pointer, 4);  // GetID of the last article
    EXPECT_FALSE(groupdb::HasBackup(u"comp.test"));
    EXPECT_EQ(Count("Connect news.example"), 1);
    EXPECT_EQ(Count("Select comp.test"), 1);
    // A new group has the read pointer -1, which the transport answers with its whole list.
    EXPECT_EQ(Count("Query -1"), 1);

    synchronization::WriteTodayCounters();
    {
        settings::SettingsStore settings;
        // Three articles, none read yet, in one group, and nothing waiting to be sent.
        EXPECT_EQ(settings.ReadInt(settings::kStatAll.name), 3);
        EXPECT_EQ(settings.ReadInt(settings::kStatNew.name), 3);
        EXPECT_EQ(settings.ReadInt(settings::kStatCount.name), 1);
        EXPECT_EQ(settings.ReadInt(settings::kStatOutbox.name), 0);
    }

    // The next run asks from the read pointer on and finds nothing new.
    EXPECT_TRUE(Run().empty());
    // The log still holds the first run's "Query -1"; this line can only come from the second run.
    EXPECT_EQ(Count("Query 4"), 1);
    EXPECT_EQ(Stored(u"comp.test"), 3);
}

// An article the store cannot take ends the group with the cause; the read pointer stays at
// the last article stored, so the next run brings the rest.
TEST_F(SyncDriverTest, AFailedStoreEndsTheGroupAndTheNextRunBringsTheRest) {
    // An errno value that the file system reports and the wording the user must see for it.
    struct Case {
        int error;
        std::u16string text;
    };
    const Case cases[] = {
        {ENOSPC, u"no space left on the device"},
        {EFBIG, u"the group's text file is full: pack it"},
        {EIO, u"a write failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case uses the same name and counts from an empty group, so creating it has to
        // replace what the case before left behind.
        MakeGroup(u"g");
        // Lives outside Run because the options carry a bare pointer to it, which must stay valid
        // until the driver is gone.
        store::test::FailingFileSystem failing;
        // The second article of the transport (number 2).
        failing.failWhen = store::test::FailingFileSystem::DataHolds("Body two");
        failing.error = c.error;
        groupdb::GroupDatabaseOptions options;
        options.fs = &failing;
        const std::vector<std::u16string> errors =
            Run(synchronization::RunMode::kSynchronize, u"", false, options);
        EXPECT_EQ(errors, std::vector<std::u16string>{u"g: " + c.text});
        // A failed group must still be released, or the next run would skip it as busy.
        EXPECT_FALSE(groupdb::GroupDatabase::IsBusy(u"g"));
        EXPECT_FALSE(groupdb::HasBackup(u"g"));
        int32_t pointer = 0;
        // Article 1 went in and article 2 failed. Had the run gone on to article 4, the pointer
        // would have passed 2 and the next run would not ask for it again.
        EXPECT_EQ(Stored(u"g", &pointer), 1);
        EXPECT_EQ(pointer, 1);
        failing.failWhen = nullptr;  // the cause is gone

        EXPECT_TRUE(Run(synchronization::RunMode::kSynchronize, u"g").empty());
        // The run resumes behind article 1, so the transport offers 2 and 4, and the group ends up
        // with three articles.
        EXPECT_EQ(Count("Query 1"), 1);
        EXPECT_EQ(Stored(u"g", &pointer), 3);
        EXPECT_EQ(pointer, 4);
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"g"));
        ASSERT_TRUE(db.SelectById("<a2@test>"));
        // The article whose write failed is now whole. The transport's "\n" is stored as "\r\n".
        EXPECT_EQ(db.ArticleText("", {}), u"Body two\r\n");
        db.Close();
        // Without this the next case would find this case's "Query 1" in the log and count two.
        std::remove(log_.c_str());
    }
}

// The three groups differ in one respect each: "active" fits, "lazy" is passive, and "feedgroup"
// has signature 51 where the selected transport has 0.
TEST_F(SyncDriverTest, ChoosesGroupsByPassiveFlagAndTransport) {
    MakeGroup(u"active");
    MakeGroup(u"lazy");
    MakeGroup(u"feedgroup", 51);
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"lazy"));
        db.SetPassive(true);
    }
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(Stored(u"active"), 3);
    EXPECT_EQ(Stored(u"lazy"), 0);
    EXPECT_EQ(Stored(u"feedgroup"), 0);
    // The groups passed over must not even be asked for at the server.
    EXPECT_EQ(Count("Select "), 1);

    // Chosen alone, a passive group is synchronized.
    EXPECT_TRUE(Run(synchronization::RunMode::kSynchronize, u"lazy").empty());
    EXPECT_EQ(Stored(u"lazy"), 3);
}

// A group whose source cannot be reached ends alone; the run goes on with the next group, and
// the groups of a server found down are not tried again in this run.
TEST_F(SyncDriverTest, FailedGroupsEndAloneAndTheRunGoesOn) {
    // Both groups name the same server, so the second shows whether the failure of the first is
    // remembered.
    MakeGroup(u"a", 0, u"refused");
    MakeGroup(u"b", 0, u"refused");
    MakeGroup(u"c");
    MakeGroup(u"missing");
    MakeGroup(u"z");
    // Driven by hand instead of through Run, because the failures are read from the driver itself
    // after it has ended.
    TestHost host;
    synchronization::SyncDriver driver(&host, &bar_);
    ASSERT_TRUE(driver.StartRun(synchronization::RunMode::kSynchronize, u"", false, selected_));
    for (int i = 0; i < 10000 && driver.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        driver.Tick();
    }
    ASSERT_FALSE(driver.Running());

    const std::vector<synchronization::SyncDriver::GroupFailure> failures = driver.Failures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].group, u"a");
    EXPECT_EQ(failures[0].text, u"Error connecting to network : Connection refused");
    EXPECT_EQ(failures[1].group, u"b");
    // No second attempt is made for b, so it has to take over the text found for a.
    EXPECT_EQ(failures[1].text, failures[0].text);
    EXPECT_EQ(failures[2].group, u"missing");
    // Only the beginning is compared; the transport's own words follow it.
    EXPECT_EQ(failures[2].text.rfind(u"Error group selecting : ", 0), 0u);
    EXPECT_EQ(Count("Connect refused"), 1);  // the server that is down costs one attempt

    // One message at the end names every failed group.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], u"a: " + failures[0].text + u"\nb: " + failures[1].text +
                                  u"\nmissing: " + failures[2].text);
    EXPECT_EQ(Stored(u"c"), 3);
    EXPECT_EQ(Stored(u"z"), 3);
    // The failed groups keep nothing from the attempt: no articles and no backup file.
    for (const char16_t* name : {u"a", u"b", u"missing"}) {
        EXPECT_EQ(Stored(name), 0);
        EXPECT_FALSE(groupdb::HasBackup(name));
    }
}

// A group that cannot be opened (a damaged file) is reported with its reason; others go on.
TEST_F(SyncDriverTest, DamagedGroupIsReportedAndSkipped) {
    MakeGroup(u"a");
    MakeGroup(u"b");
    // This is kFolder seen from the host side. Overwriting the file after MakeGroup leaves a group
    // that is still listed but cannot be opened.
    platform::testing::WriteHostFile(device_.Host("My Documents/NewsGroups/a.ytl"), "garbage");
    const std::vector<std::u16string> errors = Run();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(u"a: Error open group database (a): a: ", 0), 0u)
        << ::testing::PrintToString(errors[0]);
    EXPECT_NE(errors[0].find(u"a.ytl is damaged"), std::u16string::npos);
    EXPECT_EQ(Stored(u"b"), 3);
}

TEST_F(SyncDriverTest, ArticleLimitStopsFetchingAndSkipsQueryOnceReached) {
    MakeGroup(u"g");
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"g"));
        // Replaces the 300 set by MakeGroup, so the limit is met while the transport still has a
        // third article.
        db.SetArticleLimit(2);
    }
    Run();
    EXPECT_EQ(Stored(u"g"), 2);
    // The log runs on, so the number before the second run is the base for the comparison.
    const int queries = Count("Query");
    Run();
    EXPECT_EQ(Count("Query"), queries);  // limit reached: Query is not called
}

TEST_F(SyncDriverTest, SeenIdentifiersAreNotStoredAgain) {
    MakeGroup(u"g");
    Run();
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"g"));
        db.DeleteAll();
        // With the pointer back at -1 the transport offers the three articles again, so only the
        // remembered identifiers can keep them out.
        db.SetReadPointer(-1);
    }
    Run();  // packs (dropping the deleted articles), then fetches all three again
    // The identifiers must therefore survive both the deletion and the packing.
    EXPECT_EQ(Stored(u"g"), 0);
}

TEST_F(SyncDriverTest, CarbonCopiesAreFiledForKeywordsInAnyCase) {
    // Copied into a string at once, because setenv may make the pointer from getenv invalid.
    const std::string zone = getenv("TZ") ? getenv("TZ") : "";
    // In POSIX notation "JST-9" lies nine hours ahead of UTC, so local time and article time
    // cannot agree by chance.
    setenv("TZ", "JST-9", 1);
    tzset();
    // Restores the zone in a destructor, so that it also happens when an ASSERT leaves the test
    // early; otherwise later tests in the process would run in this zone.
    struct RestoreZone {
        std::string zone;
        ~RestoreZone() {
            if (zone.empty())
                unsetenv("TZ");
            else
                setenv("TZ", zone.c_str(), 1);
            tzset();
        }
    } restore{zone};
    MakeGroup(u"g");
    {
        settings::SettingsStore settings;
        // One keyword per line. "nothing" occurs in no article, and "BODY TWO" fits the text of
        // article 2 only when case is ignored.
        settings.WriteString(settings::kCarbonKeywords.name, u"nothing\r\nBODY TWO\r\n");
    }
    Run();
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    std::vector<std::string> references;
    box.Begin();
    while (box.Next(outbox::kFolderCarbonCopies))
        references.push_back(box.item().references);
    EXPECT_EQ(references, std::vector<std::string>{"<a2@test>"});
    ASSERT_TRUE(box.Read(0));
    EXPECT_EQ(box.item().groupName, u"g");
    EXPECT_EQ(box.item().serverKey, u"news.example");
    EXPECT_EQ(box.item().subject, u"Re: First");
    // Outgoing items hold local time, carbon copies too: the article's time in the zone.
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"g"));
    ASSERT_TRUE(db.SelectById("<a2@test>"));
    EXPECT_EQ(box.item().time, message::ToLocal(db.current().time()));
    EXPECT_NE(box.item().time, db.current().time());  // the zone is not UTC here
}

// A group open elsewhere is skipped and named at the end; a marker left by a program that
// ended without closing holds nothing back.
TEST_F(SyncDriverTest, BusyGroupIsSkippedAndStaleMarkerIgnored) {
    MakeGroup(u"g");
    MakeGroup(u"h");
    // Writes the marker by hand while no program holds the group, as after a program that ended
    // without closing.
    settings::SettingsStore().WriteInt(settings::BusyMarkerName(u"h"), 1);
    groupdb::GroupDatabase reading;
    ASSERT_TRUE(reading.Open(u"g"));
    EXPECT_EQ(Run(), std::vector<std::u16string>{u"g: group is busy"});
    // The busy group is dropped before the transport hears of it.
    EXPECT_EQ(Count("Select g"), 0);
    // Stored opens the group again, so this handle has to go first.
    reading.Close();
    EXPECT_EQ(Stored(u"g"), 0);
    EXPECT_EQ(Stored(u"h"), 3);
}

// The items lie in the order one, other, two, three. "one" is posted, "other" is passed over
// without stopping, "two" fails at Select, and "three" stays although its group would be accepted.
TEST_F(SyncDriverTest, SendOnlyRunPostsTheOutboxAndStopsAtTheFirstFailure) {
    AddOutgoing(u"comp.test", u"one");
    AddOutgoing(u"comp.test", u"other", 51);  // another transport's item stays
    AddOutgoing(u"missing", u"two");
    AddOutgoing(u"comp.test", u"three");
    const std::vector<std::u16string> errors =
        Run(synchronization::RunMode::kSynchronize, u"", true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(u"Error selecting group : ", 0), 0u);
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    std::vector<std::u16string> waiting, sent;
    box.Begin();
    while (box.Next(outbox::kFolderOutbox))
        waiting.push_back(box.item().subject);
    // Begin goes back to the start, so the same store can be walked for a second folder.
    box.Begin();
    while (box.Next(outbox::kFolderSentItems))
        sent.push_back(box.item().subject);
    EXPECT_EQ(waiting, (std::vector<std::u16string>{u"other", u"two", u"three"}));
    EXPECT_EQ(sent, std::vector<std::u16string>{u"one"});
    EXPECT_EQ(Count("Post "), 1);
}

TEST_F(SyncDriverTest, IconsShowConnectingFetchingAndPosting) {
    MakeGroup(u"comp.test");
    EXPECT_TRUE(Run().empty());
    std::vector<int32_t> icons = view_.Take();
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front(), progress::kIconConnect);
    EXPECT_EQ(icons.back(), progress::kIconFetch);

    AddOutgoing(u"comp.test", u"one");
    EXPECT_TRUE(Run(synchronization::RunMode::kSynchronize, u"", true).empty());
    // Take emptied the record after the first run, so these icons belong to the sending run alone.
    icons = view_.Take();
    EXPECT_NE(std::find(icons.begin(), icons.end(), progress::kIconPosting), icons.end());
    // comp.test exists and could be fetched, so this shows that a send-only run leaves the groups
    // alone.
    EXPECT_EQ(std::find(icons.begin(), icons.end(), progress::kIconFetch), icons.end());
}

TEST_F(SyncDriverTest, EmptyFolderEndsAtOnceAndPackOnlyRunsPack) {
    // With no groups there is nothing to do, yet Run still demands that the end is reported once
    // and the bar handed back.
    EXPECT_TRUE(Run().empty());
    MakeGroup(u"g");
    Run();
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"g"));
        db.Delete(0);
    }
    EXPECT_TRUE(Run(synchronization::RunMode::kPackOnly).empty());
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"g"));
    // Three records were fetched and one was deleted, so packing has to leave two in the file.
    EXPECT_EQ(db.RecordCount(), 2);
    EXPECT_FALSE(groupdb::HasBackup(u"g"));
}

}  // namespace
