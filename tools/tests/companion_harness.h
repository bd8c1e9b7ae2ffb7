// Runs the companion as users do: a separate process with its own arguments, environment and
// standard input; collects its output and exit status. Test code only.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "platform/tests/temp_device.h"

namespace companion::testing {

// The built companion and the folder of the test transports (TransportAlpha.DLL: signature 0;
// TransportBeta.DLL: signature 51, structured).
std::string CompanionPath();
std::string FakeTransportFolder();

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string device;      // --device; none when empty
    std::string transports;  // --transports; none when empty
    std::string input;       // standard input (a pipe, not a terminal)
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    // Limits of the process: its address space in bytes and its processor time in seconds;
    // none when 0.
    uint64_t addressSpaceBytes = 0;
    unsigned cpuSeconds = 0;
};

RunResult Companion(const std::vector<std::string>& args, const RunOptions& options);

// Starts the companion in the background (standard output to /dev/null, standard error to
// `errorFile` or /dev/null); answers the process id.
pid_t StartCompanion(const std::vector<std::string>& args, const RunOptions& options,
                     const std::string& errorFile = std::string());

// A fresh device for one test and the companion working on it.
class CompanionDevice {
  public:
    // `transports`: the --transports folder; none (the program's own folder) when empty.
    explicit CompanionDevice(const std::string& transports = std::string());
    CompanionDevice(const CompanionDevice&) = delete;
    CompanionDevice& operator=(const CompanionDevice&) = delete;

    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const;
    // Runs and expects exit status 0 (a test failure otherwise); answers standard output.
    std::string Ok(const std::vector<std::string>& args, const std::string& input = "") const;

    const platform::testing::TempDevice& device() const { return device_; }
    RunOptions& options() { return options_; }

  private:
    platform::testing::TempDevice device_;
    RunOptions options_;
};

// The first thing in `text` a terminal takes as a control, described with the text for a test
// message; empty when there is none. Controls: C0 but tab and line feed, DEL, C1 in UTF-8
// (C2 80..9F) and the raw byte 0x9B (CSI of 8-bit terminals, which the fixtures' own characters
// never hold).
std::string FirstControl(const std::string& text);

// Splits text into lines (without their line feeds).
std::vector<std::string> Lines(const std::string& text);

}  // namespace companion::testing
