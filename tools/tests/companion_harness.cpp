#include "tools/tests/companion_harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace companion::testing {
namespace {

// The child wrote through a descriptor sharing this file offset, which now stands at the end;
// without the seek the result would be empty. Closes fd, so it can be read this way once.
std::string Slurp(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Temporary file for standard input, output or error, already unlinked.
int TempFile() {
    char name[] = "/tmp/pelorinctl-test-XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    return fd;
}

pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, int in, int out,
            int err) {
    std::vector<std::string> argv{CompanionPath()};
    if (!options.device.empty()) {
        argv.push_back("--device");
        argv.push_back(options.device);
    }
    if (!options.transports.empty()) {
        argv.push_back("--transports");
        argv.push_back(options.transports);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("PELORIN_DEVICE");
        // The companion runs where no display is: it loads the plug-ins, which link the
        // widgets, and must never need one.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            unsetenv(display);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (options.addressSpaceBytes != 0) {
            const rlimit limit{options.addressSpaceBytes, options.addressSpaceBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.cpuSeconds != 0) {
            const rlimit limit{options.cpuSeconds, options.cpuSeconds};
            setrlimit(RLIMIT_CPU, &limit);
        }
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(&a[0]);
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

std::string CompanionPath() {
    return std::string(PELORIN_BIN_DIR) + "/pelorinctl";
}

std::string FakeTransportFolder() {
    return std::string(PELORIN_TEST_BIN_DIR) + "/transports";
}

RunResult Companion(const std::vector<std::string>& args, const RunOptions& options) {
    const int in = TempFile();
    const int out = TempFile();
    const int err = TempFile();
    if (!options.input.empty() && write(in, options.input.data(), options.input.size()) !=
                                      static_cast<ssize_t>(options.input.size())) {
        return RunResult();
    }
    // The child shares this offset; left at the end, it would read no input.
    lseek(in, 0, SEEK_SET);
    const pid_t pid = Spawn(args, options, in, out, err);
    close(in);
    RunResult run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

pid_t StartCompanion(const std::vector<std::string>& args, const RunOptions& options,
                     const std::string& errorFile) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = errorFile.empty()
                        ? null
                        : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(args, options, null, null, err);
    close(null);
    // Without an error file err is null itself, already closed above.
    if (err != null)
        close(err);
    return pid;
}

CompanionDevice::CompanionDevice(const std::string& transports) {
    options_.device = device_.root();
    options_.transports = transports;
    // Runs index before they end rather than in a companion left behind in the background,
    // which would outlive the test's device.
    options_.environment.push_back({"PELORIN_INDEX_IN_FOREGROUND", "1"});
}

RunResult CompanionDevice::Run(const std::vector<std::string>& args,
                               const std::string& input) const {
    RunOptions options = options_;
    options.input = input;
    return Companion(args, options);
}

std::string CompanionDevice::Ok(const std::vector<std::string>& args,
                                const std::string& input) const {
    const RunResult run = Run(args, input);
    EXPECT_EQ(run.status, 0) << (args.empty() ? "" : args[0]) << ": " << run.err;
    return run.out;
}

std::string FirstControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // For "ab\x1b" this reports byte 27 at 2. C1 in UTF-8 is matched at its C2 byte; a C2
        // ending the text has next 0 and is not reported.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || c == 0x9B ||
            (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
            return "byte " + std::to_string(c) + " at " + std::to_string(i) + " of: " + text;
        }
    }
    return std::string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // "a\n\nb" gives a, an empty line and b; a final line feed adds no further line.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace companion::testing
