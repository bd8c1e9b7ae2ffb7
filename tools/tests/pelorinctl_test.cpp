// The companion as users run it: a separate process, its output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/tests/temp_device.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

const std::string kCompanion = std::string(PELORIN_BIN_DIR) + "/pelorinctl";

// A status of -1 means that the process did not exit by itself, for instance because a signal
// ended it.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads from the current offset, so the caller must rewind first, and closes `fd`. A read error
// ends the loop just as the end of the file does.
std::string Slurp(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the companion with `args` and, when given, PELORIN_DEVICE set to `envDevice`.
RunResult Companion(std::vector<std::string> args, const std::string& envDevice = "") {
    // Files and not pipes: the parent waits before it reads, and a child filling a pipe would then
    // block forever. The names are arrays because mkstemp writes the real name into them.
    char outName[] = "/tmp/pelorinctl-out-XXXXXX";
    char errName[] = "/tmp/pelorinctl-err-XXXXXX";
    const int out = mkstemp(outName);
    const int err = mkstemp(errName);
    RunResult run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        // Unset, so that a PELORIN_DEVICE from the environment of the test run cannot supply a
        // device.
        if (envDevice.empty()) {
            unsetenv("PELORIN_DEVICE");
        } else {
            setenv("PELORIN_DEVICE", envDevice.c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(kCompanion.c_str())};
        for (auto& a : args)
            argv.push_back(&a[0]);
        // execv needs the closing null. The pointers before it point into `args` and kCompanion,
        // which outlive the call.
        argv.push_back(nullptr);
        execv(kCompanion.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers that the
        // child copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child's descriptors share their offset with these, so it stands at the end of what was
    // written.
    lseek(out, 0, SEEK_SET);
    lseek(err, 0, SEEK_SET);
    run.out = Slurp(out);
    run.err = Slurp(err);
    unlink(outName);
    unlink(errName);
    return run;
}

TEST(Companion, ListsTheGroupsOfTheDatabaseFolder) {
    TempDevice device;
    WriteHostFile(device.Host("Storage Card/.storage-card"), "");
    for (const char* name : {"comp.lang.c.eco", "B.ECO", "comp.lang.c.ttl", "old.eco.backup",
                             "\u0440\u0443\u0441.eco", "outbox.nt"}) {
        WriteHostFile(device.Host(std::string("Storage Card/NewsGroups/") + name), "");
    }
    fs::create_directories(device.Host("Storage Card/NewsGroups/folder.eco"));
    // The extension matches in either case and is cut off. Other endings, "old.eco.backup" and the
    // directory folder.eco are left out, and the output order differs from the order of creation.
    const std::string expected = "B\ncomp.lang.c\n\u0440\u0443\u0441\n";

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--device", device.root(), "groups"}, {"--device=" + device.root(), "groups"}}) {
        const RunResult run = Companion(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
    // The default device comes from the environment.
    const RunResult run = Companion({"groups"}, device.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST(Companion, EmptyDeviceHasNoGroups) {
    TempDevice device;
    const RunResult run = Companion({"--device", device.root(), "groups"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(Companion, CommandLineErrors) {
    TempDevice device;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* errorText;
    };
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"--device", device.root()}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--verbose", "groups"}, 2, "unknown option '--verbose'"},
        {{"--device"}, 2, "--device needs a folder"},
        {{"--device=", "groups"}, 2, "--device needs a folder"},
        {{"--device", device.root(), "groups", "extra"}, 2, "takes no arguments"},
        {{"--device", device.Host("no such folder"), "groups"}, 1, "does not exist"},
    };
    for (const auto& c : cases) {
        // With a valid device in the environment, a missing one cannot be the cause of an error.
        // "--device=" must still fail and not fall back to it.
        const RunResult run = Companion(c.args, device.root());
        EXPECT_EQ(run.status, c.status) << c.errorText;
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A refused device folder must not be created on the way.
    EXPECT_FALSE(fs::exists(device.Host("no such folder")));

    // Help needs no device and goes to standard output.
    const RunResult help = Companion({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("groups"), std::string::npos);
}

}  // namespace
