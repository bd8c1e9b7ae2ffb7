// Crash safety, for real: a child process runs pack, backup or restore and is killed with
// SIGKILL at every step boundary of the crash-safe file work (and at random moments in between);
// afterwards each group must be as before or as after, and autorestore must bring back a group
// that has a backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "platform/durable_file.h"
#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using Snapshot = std::map<std::string, std::string>;

constexpr int64_t kNow = 1773964800;  // 2026-03-20
const char* const kFiles[] = {".eco", ".ttl", ".bdy", ".xtl", ".ytl", ".ids"};

// The step hook of the child: kills the process at the chosen step.
int gKillAt = 0;
int gSteps = 0;
void KillAtStep(const char*) {
    if (++gSteps == gKillAt)
        raise(SIGKILL);
}

// Runs `work` in a child process that is killed at step `killAt` (0: never) or, when
// `killAfter` is positive, after that time. Answers whether it was killed.
bool RunChild(const std::function<void()>& work, int killAt,
              std::chrono::microseconds killAfter = std::chrono::microseconds(0),
              int* stepsTaken = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        gKillAt = killAt;
        gSteps = 0;
        platform::durable::SetStepHook(KillAtStep);
        work();
        const int steps = gSteps;
        (void)!write(pipeFds[1], &steps, sizeof steps);
        _exit(0);
    }
    close(pipeFds[1]);
    if (killAfter.count() > 0) {
        std::this_thread::sleep_for(killAfter);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int steps = 0;
    if (read(pipeFds[0], &steps, sizeof steps) == sizeof steps && stepsTaken != nullptr)
        *stepsTaken = steps;
    close(pipeFds[0]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class CrashSafety : public GroupTest {
  protected:
    void SetUp() override {
        GroupTest::SetUp();
        // A group with texts, sources and threads; a third of it deleted, so pack changes it.
        GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"g", u"news", -1, -2));
        for (int i = 0; i < 200; ++i) {
            ArticleRecord r = MakeRecord("<a" + std::to_string(i) + ">",
                                         i % 5 == 0 ? "" : "<a" + std::to_string(i / 5 * 5) + ">",
                                         Utc(2026, 3, 1 + i % 18, i % 24));
            const std::string text(100 + i * 7, static_cast<char>('a' + i % 26));
            const std::string source = "Source of " + std::to_string(i);
            int32_t n = -1;
            ASSERT_TRUE(db.AddArticle(&r, &text, i % 4 == 0 ? &source : nullptr, true, &n));
            if (i % 3 == 0) {
                ASSERT_TRUE(db.Delete(n));
            }
        }
        db.Close();
        pristine_ = Take();
    }

    Snapshot Take(const std::string& suffix = "") {
        Snapshot s;
        for (const char* ext : kFiles) {
            const std::string name = std::string("g") + ext + suffix;
            if (fs::exists(Host(name)))
                s[ext] = ReadHostFile(Host(name));
        }
        return s;
    }
    void Put(const Snapshot& s, const std::string& suffix = "") {
        for (const auto& entry : fs::directory_iterator(Host("")))
            fs::remove(entry.path());
        for (const auto& [ext, bytes] : s)
            platform::testing::WriteHostFile(Host("g" + ext + suffix), bytes);
        settings::SettingsStore store;
        store.Delete(settings::BusyMarkerName(u"g"));  // a killed child leaves its marker
    }
    void ClearStaleMarker() {
        settings::SettingsStore store;
        store.Delete(settings::BusyMarkerName(u"g"));
    }
    // Opens and closes the group as the reader would (completing any committed change).
    bool Reopen() {
        ClearStaleMarker();
        GroupDatabase db;
        const bool ok = db.Open(u"g").ok();
        db.Close();
        return ok;
    }
    int32_t AutorestoreAnswering(bool yes) {
        ClearStaleMarker();
        return Autorestore([yes](const std::u16string&, const std::u16string&) { return yes; });
    }
    static void PackWork() {
        GroupDatabase db;
        if (!db.Open(u"g"))
            _exit(3);
        PackOptions options;
        options.nowSeconds = kNow;
        if (!db.Pack(options))
            _exit(4);
        db.Close();
    }

    Snapshot pristine_;
};

Snapshot WithoutHeader(Snapshot s) {
    s.erase(".eco");
    return s;
}

// Kill points: every step of an uninterrupted run, then random moments within its duration.
template <typename Check>
void ForEachKillPoint(const std::function<void()>& prepare, const std::function<void()>& work,
                      Check check) {
    prepare();
    int steps = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(RunChild(work, 0, std::chrono::microseconds(0), &steps));
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_GT(steps, 5);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k));
        prepare();
        ASSERT_TRUE(RunChild(work, k));
        check();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    std::mt19937 random(12345);
    for (int trial = 0; trial < 12; ++trial) {
        const auto at = std::chrono::microseconds(random() % (duration.count() + 1));
        SCOPED_TRACE("killed after " + std::to_string(at.count()) + " us");
        prepare();
        RunChild(work, 0, at);
        check();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_F(CrashSafety, PackIsAllOrNothingAndAutorestoreBringsTheBackupBack) {
    // The result of an uninterrupted pack.
    Put(pristine_);
    ASSERT_FALSE(RunChild(PackWork, 0));
    const Snapshot packed = Take();
    ASSERT_NE(packed.at(".ttl"), pristine_.at(".ttl"));
    ASSERT_EQ(packed.at(".ids"), pristine_.at(".ids"));

    ForEachKillPoint(
        [&] {
            Put(pristine_);
            ASSERT_TRUE(Backup(u"g"));  // as a synchronization does before it packs
        },
        PackWork,
        [&] {
            ASSERT_TRUE(Reopen());
            const Snapshot now = Take();
            EXPECT_TRUE(now == pristine_ || now == packed) << "a mix of old and new files";
            EXPECT_FALSE(fs::exists(Host("g.journal")));
            EXPECT_EQ(AutorestoreAnswering(true), 1);
            EXPECT_TRUE(Take() == pristine_);
            EXPECT_TRUE(Take(".backup").empty());
        });
}

TEST_F(CrashSafety, AnInterruptedPackIsCompletedOrForgottenWithoutABackupToo) {
    Put(pristine_);
    ASSERT_FALSE(RunChild(PackWork, 0));
    const Snapshot packed = Take();
    ForEachKillPoint([&] { Put(pristine_); }, PackWork,
                     [&] {
                         // Counting also completes a committed pack before it reads anything.
                         GroupCounts counts;
                         ClearStaleMarker();
                         ASSERT_TRUE(GroupDatabase::Counts(u"g", &counts));
                         // (The header now caches the counts, so it is left out of the comparison.)
                         EXPECT_TRUE(WithoutHeader(Take()) == WithoutHeader(pristine_) ||
                                     WithoutHeader(Take()) == WithoutHeader(packed))
                             << "a mix of old and new files";
                         EXPECT_EQ(counts.total, 133);
                         EXPECT_EQ(counts.unread, 133);
                     });
}

TEST_F(CrashSafety, ABackupIsCompleteOrAbsent) {
    ForEachKillPoint(
        [&] {
            Put(pristine_);
            // An older backup is replaced by the new one.
            ASSERT_TRUE(Backup(u"g"));
            GroupDatabase db;
            ASSERT_TRUE(db.Open(u"g"));
            ASSERT_TRUE(db.SetRead(1, true));
            db.Close();
        },
        [] {
            if (!Backup(u"g"))
                _exit(5);
        },
        [&] {
            // Before: the older backup (of the pristine group); after: a backup of the group.
            ClearStaleMarker();
            const Snapshot group = Take();
            Snapshot expected = group;
            if (HasBackup(u"g")) {
                const Snapshot backup = Take(".backup");
                EXPECT_TRUE(backup == group || backup == pristine_) << "incomplete backup";
                expected = backup;
            }
            AutorestoreAnswering(true);
            EXPECT_TRUE(Take() == expected);
            EXPECT_TRUE(Reopen());
        });
}

TEST_F(CrashSafety, RestoreIsAllOrNothing) {
    // Backup of the pristine group; then the group changes (a synchronization that died).
    Put(pristine_);
    ASSERT_TRUE(Backup(u"g"));
    {
        GroupDatabase db;
        ASSERT_TRUE(db.Open(u"g"));
        ArticleRecord r = MakeRecord("<late>", "<a0>", Utc(2026, 3, 19));
        const std::string text = "late";
        ASSERT_TRUE(db.AddArticle(&r, &text, nullptr, true));
        ASSERT_TRUE(db.SetRead(2, true));
        db.Close();
    }
    const Snapshot changed = Take();
    const Snapshot backups = Take(".backup");
    ASSERT_TRUE(backups == pristine_);
    int trial = 0;
    ForEachKillPoint(
        [&] {
            Put(changed);
            for (const auto& [ext, bytes] : backups)
                platform::testing::WriteHostFile(Host("g" + ext + ".backup"), bytes);
        },
        [] {
            if (!Restore(u"g"))
                _exit(6);
        },
        [&] {
            // Yes restores; No keeps whichever whole state the group is in.
            const bool yes = ++trial % 2 == 0;
            AutorestoreAnswering(yes);
            const Snapshot now = Take();
            if (yes) {
                EXPECT_TRUE(now == pristine_);
            } else {
                EXPECT_TRUE(now == pristine_ || now == changed) << "a mix of old and new files";
            }
            EXPECT_TRUE(Take(".backup").empty());
            EXPECT_FALSE(fs::exists(Host("g.journal")));
            EXPECT_TRUE(Reopen());
        });
}

}  // namespace
}  // namespace groupdb::testing
