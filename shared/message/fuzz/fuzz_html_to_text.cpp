// HtmlToText on arbitrary bytes, and ReplaceAll checked against replacing step by step
// (restarting from the beginning) on short inputs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/message/html_text.h"

namespace {

// Step-by-step replacement; false when it has not ended after `maxSteps` replacements.
bool StepByStep(std::string s, const std::string& pattern, const std::string& replacement,
                std::string* out) {
    const size_t first = s.find_first_not_of(' ');
    s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
    if (pattern.empty()) {
        *out = s;
        return true;
    }
    if (replacement.find(pattern) != std::string::npos) {
        for (size_t p = s.find(pattern); p != std::string::npos;
             p = s.find(pattern, p + replacement.size())) {
            s.replace(p, pattern.size(), replacement);
        }
        *out = s;
        return true;
    }
    for (int steps = 0; steps < 2000; ++steps) {
        const size_t p = s.find(pattern);
        if (p == std::string::npos) {
            *out = s;
            return true;
        }
        s.replace(p, pattern.size(), replacement);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    message::HtmlToText(input);

    // Bytes 0 and 1 give the lengths of pattern and replacement, taken from the start of the
    // rest; the text is all of the rest.
    if (size >= 2 && size <= 300) {
        const std::string_view rest = input.substr(2);
        const std::string pattern(rest.substr(0, data[0] % 5));
        const std::string_view head = rest.substr(0, data[1] % 7);
        const std::string replacement(head.substr(std::min<size_t>(head.size(), data[0] % 2)));
        const std::string fast = message::ReplaceAll(rest, pattern, replacement);
        std::string slow;
        if (StepByStep(std::string(rest), pattern, replacement, &slow) && fast != slow) {
            std::abort();
        }
    }
    return 0;
}
