// Server address strings and From texts on arbitrary UTF-16 text. A mailbox found is one that
// a mail header and a command line can take: an "@", no white space or control character, no
// leading "-", and the same mailbox when read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/message/address_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    message::AddressParser parser;
    parser.ParseServer(text);
    parser.DisplayName(text);
    message::AddressParser::HostOf(text);
    const std::u16string mailbox = message::AddressParser::MailboxOf(text);
    if (!mailbox.empty()) {
        for (const char16_t c : mailbox) {
            if (c <= 0x20 || c == 0x7F)
                std::abort();
        }
        if (mailbox.find(u'@') == std::u16string::npos || mailbox[0] == u'-' ||
            message::AddressParser::MailboxOf(mailbox) != mailbox)
            std::abort();
    }
    return 0;
}
