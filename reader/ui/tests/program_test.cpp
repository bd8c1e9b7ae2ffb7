// Pelorin3.exe as people start it: without a display it says so and exits non-zero; a second
// reader of the same device hands over to the first and ends, while another device gets a
// reader of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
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

// The name of a device's reader socket, as the reader forms it.
std::string SocketName(const std::string& root) {
    return "reader-" +
           QCryptographicHash::hash(QByteArray::fromStdString(root), QCryptographicHash::Sha1)
               .toHex()
               .left(16)
               .toStdString();
}

// A listening local socket at `path`; -1 when it cannot be made. With `user` >= 0 (root only)
// the socket is bound as root and listens as that user, as another user's program would.
int Listen(const std::string& path, int user = -1) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    if (user >= 0) {
        // The credentials a peer sees are those of listen(): listen in a child of that user.
        const pid_t child = fork();
        if (child == 0)
            _exit(setuid(static_cast<uid_t>(user)) == 0 && listen(fd, 4) == 0 ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    if (listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether a reader connected to a planted socket (it would then have told it to come up).
bool Contacted(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 1)
        return false;
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0)
        return false;
    close(peer);
    return true;
}

// Another local user's socket stopped the reader from starting: it handed over to whatever
// listened under its name in /tmp. Its socket now lives in a folder only its user may write to
// (a runtime folder open to others is passed over for the device folder), and a socket of
// another user is not taken for a reader.
TEST(ReaderProgram, SocketsOfOtherUsersDoNotStopTheReader) {
    platform::testing::TempDevice device;
    const std::string name = SocketName(device.root());
    const std::string open = device.Host("open-runtime");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((open + "/pelorin").c_str(), 0777), 0);
    ASSERT_EQ(chmod((open + "/pelorin").c_str(), 0777), 0);
    const int planted[] = {Listen("/tmp/pelorin-" + name), Listen(open + "/pelorin/" + name)};
    for (int fd : planted)
        ASSERT_GE(fd, 0);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                                          "HOME=" + device.root(), "XDG_RUNTIME_DIR=" + open};
    pid_t reader = Start({"--device", device.root()}, env, device.Host("err.txt"));
    EXPECT_EQ(WaitExit(reader, 3), -1) << ReadFile(device.Host("err.txt"));
    for (int fd : planted) {
        EXPECT_FALSE(Contacted(fd));
        close(fd);
    }
    unlink(("/tmp/pelorin-" + name).c_str());
    struct stat folder {};
    ASSERT_EQ(lstat(device.Host(".run").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat own {};
    EXPECT_EQ(lstat(device.Host(".run/" + name).c_str(), &own), 0);
    EXPECT_TRUE(S_ISSOCK(own.st_mode));
    kill(reader, SIGTERM);
    WaitExit(reader, 10);

    // A socket in the reader's own folder that another user listens on.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const int foreign = Listen(device.Host(".run/" + name), 65534);
    ASSERT_GE(foreign, 0);
    reader = Start({"--device", device.root()}, env, device.Host("err2.txt"));
    EXPECT_EQ(WaitExit(reader, 3), -1) << ReadFile(device.Host("err2.txt"));
    kill(reader, SIGTERM);
    WaitExit(reader, 10);
    close(foreign);
}

}  // namespace
