// Header lines, encoded words and the codecs on arbitrary bytes, with round trips of the
// encoders through the decoders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/message/line_splitter.h"
#include "shared/message/mime_article.h"
#include "shared/message/mime_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    message::MimeArticle article;
    message::LineSplitter splitter;
    // Both flags come from the input's size, so they vary without using up bytes: size 6 sets
    // both, size 4 only this one.
    splitter.Split(text, size % 2 == 0);
    while (splitter.Next(size % 3 == 0)) {
        article.ParseHeaderLine(splitter.Current());
        if (splitter.CurrentLength() > text.size()) {
            abort();
        }
    }
    // These results are dropped; the calls only have to return on any bytes.
    article.DecodeEncodedWords(text);
    article.DecodeBase64(text);
    article.DecodeQuotedPrintable(text);
    message::UudecodeBlock(text);
    // Must give back the exact bytes, zeros included, with either value of the flag.
    if (message::DecodeBase64(message::EncodeBase64(text, size % 2 == 0)) != text) {
        abort();
    }
    // EncodeQ has no decoder of its own here; the quoted-printable one must restore its input.
    if (message::DecodeQuotedPrintable(message::EncodeQ(text)) != text) {
        abort();
    }
    return 0;
}
