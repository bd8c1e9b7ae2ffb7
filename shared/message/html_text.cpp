#include "shared/message/html_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "shared/message/ascii.h"

namespace message {
namespace {

// ---- ReplaceAll ---------------------------------------------------------------------------

// Knuth-Morris-Pratt search for all non-overlapping occurrences, left to right; linear in the
// text whatever the pattern.
class PatternSearch {
  public:
    explicit PatternSearch(std::string_view pattern) : pattern_(pattern), fail_(pattern.size()) {
        size_t k = 0;
        for (size_t i = 1; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k]) {
                k = fail_[k - 1];
            }
            if (pattern[i] == pattern[k]) {
                ++k;
            }
            fail_[i] = k;
        }
    }

    // Start of the first occurrence at or after `from`, or npos.
    size_t Find(std::string_view text, size_t from) const {
        const size_t m = pattern_.size();
        size_t k = 0;
        for (size_t i = from; i < text.size(); ++i) {
            while (k > 0 && text[i] != pattern_[k]) {
                k = fail_[k - 1];
            }
            if (text[i] == pattern_[k]) {
                ++k;
            }
            if (k == m) {
                return i + 1 - m;
            }
        }
        return std::string_view::npos;
    }

  private:
    std::string_view pattern_;
    std::vector<size_t> fail_;
};

std::string ReplaceOnePass(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
    const PatternSearch search(pattern);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = search.Find(text, pos);
        if (hit == std::string_view::npos) {
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + pattern.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Polynomial hashes modulo 2^61 - 1 of every prefix of a growing and shrinking text, to tell
// in constant time whether the text ends with the pattern.
class SuffixHasher {
  public:
    explicit SuffixHasher(std::string_view pattern) {
        uint64_t h = 0;
        power_ = 1;
        for (const char c : pattern) {
            h = Add(MulMod(h, kBase), Byte(c));
            power_ = MulMod(power_, kBase);
        }
        patternHash_ = h;
        prefix_.push_back(0);
    }

    void Push(char c) { prefix_.push_back(Add(MulMod(prefix_.back(), kBase), Byte(c))); }
    void Pop(size_t n) { prefix_.resize(prefix_.size() - n); }

    // Whether the hash of the last `m` bytes equals the pattern's (m = pattern length).
    bool SuffixMatches(size_t m) const {
        const size_t n = prefix_.size() - 1;
        const uint64_t h = Sub(prefix_[n], MulMod(prefix_[n - m], power_));
        return h == patternHash_;
    }

    void Reserve(size_t n) { prefix_.reserve(n + 1); }

  private:
    __extension__ typedef unsigned __int128 Wide;
    static constexpr uint64_t kMod = (uint64_t{1} << 61) - 1;
    static constexpr uint64_t kBase = 1000003;

    static uint64_t Byte(char c) { return static_cast<unsigned char>(c) + 1; }
    static uint64_t MulMod(uint64_t a, uint64_t b) {
        const Wide p = static_cast<Wide>(a) * b;
        uint64_t r = static_cast<uint64_t>(p & kMod) + static_cast<uint64_t>(p >> 61);
        return r >= kMod ? r - kMod : r;
    }
    static uint64_t Add(uint64_t a, uint64_t b) {
        const uint64_t r = a + b;
        return r >= kMod ? r - kMod : r;
    }
    static uint64_t Sub(uint64_t a, uint64_t b) { return a >= b ? a - b : a + kMod - b; }

    uint64_t patternHash_ = 0;
    uint64_t power_ = 1;
    std::vector<uint64_t> prefix_;
};

// Bytes a cascade whose replacement is at least as long as the pattern may read (the text and
// every inserted replacement) before it is given up. Such a cascade can be far longer than its
// text even when it ends: "ab" -> "ba" takes quadratically many steps, and "aab" -> "abaa" on
// "aaa" and k times "b" ends only after about 2^(k+1) replacements with a result as long, so
// no limit follows every cascade that ends. This one follows any a real article makes (and
// every one the fuzz target compares) to its end; an endless cascade is normally recognised
// long before it (EndlessCascadeWatch), the limit is only the last resort.
uint64_t CascadeWorkLimit(size_t textSize, size_t replacementSize) {
    return (uint64_t{2} << 20) + 16 * (static_cast<uint64_t>(textSize) + replacementSize);
}

// Recognises a cascade without end, without ever taking a cascade that ends for one.
//
// The cascade below keeps `out` (read, free of occurrences) and a stack of unread
// replacements. What it does next depends only on the top of both: it reads the top unread
// byte, and whether `out` then ends with the pattern depends only on the last m bytes. So if,
// from the moment t1 a replacement W is inserted, the run never takes `out` below a height
// `lowest` and never finishes reading W, it depends only on the bytes of `out` from
// lowest - (m - 1) up (W is all there is to read). If at a later moment t2, when a replacement
// is inserted with W still unread, `out` is `shift` >= 0 bytes longer and those same bytes stand
// there again, shifted up by `shift` (the m - 1 bytes below lowest + shift equal the m - 1
// below lowest, and the bytes above it equal what `out` held above `lowest` at t1), the run
// from t2 repeats the run from t1 with everything shifted, ends in the same situation again,
// and so on without end: the cascade is endless. Nothing is guessed, so a cascade that ends is
// never stopped by this.
//
// The watched replacement is chosen as in Brent's cycle search: the 1st, 2nd, 4th, 8th, ...
// inserted one (or the next one when the watched one has been read), so repetitions of ever
// longer periods are met. Only the last m - 1 + r bytes of `out` at t1 are kept, which bounds
// the comparison at each insertion by about the length of the replacement read for it; an
// endless cascade whose repetition reaches deeper, or that never repeats this way, is left
// to the work limit.
class EndlessCascadeWatch {
  public:
    EndlessCascadeWatch(size_t patternSize, size_t replacementSize)
        : m_(patternSize), keep_(patternSize - 1 + replacementSize) {}

    // After an occurrence was taken off `out`, which is now `height` bytes long.
    void Lowered(size_t height) {
        if (height < lowest_) {
            lowest_ = height;
        }
    }

    // After a replacement was read to its end and `unread` replacements remain.
    void Finished(size_t unread) {
        if (unread <= depth_) {
            watching_ = false;
        }
    }

    // After a replacement was inserted on top of `unread` - 1 others, `out` being as it is now.
    // True when the cascade is shown to be endless.
    bool Inserted(const std::string& out, size_t unread) {
        const size_t height = out.size();
        if (watching_ && height >= height_ && lowest_ + 1 >= m_ &&
            height_ - lowest_ <= snapshot_.size()) {
            const size_t shift = height - height_;
            const size_t above = height_ - lowest_;
            const size_t below = m_ - 1;
            if (std::memcmp(snapshot_.data() + snapshot_.size() - above,
                            out.data() + lowest_ + shift, above) == 0 &&
                std::memcmp(out.data() + lowest_ - below, out.data() + lowest_ + shift - below,
                            below) == 0) {
                return true;
            }
        }
        ++inserted_;
        if (!watching_ || inserted_ >= nextWatch_) {
            if (inserted_ >= nextWatch_) {
                nextWatch_ *= 2;
            }
            watching_ = true;
            depth_ = unread - 1;
            height_ = height;
            lowest_ = height;
            const size_t keep = std::min(height, keep_);
            snapshot_.assign(out, height - keep, keep);
        }
        return false;
    }

  private:
    size_t m_;
    size_t keep_;
    uint64_t inserted_ = 0;
    uint64_t nextWatch_ = 1;
    bool watching_ = false;
    size_t depth_ = 0;      // place of the watched replacement on the stack of unread ones
    size_t height_ = 0;     // length of `out` when it was inserted
    size_t lowest_ = 0;     // least length of `out` since
    std::string snapshot_;  // the end of `out` when it was inserted
};

// The restart-from-the-beginning rule computed in one pass. The text is read byte by byte into
// `out`, which never contains an occurrence. The leftmost occurrence of the whole text is the
// one that ends first (all occurrences have the same length), so it shows as `out` ending with
// the pattern. Replacing it leaves `out` minus the pattern (still free of occurrences) followed
// by the replacement and the unread text; the replacement is therefore read next, and only an
// occurrence that overlaps it can be new. That is all the restart from the beginning could
// find.
std::string ReplaceCascading(std::string_view text, std::string_view pattern,
                             std::string_view replacement) {
    const size_t m = pattern.size();
    const size_t r = replacement.size();
    // A replacement shorter than the pattern shrinks the text with every step, so the cascade
    // ends after reading at most text * m / (m - r) bytes. One as long as the pattern keeps
    // the length, and the cascade still ends: each step changes the text first where
    // replacement and pattern first differ, always in the same direction, so the text only
    // moves one way in lexicographic order among the finitely many of its length; but it can
    // take quadratically many steps ("ab" -> "ba"). A longer one may keep producing new
    // occurrences forever ("ab" -> "bbaa" on "aab"). Both are held to the work limit; an
    // endless one is normally recognised much earlier. Either way the cascade stops there and
    // the unread text is replaced in one pass.
    const bool limited = r >= m;
    const bool mayBeEndless = r > m;
    const uint64_t limit = CascadeWorkLimit(text.size(), r);
    uint64_t work = 0;
    EndlessCascadeWatch watch(m, r);

    std::string out;
    out.reserve(text.size());
    SuffixHasher hasher(pattern);
    hasher.Reserve(text.size());
    size_t textPos = 0;
    // Unread replacements, innermost last: the read position inside each.
    std::vector<size_t> pending;
    // Stops the cascade: what is left to read is replaced in one pass.
    const auto stop = [&]() {
        std::string rest;
        while (!pending.empty()) {
            rest.append(replacement.substr(pending.back()));
            pending.pop_back();
        }
        rest.append(text.substr(textPos));
        out.append(ReplaceOnePass(rest, pattern, replacement));
        return std::move(out);
    };
    for (;;) {
        char c;
        if (!pending.empty()) {
            c = replacement[pending.back()];
            if (++pending.back() == r) {
                pending.pop_back();
                if (mayBeEndless) {
                    watch.Finished(pending.size());
                }
            }
        } else if (textPos < text.size()) {
            c = text[textPos++];
        } else {
            break;
        }
        out.push_back(c);
        hasher.Push(c);
        if (out.size() >= m && c == pattern[m - 1] && hasher.SuffixMatches(m) &&
            std::memcmp(out.data() + out.size() - m, pattern.data(), m) == 0) {
            out.resize(out.size() - m);
            hasher.Pop(m);
            if (r > 0) {
                pending.push_back(0);
                if (mayBeEndless) {
                    watch.Lowered(out.size());
                    if (watch.Inserted(out, pending.size())) {
                        return stop();
                    }
                }
            }
        }
        if (limited && ++work > limit) {
            return stop();
        }
    }
    return out;
}

// ---- HtmlToText ---------------------------------------------------------------------------

// Replaces each tag that starts with `start` (through the next ">") by `replacement`. A start
// without a later ">" ends the search.
std::string ReplaceTagsStarting(std::string_view text, std::string_view start,
                                std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find(start, pos);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = text.find('>', open + start.size());
        if (close == std::string_view::npos) {
            break;
        }
        out.append(text.substr(pos, open - pos));
        out.append(replacement);
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// Longest text of a numeric reference ("&#" ... ";") that is read.
constexpr size_t kMaxReferenceText = 255;

// Low eight bits of a decimal number, or of a hexadecimal one after "x"/"X"; -1 when the text
// is not such a number.
int ReferenceByte(std::string_view digits) {
    unsigned value = 0;
    if (digits[0] == 'x' || digits[0] == 'X') {
        if (digits.size() < 2) {
            return -1;
        }
        for (size_t i = 1; i < digits.size(); ++i) {
            const int v = HexValue(digits[i]);
            if (v < 0) {
                return -1;
            }
            value = (value * 16 + static_cast<unsigned>(v)) & 0xFF;
        }
        return static_cast<int>(value);
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
    }
    return static_cast<int>(value);
}

std::string ResolveNumericReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        const size_t amp = text.find("&#", pos);
        if (amp == std::string_view::npos) {
            break;
        }
        // The text has at least one character, so the ";" is looked for one past the "&#".
        const size_t digitsStart = amp + 2;
        const size_t window = std::min(text.size(), digitsStart + kMaxReferenceText + 1);
        size_t semi = std::string_view::npos;
        for (size_t i = digitsStart + 1; i < window; ++i) {
            if (text[i] == ';') {
                semi = i;
                break;
            }
        }
        if (semi == std::string_view::npos) {
            // No ";" (or one too far away to be a reference): left as it is.
            out.append(text.substr(pos, digitsStart - pos));
            pos = digitsStart;
            continue;
        }
        out.append(text.substr(pos, amp - pos));
        const int byte = ReferenceByte(text.substr(digitsStart, semi - digitsStart));
        if (byte < 0) {
            out.push_back('&');
        } else {
            // A zero byte would end the text for every reader of zero-terminated strings.
            out.push_back(byte == 0 ? '?' : static_cast<char>(byte));
        }
        pos = semi + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// ---- BlockOnlineImages --------------------------------------------------------------------

// Whether `text` at `pos` starts with `word` (lower case), ignoring ASCII letter case.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(text[pos + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// First position at or after `from` (and before `end`) where `word` starts, ignoring case.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from, size_t end) {
    if (end > text.size()) {
        end = text.size();
    }
    const char first = word[0];
    const char firstUpper = static_cast<char>(first - 'a' + 'A');
    for (size_t i = from; i + word.size() <= end; ++i) {
        const char c = text[i];
        if ((c == first || c == firstUpper) && StartsWithNoCase(text, i, word)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Length of "http://" or "https://" at `pos`, 0 when neither starts there.
size_t OnlineSchemeAt(std::string_view text, size_t pos) {
    if (StartsWithNoCase(text, pos, "http://")) {
        return 7;
    }
    if (StartsWithNoCase(text, pos, "https://")) {
        return 8;
    }
    return 0;
}

// Next http or https URL at or after `from` and before `end`, or npos. Finds "http" first:
// both schemes start with it.
size_t FindOnlineUrl(std::string_view text, size_t from, size_t end) {
    for (;;) {
        const size_t at = FindNoCase(text, "http", from, end);
        if (at == std::string_view::npos) {
            return at;
        }
        const size_t scheme = OnlineSchemeAt(text, at);
        if (scheme > 0 && at + scheme <= end) {
            return at;
        }
        from = at + 1;
    }
}

bool IsImageUrlEnd(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '<' ||
           c == '>';
}

bool IsSpaceOrBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every http(s) URL inside an <img ...> tag becomes "#".
std::string BlockImageSources(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    size_t copied = 0;
    size_t pos = 0;
    for (;;) {
        const size_t tag = FindNoCase(html, "<img", pos, html.size());
        if (tag == std::string_view::npos) {
            break;
        }
        const size_t close = html.find('>', tag + 4);
        if (close == std::string_view::npos) {
            break;  // no later tag can be closed either
        }
        size_t scan = tag + 4;
        for (;;) {
            const size_t url = FindOnlineUrl(html, scan, close);
            if (url == std::string_view::npos) {
                break;
            }
            size_t end = url;
            while (end < close && !IsImageUrlEnd(html[end])) {
                ++end;
            }
            out.append(html.substr(copied, url - copied));
            out.push_back('#');
            copied = end;
            scan = end;
        }
        // Any "<img" before `close` belongs to this tag, whose URLs are all done.
        pos = close;
    }
    out.append(html.substr(copied));
    return out;
}

bool IsBackgroundValueEnd(char c) {
    return IsSpaceOrBreak(c) || c == '<' || c == '>';
}

// Progress of a possible online "background" attribute through the text read so far: the
// word, blanks, an optional "=" and blanks, an optional quote, then the scheme.
struct BackgroundState {
    enum Phase : uint8_t { kNone, kWord, kAfterWord, kAfterEquals, kAfterQuote, kScheme };
    Phase phase = kNone;
    uint8_t matched = 0;  // bytes of the word or of the scheme matched so far
    bool https = false;
    size_t start = 0;  // where the word starts in the output
};

// Removes "background" attributes whose value is an http(s) URL, bare or after a quote: from
// the word through the end of the value and one blank after it; an ending "<" or ">" stays.
//
// The text is read into `out` while a small automaton follows the attribute that may be under
// way; its state is kept for every output byte. A removal joins the text before the attribute
// with the text after it, and only there can a new removable attribute appear (a word cut in
// two, or an earlier "background=" that now meets a URL), so after a removal reading simply
// goes on from the state the automaton had where the attribute began. *removed tells whether
// anything was removed.
std::string RemoveOnlineBackgrounds(std::string_view html, bool* removed) {
    static constexpr std::string_view kWord = "background";
    static constexpr std::string_view kHttp = "http://";
    static constexpr std::string_view kHttps = "https://";
    std::string out;
    out.reserve(html.size());
    std::vector<BackgroundState> states;  // states[i]: after reading out[0, i)
    states.reserve(html.size() + 1);
    states.emplace_back();
    *removed = false;

    auto restart = [&out](char lower) {
        BackgroundState s;
        if (lower == kWord[0]) {
            s.phase = BackgroundState::kWord;
            s.matched = 1;
            s.start = out.size();
        }
        return s;
    };
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        const char lower = LowerAscii(c);
        BackgroundState s = states.back();
        bool complete = false;
        switch (s.phase) {
            case BackgroundState::kNone:
                s = restart(lower);
                break;
            case BackgroundState::kWord:
                if (lower == kWord[s.matched]) {
                    if (++s.matched == kWord.size()) {
                        s.phase = BackgroundState::kAfterWord;
                    }
                } else {
                    s = restart(lower);
                }
                break;
            case BackgroundState::kAfterWord:
            case BackgroundState::kAfterEquals:
                if (IsSpaceOrBreak(c)) {
                    break;
                }
                if (c == '=' && s.phase == BackgroundState::kAfterWord) {
                    s.phase = BackgroundState::kAfterEquals;
                    break;
                }
                [[fallthrough]];
            case BackgroundState::kAfterQuote:
                if ((c == '"' || c == '\'') && s.phase != BackgroundState::kAfterQuote) {
                    s.phase = BackgroundState::kAfterQuote;
                } else if (lower == 'h') {
                    s.phase = BackgroundState::kScheme;
                    s.matched = 1;
                    s.https = false;
                } else {
                    s = restart(lower);
                }
                break;
            case BackgroundState::kScheme: {
                if (s.matched == 4 && lower == 's') {
                    s.https = true;
                }
                const std::string_view scheme = s.https ? kHttps : kHttp;
                if (lower == scheme[s.matched]) {
                    complete = ++s.matched == scheme.size();
                } else {
                    s = restart(lower);
                }
                break;
            }
        }
        ++i;
        if (!complete) {
            out.push_back(c);
            states.push_back(s);
            continue;
        }
        // An online value: drop it up to its end, one ending blank with it, and the attribute
        // read so far; then go on from the state before the attribute.
        while (i < html.size() && !IsBackgroundValueEnd(html[i])) {
            ++i;
        }
        if (i < html.size() && IsSpaceOrBreak(html[i])) {
            ++i;
        }
        out.resize(s.start);
        states.resize(s.start + 1);
        *removed = true;
    }
    return out;
}

}  // namespace

// ---- Text helpers -------------------------------------------------------------------------

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
    const std::string_view trimmed = TrimSpaces(text);
    // Without an occurrence there is nothing to replace (and none can appear): only the
    // trimming applies. Most passes of HtmlToText end here, at the speed of a plain search.
    if (pattern.empty() || trimmed.find(pattern) == std::string_view::npos) {
        return std::string(trimmed);
    }
    // One pass is exact when the replacement holds the pattern (each old occurrence is
    // replaced once), and also when no byte of a non-empty replacement occurs in the pattern:
    // then no new occurrence can overlap an inserted replacement.
    const bool selfContaining = replacement.find(pattern) != std::string_view::npos;
    const bool disjoint =
        !replacement.empty() && replacement.find_first_of(pattern) == std::string_view::npos;
    if (selfContaining || disjoint) {
        return ReplaceOnePass(trimmed, pattern, replacement);
    }
    return ReplaceCascading(trimmed, pattern, replacement);
}

bool ReplaceReferences(std::string* html, const std::vector<ReferenceReplacement>& pairs) {
    // The body as pieces: views of the trimmed body that may still be searched, and inserted
    // file names that are never searched again.
    struct Piece {
        std::string_view text;
        bool inserted;
    };
    const std::string source(TrimSpaces(*html));
    std::vector<Piece> pieces{{source, false}};
    std::vector<Piece> next;
    const size_t limit = 2 * source.size() + kMaxReferenceGrowth;
    size_t size = source.size();
    bool replaced = false;
    for (const ReferenceReplacement& pair : pairs) {
        if (pair.reference.empty()) {
            continue;
        }
        const PatternSearch search(pair.reference);
        next.clear();
        for (const Piece& piece : pieces) {
            if (piece.inserted) {
                next.push_back(piece);
                continue;
            }
            size_t from = 0;
            size_t kept = 0;  // start of the part of the piece not yet moved to `next`
            for (;;) {
                const size_t hit = search.Find(piece.text, from);
                if (hit == std::string_view::npos) {
                    break;
                }
                from = hit + pair.reference.size();
                const size_t grown = size - pair.reference.size() + pair.fileName.size();
                if (grown > limit) {
                    continue;  // past the bound: this occurrence stays
                }
                size = grown;
                replaced = true;
                if (hit > kept) {
                    next.push_back({piece.text.substr(kept, hit - kept), false});
                }
                next.push_back({pair.fileName, true});
                kept = from;
            }
            if (kept < piece.text.size()) {
                next.push_back({piece.text.substr(kept), false});
            }
        }
        pieces.swap(next);
    }
    if (!replaced) {
        return false;
    }
    std::string out;
    out.reserve(size);
    for (const Piece& piece : pieces) {
        out.append(piece.text);
    }
    *html = std::move(out);
    return true;
}

std::string HtmlToText(std::string_view html) {
    std::string text(TrimSpaces(html));
    text = ReplaceAll(text, "\n", " ");
    text = ReplaceAll(text, "\r", " ");
    for (const char* br : {"<BR>", "<br>", "<BR />", "<br />"}) {
        text = ReplaceAll(text, br, "\n");
    }
    text = ReplaceAll(text, "<p>", "\n\n");
    text = ReplaceAll(text, "<P>", "\n\n");
    text = ReplaceTagsStarting(text, "<p ", "\n\n");
    text = ReplaceTagsStarting(text, "<P ", "\n\n");
    text = ReplaceTagsStarting(text, "<", "");
    text = std::string(TrimSpaces(text));
    static constexpr std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"},     {"&gt;", ">"},     {"&nbsp;", " "},  {"&copy;", "(c)"},
        {"&laquo;", "\""}, {"&raquo;", "\""}, {"&quot;", "\""}, {"&nbsp;", " "},
        {"&amp;", "&"},    {"&apos;", "'"},   {"\t", " "},      {"  ", " "},
    };
    for (const auto& [entity, replacement] : kEntities) {
        text = ReplaceAll(text, entity, replacement);
    }
    return ResolveNumericReferences(text);
}

void BlockOnlineImages(std::string* html) {
    if (html == nullptr) {
        return;
    }
    bool removed = false;
    *html = RemoveOnlineBackgrounds(BlockImageSources(*html), &removed);
    if (removed) {
        // A removal can join text into a new <img ...> tag; its URLs go as well.
        *html = BlockImageSources(*html);
    }
}

}  // namespace message
