// Several programs on one device at once, as people run them: the reader with a group open, the
// companion from cron beside it, the home screen, a second start of the reader, the installer
// and the chooser. They share one settings store: what any of them writes, every other one
// reads at once and keeps after the writer ended (killed or not); a group open in the reader is
// refused to the companion; the home-screen counters follow the companion's synchronizations;
// and no program's exit deletes the journals of the store another one still uses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/settings_store.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

extern char** environ;

namespace companion {
namespace {

namespace fs = std::filesystem;

const std::string kBin = PELORIN_BIN_DIR;
constexpr int kHeldArticles = 20;
constexpr int kNewsArticles = 30;

// Runs the event-free wait: `done` every 50 ms until it holds or `seconds` passed.
bool WaitUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether the process has ended (reaped here); false while it runs.
bool Ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The store's files that process `pid` holds open although they were deleted: the journals of
// a split store. One line per file.
std::string DeletedStoreFiles(pid_t pid) {
    std::string deleted;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (target.find(platform::kRegistryFileName) != std::string::npos &&
            target.find(" (deleted)") != std::string::npos)
            deleted += target + "\n";
    }
    return deleted;
}

void Forget(std::vector<pid_t>* pids, pid_t pid) {
    pids->erase(std::remove(pids->begin(), pids->end(), pid), pids->end());
}

// Every value is read through a new connection, as a program started now would.
std::u16string ReadText(std::u16string_view name) {
    platform::CloseRegistryStore();
    settings::SettingsStore store;
    return store.ReadString(name);
}
int32_t ReadNumber(std::u16string_view name) {
    platform::CloseRegistryStore();
    settings::SettingsStore store;
    return store.ReadInt(name);
}

class SharingTest : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](InnPeer& peer, std::string* why) {
            return peer.NewGroup("share.held", why) &&
                   peer.Feed("share.held", kHeldArticles, why) && peer.NewGroup("share.news", why);
        });
    }

    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        root_ = device_->device().root();
        mkdir((root_ + "/run").c_str(), 0700);
        environment_ = {{"PELORIN_DEVICE", root_},           {"QT_QPA_PLATFORM", "offscreen"},
                        {"XDG_RUNTIME_DIR", root_ + "/run"}, {"HOME", root_},
                        {"ASAN_OPTIONS", "detect_leaks=0"},  {"PELORIN_INDEX_IN_FOREGROUND", "1"}};
        device_->options().environment = environment_;
        const std::string server = Server();
        device_->Ok({"set", "TaskTimeout", "20"});
        for (const char* group : {"share.held", "share.news"})
            device_->Ok({"subscribe", "nntp", server, group, "--from-start", "--limit", "0"});
        device_->Ok({"sync", "share.held"});
    }
    void TearDown() override {
        for (pid_t pid : started)
            kill(pid, SIGKILL);
        for (pid_t pid : started)
            waitpid(pid, nullptr, 0);
    }

    std::string GroupFile(const std::string& group) const {
        return root_ + "/My Documents/NewsGroups/" + group + ".eco";
    }

    // Starts a program of the build with the test's environment; standard error goes to
    // `log` in the device folder.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& log) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : environment_)
                replaced = replaced || entry.rfind(name + "=", 0) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        for (const auto& [name, value] : environment_)
            env.push_back(name + "=" + value);
        const std::string path = kBin + "/" + program;
        const std::string errors = root_ + "/" + log;
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen(errors.c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        started.push_back(pid);
        return pid;
    }
    // Runs a program of the build to its end; answers its exit status (-1: killed or hung).
    int Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& log) {
        const pid_t pid = Start(program, args, log);
        int status = 0;
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        Forget(&started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The reader with `group` opened from its command line, once the group is open.
    pid_t StartReader(const std::string& group) {
        const pid_t reader =
            Start("Pelorin3.exe", {"--device", root_, GroupFile(group)}, "reader.txt");
        const std::u16string marker = u"Locked-" + platform::Utf8ToUtf16(group);
        EXPECT_TRUE(WaitUntil([&] {
            return Ended(reader) ||
                   settings::MarkerHeldBy(marker) == settings::MarkerHolder::kOtherProcess;
        })) << platform::testing::ReadHostFile(root_ + "/reader.txt");
        EXPECT_FALSE(Ended(reader)) << platform::testing::ReadHostFile(root_ + "/reader.txt");
        return reader;
    }

    std::string root_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::vector<pid_t> started;
};

TEST_F(SharingTest, EveryProgramWritesWhileTheOthersRunAndEveryValueStays) {
    // Installed as users install it, so that the home screen has its item.
    ASSERT_EQ(
        Run("pelorin-install",
            {"--device", root_, "--from", kBin, "--variant", "qvga", "--keep", "today,nntp,rss"},
            "install.txt"),
        0)
        << platform::testing::ReadHostFile(root_ + "/install.txt");

    // The reader opens the group of its command line: its marker and LastOpenedGroup are seen
    // here at once.
    const pid_t reader = StartReader("share.held");
    EXPECT_EQ(ReadText(settings::kLastOpenedGroup.name), u"share.held");

    // The home screen's item says it is there.
    const pid_t home = Start("pelorin-home", {"--device", root_}, "home.txt");
    ASSERT_TRUE(WaitUntil([&] { return ReadNumber(settings::kTodayHwnd.name) == home; }))
        << platform::testing::ReadHostFile(root_ + "/home.txt");

    // The companion, as from cron, beside them: its setting is kept, the open group is refused
    // to it, and the other group's news reaches the home screen's counters.
    device_->Ok({"set", "SharedByTheCompanion", "17"});
    const testing::RunResult busy = device_->Run({"sync", "share.held"});
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("group is busy"), std::string::npos) << busy.err;
    std::string why;
    ASSERT_TRUE(peer_->Feed("share.news", kNewsArticles, &why)) << why;
    // A synchronization of every group passes the open one by, saying so, and the counters
    // still count it (with the counts it had when last counted).
    const testing::RunResult all = device_->Run({"sync"});
    EXPECT_NE(all.err.find("share.held: group is busy"), std::string::npos) << all.err;
    EXPECT_EQ(ReadNumber(settings::kStatAll.name), kHeldArticles + kNewsArticles);
    EXPECT_EQ(ReadNumber(u"SharedByTheCompanion"), 17);
    EXPECT_EQ(DeletedStoreFiles(reader), "");
    EXPECT_EQ(DeletedStoreFiles(home), "");

    // A second start with another group file hands it over through the store: the running
    // reader opens that group, and the companion is refused it in turn.
    EXPECT_EQ(Run("Pelorin3.exe", {"--device", root_, GroupFile("share.news")}, "second.txt"), 0)
        << platform::testing::ReadHostFile(root_ + "/second.txt");
    EXPECT_TRUE(WaitUntil([] {
        return settings::MarkerHeldBy(u"Locked-share.news") ==
               settings::MarkerHolder::kOtherProcess;
    })) << platform::testing::ReadHostFile(root_ + "/reader.txt");
    EXPECT_NE(device_->Run({"sync", "share.news"}).status, 0);
    EXPECT_EQ(ReadText(settings::kLastOpenedGroup.name), u"share.news");
    // The stale-marker cleanup of every companion start leaves the live reader's marker alone.
    const testing::RunResult groups = device_->Run({"groups"});
    EXPECT_EQ(groups.err.find("removed busy markers"), std::string::npos) << groups.err;
    EXPECT_EQ(settings::MarkerHeldBy(u"Locked-share.news"), settings::MarkerHolder::kOtherProcess);

    // Every program ends, the reader killed: every value written is still there.
    kill(reader, SIGKILL);
    kill(home, SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Ended(reader) && Ended(home); }));
    Forget(&started, reader);
    Forget(&started, home);
    EXPECT_EQ(ReadNumber(u"SharedByTheCompanion"), 17);
    EXPECT_EQ(ReadText(settings::kLastOpenedGroup.name), u"share.news");
    EXPECT_EQ(ReadNumber(settings::kTodayHwnd.name), home);
    EXPECT_EQ(ReadNumber(settings::kStatAll.name), kHeldArticles + kNewsArticles);
    // The killed reader's marker is now stale, and the next program says so and takes it away.
    const testing::RunResult after = device_->Run({"sync", "share.news"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.err.find("removed busy markers"), std::string::npos) << after.err;
}

TEST_F(SharingTest, TheJournalsOfARunningReaderAreNeverDeleted) {
    const pid_t reader = StartReader("share.held");
    const auto expectWhole = [&](const char* after) {
        EXPECT_FALSE(Ended(reader)) << after;
        EXPECT_EQ(DeletedStoreFiles(reader), "") << "after " << after;
    };
    device_->Ok({"groups"});
    expectWhole("a companion run");
    device_->Ok({"set", "Probe", "1"});
    expectWhole("a companion's setting");
    EXPECT_EQ(Run("Pelorin3.exe", {"--device", root_}, "second.txt"), 0);
    expectWhole("a second reader start");
    EXPECT_EQ(
        Run("pelorin-install",
            {"--device", root_, "--from", kBin, "--variant", "qvga", "--keep", "today,nntp,rss"},
            "install.txt"),
        0)
        << platform::testing::ReadHostFile(root_ + "/install.txt");
    expectWhole("the installer (and the chooser it starts)");
    EXPECT_EQ(
        Run("ZarventoPostSetup.exe",
            {"--device", root_, "--variant", "vga", "--keep", "today,nntp,rss"}, "chooser.txt"),
        0)
        << platform::testing::ReadHostFile(root_ + "/chooser.txt");
    expectWhole("the chooser");
    const pid_t home = Start("pelorin-home", {"--device", root_}, "home.txt");
    ASSERT_TRUE(WaitUntil([&] { return ReadNumber(settings::kTodayHwnd.name) == home; }));
    kill(home, SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Ended(home); }));
    Forget(&started, home);
    expectWhole("the home screen");
    // The reader's own writes still reach everyone.
    EXPECT_EQ(Run("Pelorin3.exe", {"--device", root_, GroupFile("share.news")}, "third.txt"), 0);
    EXPECT_TRUE(WaitUntil([] {
        return settings::MarkerHeldBy(u"Locked-share.news") ==
               settings::MarkerHolder::kOtherProcess;
    }));
}

}  // namespace
}  // namespace companion
