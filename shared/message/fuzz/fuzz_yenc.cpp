// yEnc blocks on arbitrary bytes: every block found is checked, and the multipart ones joined.
// A joined file is never larger than the data that was decoded for it.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shared/message/yenc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<message::YencSpan> spans;
    const std::vector<message::YencBlock> blocks = message::FindYencBlocks(text, &spans);
    if (spans.size() != blocks.size()) {
        std::abort();
    }
    size_t decoded = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const message::YencSpan& span = spans[i];
        if (span.begin > span.dataStart || span.dataStart > span.dataEnd ||
            span.dataEnd > span.end || span.end > size ||
            blocks[i].data.size() > span.dataEnd - span.dataStart) {
            std::abort();
        }
        decoded += blocks[i].data.size();
    }
    const message::YencFile file = message::JoinYencParts(blocks);
    if (file.data.size() > decoded) {
        std::abort();
    }
    message::YencProblemText(file.status, file.missing, file.total);
    return 0;
}
