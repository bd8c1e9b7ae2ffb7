/*
 * Converts text between numbered 8-bit code pages and UTF-16 through iconv, and between UTF-8 and
 * UTF-16 with hand-written loops that need no converter. A code page call first turns page 0 into
 * the ANSI page, then borrows a converter from a per-thread cache, feeds it the input in a loop
 * and patches each failure with a question mark. The only state shared between threads is the
 * atomic ANSI override. The UTF-8 helpers keep no state and put U+FFFD where input is malformed.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace platform {
namespace {

constexpr uint32_t kDefaultAnsiCodePage = 1252;
constexpr char16_t kQuestionMark = u'?';

struct CodePageName {
    uint32_t codePage;
    const char* iconvName;
};

// Windows code page numbers and the glibc iconv names that convert them. HZ (52936) has no
// glibc converter and is absent on purpose: converting it fails and callers fall back.
constexpr CodePageName kIconvNames[] = {
    {437, "CP437"},         {850, "CP850"},         {866, "CP866"},        {874, "CP874"},
    {932, "CP932"},         {936, "CP936"},         {949, "CP949"},        {950, "BIG5"},
    {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},      {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},      {1257, "CP1257"},
    {1258, "CP1258"},       {20127, "ASCII"},       {20866, "KOI8-R"},     {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {51932, "EUC-JP"},     {51949, "EUC-KR"},
    {65000, "UTF-7"},       {65001, "UTF-8"},
};

const char* IconvName(uint32_t codePage) {
    for (const auto& entry : kIconvNames) {
        if (entry.codePage == codePage)
            return entry.iconvName;
    }
    return nullptr;
}

std::atomic<uint32_t> gAnsiOverride{0};

// One converter per (direction, code page) and thread; iconv descriptors are not thread-safe.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not null, so a null test would miss it.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    // With every buffer null, iconv only returns the descriptor to its initial shift state and
    // writes nothing.
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  private:
    iconv_t cd_;
};

// Returns a converter that the thread's map goes on owning, so callers must not delete it or hand
// it to another thread. A failed lookup is stored as a null entry, so an unsupported page is tried
// once per thread and direction.
Converter* CachedConverter(uint32_t codePage, bool toWide) {
    thread_local std::map<uint64_t, std::unique_ptr<Converter>> cache;
    // The lowest bit holds the direction: page 1252 gives key 2505 towards UTF-16 and 2504 back.
    const uint64_t key = (static_cast<uint64_t>(codePage) << 1) | (toWide ? 1 : 0);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const char* name = IconvName(codePage);
        std::unique_ptr<Converter> conv;
        if (name != nullptr) {
            // The byte order is spelled out because glibc's plain "UTF-16" would put a byte order
            // mark in front of the output.
            conv = toWide ? std::make_unique<Converter>("UTF-16LE", name)
                          : std::make_unique<Converter>(name, "UTF-16LE");
        }
        if (conv && !conv->ok())
            conv.reset();
        it = cache.emplace(key, std::move(conv)).first;
    }
    if (!it->second)
        return nullptr;
    // The previous user may have stopped in the middle of a shift sequence; without this reset its
    // state would leak into the next text.
    it->second->reset();
    return it->second.get();
}

uint32_t Resolve(uint32_t codePage) {
    return codePage == 0 ? AnsiCodePage() : codePage;
}

// Joins byte pairs, low byte first: AC 20 becomes U+20AC. The casts to unsigned char stop a byte
// of 0x80 or more from being sign-extended over the high half.
void AppendUtf16Le(std::u16string* out, const char* bytes, size_t count) {
    for (size_t i = 0; i + 1 < count; i += 2) {
        out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
}

}  // namespace

uint32_t AnsiCodePage() {
    // Relaxed order is enough, since no other data is published along with this number.
    const uint32_t forced = gAnsiOverride.load(std::memory_order_relaxed);
    if (forced != 0)
        return forced;
    if (const char* env = std::getenv("PELORIN_ANSI_CODEPAGE")) {
        const unsigned long value = std::strtoul(env, nullptr, 10);
        // strtoul gives 0 for text that is no number, which falls through to the default. The
        // range test must come before the cast: where long has 64 bits, 4294968548 would otherwise
        // be cut down to 1252.
        if (value != 0 && value <= 0xFFFFFFFFul && IconvName(static_cast<uint32_t>(value))) {
            return static_cast<uint32_t>(value);
        }
    }
    return kDefaultAnsiCodePage;
}

void SetAnsiCodePage(uint32_t codePage) {
    gAnsiOverride.store(codePage);
}

bool CanConvert(uint32_t codePage) {
    return CachedConverter(Resolve(codePage), true) != nullptr;
}

bool MultiByteToWide(uint32_t codePage, std::string_view text, std::u16string* out) {
    out->clear();
    Converter* conv = CachedConverter(Resolve(codePage), true);
    if (conv == nullptr)
        return false;
    out->reserve(text.size() + 1);
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // iconv moves `in` and `inLeft` past what it has consumed, even when it stops early, so each
    // round resumes where the last one ended.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(conv->get(), &in, &inLeft, &outPtr, &outLeft);
        // Append before looking at the result: what was converted ahead of an error or a full
        // buffer is valid and would be lost.
        AppendUtf16Le(out, buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        // The buffer is full, at most 2048 UTF-16 units; go round again with it emptied.
        if (errno == E2BIG)
            continue;
        // EILSEQ: a byte the code page does not define; EINVAL: a sequence cut off at the end.
        out->push_back(kQuestionMark);
        // Some converters (CP949) consume a whole invalid pair before reporting it.
        if (errno == EINVAL || inLeft == 0)
            break;
        // Step over one bad byte and try again from the next. In page 20127 the bytes 61 80 62
        // give "a?b".
        ++in;
        --inLeft;
        conv->reset();
    }
    // Some converters, such as Vietnamese 1258, hold back a letter in case a combining mark
    // follows; this call without input releases it.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(conv->get(), nullptr, nullptr, &outPtr, &outLeft);
    AppendUtf16Le(out, buffer, sizeof buffer - outLeft);
    return true;
}

bool WideToMultiByte(uint32_t codePage, std::u16string_view text, std::string* out) {
    out->clear();
    Converter* conv = CachedConverter(Resolve(codePage), false);
    if (conv == nullptr)
        return false;
    // The units are written out low byte first, to match the "UTF-16LE" converter whatever the
    // host's byte order.
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    out->reserve(text.size() + 1);
    char buffer[4096];
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    auto flush = [&](bool endState) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // For a page with shift states such as 50220, this writes the escape sequence that leads
        // back to ASCII; for stateless pages it adds nothing.
        if (endState)
            iconv(conv->get(), nullptr, nullptr, &outPtr, &outLeft);
        out->append(buffer, sizeof buffer - outLeft);
    };
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(conv->get(), &in, &inLeft, &outPtr, &outLeft);
        out->append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A character the code page cannot represent (or a lone surrogate): return the
        // converter to its initial shift state, then write the replacement.
        flush(true);
        out->push_back('?');
        // Skip one unit, or both halves of a surrogate pair so that the character gives one "?"
        // and not two: D83D DE00 skips 4 bytes.
        size_t skip = 2;
        if (inLeft >= 4) {
            const unsigned hi =
                static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
            const unsigned lo =
                static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
            if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000)
                skip = 4;
        }
        skip = skip > inLeft ? inLeft : skip;
        in += skip;
        inLeft -= skip;
    }
    // Text in a shifted state must end in the initial state, or whatever is appended later would
    // be misread.
    flush(true);
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        // These defaults stand unless a whole sequence proves valid, so a bad sequence costs one
        // byte at a time: a cut-off E2 82 gives two U+FFFD.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c < 0xF5) {
            // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so
            // they never get here.
            const size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + need <= text.size()) {
                uint32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
                bool good = true;
                for (size_t k = 1; k < need; ++k) {
                    if ((byte(i + k) & 0xC0) != 0x80) {
                        good = false;
                        break;
                    }
                    v = (v << 6) | (byte(i + k) & 0x3F);
                }
                // Rejects overlong forms: E0 80 AF decodes to 0x2F, below the minimum of 0x800 for
                // three bytes.
                const uint32_t minimum = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
                if (good && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
                    cp = v;
                    len = need;
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so into D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // The reverse of the split in Utf8ToUtf16. The extra increment of `i` below consumes
            // the low half, which would otherwise be read again as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        // The value decides the length, one to four bytes: U+20AC takes three, E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform
