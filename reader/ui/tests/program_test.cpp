// Pelorin3.exe as people start it: without a display it says so and exits non-zero; a second
// reader of the same device hands over to the first and ends, while another device gets a
// reader of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_device.h"
#include "shared/settings/settings_store.h"

namespace {

const std::string kReader = std::string(PELORIN_BIN_DIR) + "/Pelorin3.exe";

// Starts the reader with `environment` (NAME=VALUE, the whole environment) and `args`;
// standard error goes to `errorFile`, standard output to `outputFile` (none: nowhere).
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& errorFile, const std::string& outputFile = "/dev/null") {
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(outputFile.c_str(), "w", stdout);
        std::freopen(errorFile.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(kReader.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(kReader.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the process is still running after `seconds`.
int WaitExit(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

TEST(ReaderProgram, WithoutADisplayItSaysSoAndFails) {
    platform::testing::TempDevice device;
    const std::string err = device.Host("err.txt");
    const pid_t pid = Start({"--device", device.root()}, {"PATH=/usr/bin:/bin"}, err);
    EXPECT_EQ(WaitExit(pid, 20), 3);
    EXPECT_NE(ReadFile(err).find("cannot show the reader's window"), std::string::npos)
        << ReadFile(err);
}

// --version answers without a window (no display is needed); an unknown option is refused
// with the usage before anything starts; the toolkit's own switches still pass.
TEST(ReaderProgram, VersionAndUnknownOptions) {
    platform::testing::TempDevice device;
    const std::string out = device.Host("out.txt"), err = device.Host("err.txt");
    pid_t pid = Start({"--device", device.root(), "--version"}, {"PATH=/usr/bin:/bin"}, err, out);
    EXPECT_EQ(WaitExit(pid, 20), 0) << ReadFile(err);
    EXPECT_EQ(ReadFile(out), "Pelorin3.exe 3.3.0.11\n");

    const std::vector<std::vector<std::string>> refused = {
        {"--verison"}, {"-x"}, {"--device"}, {"--scale", "3"}, {"-platform"}};
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args.front());
        pid = Start(args, {"PATH=/usr/bin:/bin"}, err, out);
        EXPECT_EQ(WaitExit(pid, 20), 2);
        EXPECT_NE(ReadFile(err).find("usage: Pelorin3.exe"), std::string::npos) << ReadFile(err);
        EXPECT_EQ(ReadFile(out), "");
    }
    // Passed on to the toolkit: the run goes as far as the missing display.
    pid = Start({"--device", device.root(), "-style", "fusion", "--reverse", "-platform=xcb"},
                {"PATH=/usr/bin:/bin"}, err, out);
    EXPECT_EQ(WaitExit(pid, 20), 3) << ReadFile(err);
}

TEST(ReaderProgram, OneReaderPerDevice) {
    platform::testing::TempDevice device;
    platform::testing::TempDevice other;
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                                          "HOME=" + device.root(),
                                          "XDG_RUNTIME_DIR=" + device.root()};
    const pid_t first = Start({"--device", device.root()}, env, device.Host("first.txt"));
    // The first reader is up once its window exists: it has written the version it runs.
    platform::SetDeviceRoot(device.root());
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(WaitExit(first, 0), -1) << ReadFile(device.Host("first.txt"));
        settings::SettingsStore store;
        up = !store.Read(settings::kCurrentVersion).empty();
    }
    ASSERT_TRUE(up);
    const pid_t pid = Start({"--device", device.root()}, env, device.Host("second.txt"));
    const int second = WaitExit(pid, 20);
    if (second == -1)
        kill(pid, SIGKILL);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(WaitExit(first, 0), -1);  // the first one still runs

    // Another device has a reader of its own.
    const pid_t third = Start({"--device", other.root()}, env, other.Host("third.txt"));
    EXPECT_EQ(WaitExit(third, 1.5), -1);
    for (pid_t pid : {first, third}) {
        kill(pid, SIGTERM);
        WaitExit(pid, 10);
    }
}

}  // namespace
