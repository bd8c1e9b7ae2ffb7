// Server address strings and From texts on arbitrary UTF-16 text.
#include <cstdint>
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
    return 0;
}
