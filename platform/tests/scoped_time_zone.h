// Runs a piece of a test in a fixed time zone and puts the previous one back afterwards (TZ, then
// tzset). Usable from any module's tests:
//
//     platform::testing::ScopedTimeZone zone("<+03>-3");   // three hours east of UTC meanwhile
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace platform::testing {

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = getenv("TZ")) {
            saved_ = old;
            hadZone_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadZone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::string saved_;
    bool hadZone_ = false;
};

}  // namespace platform::testing
