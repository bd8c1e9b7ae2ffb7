// The posted article from arbitrary user text: whatever the fields hold, the header stays one
// line per field and ends exactly once, and no body line can end the article early.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/usenet/article_post.h"

namespace {

// Splits the input at 0xFF bytes into the fields; each byte becomes one UTF-16 unit
// (two bytes 0xFE n make a Cyrillic letter, so code pages get non-ASCII text).
std::vector<std::u16string> Fields(const uint8_t* data, size_t size) {
    std::vector<std::u16string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            fields.emplace_back();
        } else if (data[i] == 0xFE && i + 1 < size) {
            fields.back().push_back(static_cast<char16_t>(0x400 + data[++i] % 0x60));
        } else {
            fields.back().push_back(data[i]);
        }
    }
    fields.resize(8);
    return fields;
}

void CheckLines(const std::string& text, bool header) {
    size_t start = 0;
    bool ended = false;
    while (start < text.size()) {
        const size_t crlf = text.find("\r\n", start);
        if (crlf == std::string::npos) {
            if (header)
                abort();  // the header always ends with CR LF
            break;
        }
        const std::string line = text.substr(start, crlf - start);
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
            abort();  // a bare CR or LF inside a line
        if (header && ended)
            abort();  // something after the empty line that ends the header
        if (header && line.empty())
            ended = true;
        if (!header && line == ".")
            abort();  // would end the article
        start = crlf + 2;
    }
    if (header && !ended)
        abort();
    if (!header && text.compare(start, std::string::npos, ".") == 0 && start < text.size())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::u16string> f = Fields(data, size);
    usenet::PostInput input;
    input.from = f[0];
    input.subject = f[1];
    input.body = f[2];
    input.references.assign(f[3].begin(), f[3].end());
    input.commentTo = f[4];
    input.keywords = f[5];
    input.encoding = static_cast<usenet::PostEncoding>(f[6].size() % 3);
    static const uint32_t kCodePages[] = {20866, 1251, 65001, 28591, 437};
    usenet::PostContext context;
    context.codePage = kCodePages[f[7].size() % 5];
    context.groupName = u"pelorin.test";
    context.serverHost = u"news.example.org";
    context.version = u"3.3.0.11";
    context.idNumber = 1234567890;
    context.idUnique = "0badcafe";
    context.dateText = u"Tue, 15 Dec 2026 10:00:00 +0000";

    const std::string header = usenet::BuildPostHeader(input, context);
    CheckLines(header, true);
    if (header.rfind("MIME-Version: 1.0\r\nFrom: ", 0) != 0)
        abort();
    CheckLines(usenet::BuildPostBody(input, context.codePage), false);
    return 0;
}
