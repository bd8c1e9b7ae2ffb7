// A child process that takes a busy marker and keeps it until it is killed: another running
// program, for tests of the markers shared between processes. Test code only.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shared/settings/busy_markers.h"

namespace settings::testing {

class MarkerHolderProcess {
  public:
    explicit MarkerHolderProcess(const std::u16string& marker) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char ok = AcquireMarker(marker) ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char answer = 0;
        acquired_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~MarkerHolderProcess() { Kill(); }
    MarkerHolderProcess(const MarkerHolderProcess&) = delete;
    MarkerHolderProcess& operator=(const MarkerHolderProcess&) = delete;

    bool acquired() const { return acquired_; }
    // Ends the process as a crash would: it closes nothing.
    void Kill() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool acquired_ = false;
};

}  // namespace settings::testing
