#include "plugins/usenet/tests/inn_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace usenet::testing {
namespace {

// Free loopback ports: bound all at once so they differ, then released for the servers.
std::vector<int> FreePorts(int count) {
    // On a failure the list comes back shorter than count, which the caller has to check.
    std::vector<int> fds;
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0)
                close(fd);
            break;
        }
        fds.push_back(fd);
        ports.push_back(ntohs(addr.sin_port));
    }
    for (int fd : fds)
        close(fd);
    return ports;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Takes the subcommand first in args, which must not be empty. True means the script exited with
// status 0; otherwise its output goes into why, unless that is null.
bool InnPeer::Script(const std::vector<std::string>& args, std::string* why) {
    const std::string script = std::string(PELORIN_SOURCE_DIR) + "/scripts/peers/inn-peer.sh";
    std::vector<std::string> argv = {"/bin/bash", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers reach into the strings of argv, so argv must not change until the spawn is
    // done.
    for (auto& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);

    // The log lies beside the folder, not in it, so it stays readable whatever the script does to
    // the folder.
    const std::string log = dir + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The test of rc comes first: after a failed spawn pid is still 0, and waitpid would wait for
    // some other child.
    const bool ok =
        rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && why != nullptr)
        *why = "inn-peer.sh " + args.front() + " failed: " + ReadFile(log);
    unlink(log.c_str());
    return ok;
}

bool InnPeer::Start(std::string* why) {
    if (access("/usr/lib/news/bin/innd", X_OK) != 0 ||
        access("/usr/lib/news/bin/nnrpd", X_OK) != 0) {
        *why = "INN is not installed (scripts/peers/install-inn.sh)";
        return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-inn-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) {
        *why = "no temporary folder";
        return false;
    }
    dir = pattern;
    const std::vector<int> ports = FreePorts(5);
    if (ports.size() != 5) {
        *why = "no free ports";
        return false;
    }
    inndPort = ports[0];
    plainPort = ports[1];
    tlsPort = ports[2];
    wrongTlsPort = ports[3];
    authPort = ports[4];
    // Set before the script runs, so that Stop also cleans up after a start that failed halfway.
    started_ = true;
    std::vector<std::string> args = {"start", dir};
    for (int p : ports)
        args.push_back(std::to_string(p));
    if (!Script(args, why))
        return false;
    caFile = dir + "/tls/ca.pem";
    std::ifstream auth(dir + "/auth");
    std::getline(auth, user);
    std::getline(auth, password);
    return !user.empty() && !password.empty();
}

bool InnPeer::Post(const std::vector<std::string>& files, std::string* why) {
    std::vector<std::string> args = {"post", dir, std::to_string(plainPort)};
    args.insert(args.end(), files.begin(), files.end());
    return Script(args, why);
}

bool InnPeer::NewGroup(const std::string& group, std::string* why) {
    return Script({"newgroup", dir, group}, why);
}

bool InnPeer::Feed(const std::string& group, int count, std::string* why) {
    return Script({"feed", dir, group, std::to_string(count)}, why);
}

bool InnPeer::FeedMore(const std::string& group, int first, int count, std::string* why) {
    setenv("FEED_FIRST", std::to_string(first).c_str(), 1);
    const bool ok = Script({"feed", dir, group, std::to_string(count)}, why);
    unsetenv("FEED_FIRST");
    return ok;
}

bool InnPeer::RemoveGroup(const std::string& group, std::string* why) {
    return Script({"rmgroup", dir, group}, why);
}

bool InnPeer::Renumber(const std::string& group, std::string* why) {
    return Script({"renumber", dir, group}, why);
}

bool InnPeer::Cancel(const std::vector<std::string>& messageIds, std::string* why) {
    std::vector<std::string> args = {"cancel", dir};
    args.insert(args.end(), messageIds.begin(), messageIds.end());
    return Script(args, why);
}

void InnPeer::Stop() {
    if (!started_)
        return;
    // Cleared first, so a second Stop or the destructor does nothing.
    started_ = false;
    Script({"stop", dir}, nullptr);
    // With an error code remove_all reports failures without throwing, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace usenet::testing
