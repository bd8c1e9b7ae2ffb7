#include "shared/message/mime_codecs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace message {
namespace {

// Standard uuencoding with backquotes for 0, lines of 45 bytes and a final count-0 line.
std::string Uuencode(const std::string& bytes) {
    auto enc = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
    std::string out;
    for (size_t pos = 0; pos < bytes.size(); pos += 45) {
        const size_t n = std::min<size_t>(45, bytes.size() - pos);
        out.push_back(enc(static_cast<unsigned>(n)));
        for (size_t g = 0; g < n; g += 3) {
            unsigned char b[3] = {0, 0, 0};
            for (size_t k = 0; k < 3 && g + k < n; ++k) {
                b[k] = static_cast<unsigned char>(bytes[pos + g + k]);
            }
            out.push_back(enc(b[0] >> 2));
            out.push_back(enc(((b[0] & 3) << 4) | (b[1] >> 4)));
            out.push_back(enc(((b[1] & 15) << 2) | (b[2] >> 6)));
            out.push_back(enc(b[2] & 63));
        }
        out.push_back('\n');
    }
    out.append("`\n");
    return out;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

TEST(Base64Test, Decoding) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QQ==", "A"},  // "==" suppresses two bytes
        {"QUI=", "AB"},
        {"QU\r\nJD", "ABC"},      // a line break inside is ignored
        {" Q!U@J#D\x80", "ABC"},  // so is every other foreign character
        {"QUJDRA", "ABC"},        // a trailing incomplete group is ignored
        {"QQ==QUJD", "AABC"},     // filler inside the text: each group stands alone
        {"", ""},
        {"!!!!\r\n", ""},
        {std::string("QU\0JD", 5), "ABC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
    }
}

TEST(Base64Test, EncodingLinesAndRoundTrip) {
    const std::string hundred = RandomBytes(100, 1);
    const std::string header = EncodeBase64(hundred, true);
    EXPECT_EQ(header.size(), 136u);
    EXPECT_EQ(header.find('\n'), std::string::npos);
    const std::string body = EncodeBase64(hundred, false);
    ASSERT_EQ(body.size(), 76u + 1 + 60);
    EXPECT_EQ(body[76], '\n');
    EXPECT_EQ(body.substr(0, 76) + body.substr(77), header);
    // A group that completes a line is followed by its LF even when it is the last one.
    EXPECT_EQ(EncodeBase64(std::string(57, 'x'), false).size(), 77u);
    EXPECT_EQ(EncodeBase64(std::string(57, 'x'), false).back(), '\n');
    EXPECT_EQ(EncodeBase64("A", true), "QQ==");
    EXPECT_EQ(EncodeBase64("AB", true), "QUI=");
    EXPECT_EQ(EncodeBase64("", false), "");
    for (size_t size = 0; size < 200; ++size) {
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes, false)), bytes) << size;
    }
}

TEST(QuotedPrintableTest, Decoding) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a=3Db", "a=b"},
        {"=41=4a=4A", "AJJ"},   // hex digits in either case
        {"ab=\r\ncd", "abcd"},  // soft breaks
        {"ab=\ncd", "abcd"},
        {"ab= \t\r\ncd", "abcd"},  // spaces added behind a soft break
        {"ab\r\ncd", "ab\r\ncd"},  // hard breaks stay
        {"=zz", "=zz"},            // anything else keeps the "="
        {"a=", "a="},
        {"=4", "=4"},
        {"x= y", "x= y"},
        {"a_b", "a_b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
    }
    EXPECT_EQ(DecodeQuotedPrintable("a_b=20c", true), "a b c");
}

TEST(EncodeQTest, OnlyLettersAndDigitsStay) {
    EXPECT_EQ(EncodeQ("Az09 _=\xdc\r\n"), "Az09=20=5F=3D=DC=0D=0A");
    EXPECT_EQ(DecodeQuotedPrintable(EncodeQ("\x01\xff mixed Text")), "\x01\xff mixed Text");
}

TEST(QuotedPrintableTest, EncodingOfABody) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a=b\tc", "a=3Db\tc"},
        {"caf\xe9", "caf=E9"},
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},  // every break becomes CR LF
        {"end \r\ntab\t\nlast ", "end=20\r\ntab=09\r\nlast=20"},
        {"a\x01\x7f", "a=01=7F"},
        {".\r\n.x\r\na.", "=2E\r\n=2Ex\r\na."},
        {"From me\r\nFrom\r\n From x", "=46rom me\r\nFrom\r\n From x"},
        {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
        // An encoded byte is not cut by a soft break, and a "." that a soft break puts at the
        // start of a line is encoded as well.
        {std::string(74, 'x') + "\xff", std::string(74, 'x') + "=\r\n=FF"},
        {std::string(75, 'x') + ".", std::string(75, 'x') + "=\r\n=2E"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeQuotedPrintable(c.in), c.out) << c.in;
    }
}

TEST(QuotedPrintableTest, EncodedBodiesDecodeBackWithinLineLimits) {
    // Texts made mostly of the characters the encoder treats specially, with long lines and
    // breaks in CR LF (the form the encoder writes breaks in).
    const char kAlphabet[] = " \t=.Fromx\xe9\x01";
    for (unsigned seed = 0; seed < 60; ++seed) {
        std::mt19937 rng(seed);
        std::string text;
        for (size_t i = 0, size = rng() % 600; i < size; ++i) {
            if (rng() % 90 == 0)
                text += "\r\n";
            else
                text += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        }
        const std::string encoded = EncodeQuotedPrintable(text);
        EXPECT_EQ(DecodeQuotedPrintable(encoded), text) << seed;
        size_t lineStart = 0;
        for (size_t i = 0; i <= encoded.size(); ++i) {
            if (i < encoded.size() && encoded[i] != '\r')
                continue;
            const std::string_view line(encoded.data() + lineStart, i - lineStart);
            EXPECT_LE(line.size(), 76u) << seed;
            EXPECT_NE(line.substr(0, 1), ".") << seed;
            EXPECT_NE(line.substr(0, 5), "From ") << seed;
            if (!line.empty()) {
                EXPECT_NE(line.back(), ' ') << seed;
                EXPECT_NE(line.back(), '\t') << seed;
            }
            for (const char c : line) {
                EXPECT_TRUE(c == '\t' || (c >= ' ' && c < 127)) << seed;
            }
            if (i < encoded.size()) {
                EXPECT_EQ(encoded[i + 1], '\n') << seed;
            }
            lineStart = i + 2;
            ++i;
        }
    }
}

TEST(UudecodeTest, RoundTripAndStopRule) {
    for (const size_t size : {1, 2, 3, 44, 45, 46, 90, 91, 1000}) {
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(UudecodeBlock(Uuencode(bytes)), bytes) << size;
    }
    EXPECT_EQ(UudecodeBlock(""), "");
    EXPECT_EQ(UudecodeBlock("`\n"), "");
    // A line shorter than 45 bytes ends the block: what follows is not decoded.
    const std::string tail = Uuencode("abc");
    EXPECT_EQ(UudecodeBlock(tail + Uuencode("more")), "abc");
}

TEST(UudecodeTest, MalformedLinesStayInsideTheBuffer) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string full = Uuencode(std::string(45, 'Q'));  // "M" + 60 characters
    const Case cases[] = {
        // A line that promises 45 bytes but holds one group gives three; the next line's
        // characters are never borrowed.
        {"M45%C\nM45%C\n", "QQcQQc"},
        // A count far beyond a line (high byte) is cut to the characters present.
        {"\xff"
         "45%C",
         "QQc"},
        // A group cut short by the end of the line gives the bytes it completes.
        {"#45%", "QQ"},
        {"M45", "Q"},
        {"M4", ""},
        {"M", ""},
        // Characters after a line's last group are ignored (a checksum, say).
        {"#86)CX\n", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UudecodeBlock(c.in), c.out) << c.in;
    }
    EXPECT_EQ(UudecodeBlock(full), std::string(45, 'Q'));
    // Random garbage never decodes to more than three bytes per four characters (+1).
    for (unsigned seed = 0; seed < 200; ++seed) {
        const std::string junk = RandomBytes(seed * 7, seed);
        EXPECT_LE(UudecodeBlock(junk).size(), junk.size() / 4 * 3 + 1);
    }
}

}  // namespace
}  // namespace message
