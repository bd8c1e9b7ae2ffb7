// Reply lines from a server: status codes, LIST lines, GROUP replies and the fetch plan made
// from them. Every line of the input is tried as each kind of reply.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/usenet/nntp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int32_t pointer = -2;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::u16string line;
        for (size_t i = start; i < end; ++i)
            line.push_back(static_cast<unsigned char>(input[i]));
        start = end + 1;

        usenet::HasStatus(line, u"211");
        const std::u16string name = usenet::GroupNameOfListLine(line);
        if (name.find(u' ') != std::u16string::npos || name == u".")
            abort();
        usenet::IsValidGroupName(name);

        usenet::GroupReply reply;
        if (!usenet::ParseGroupReply(line, &reply))
            continue;
        usenet::CheckGroupRange(reply);
        for (int32_t limit : {1, 100, 10000}) {
            const usenet::FetchPlan plan = usenet::PlanFetch(reply, pointer, limit);
            // A plan never fetches more than the limit, nothing beyond the server's last
            // article, no number below 1, and its count is what lies between cursor and last.
            if (plan.count < 0 || plan.count > limit || plan.last > reply.last ||
                (plan.count > 0 && plan.cursor < 0) ||
                (plan.count > 0 && plan.cursor + plan.count != plan.last) ||
                (plan.count > 0 && plan.cursor + 1 < reply.first))
                abort();
        }
        // The next read pointer, worked out in 64 bits: the reply's numbers reach one past the
        // 32-bit range.
        pointer = static_cast<int32_t>(
            std::clamp<int64_t>(reply.first + reply.count % 7 - 3, INT32_MIN, INT32_MAX));
    }
    return 0;
}
