#include "shared/message/text_reformatter.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "shared/message/codepages.h"
#include "shared/message/line_splitter.h"

namespace message {
namespace {

// The line of `text` that starts at *pos, without its LF or CR LF; *pos moves past it.
std::string_view TakeLine(std::string_view text, size_t* pos) {
    const size_t start = *pos;
    size_t end = text.find('\n', start);
    *pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// A ">" at this position of a line or later does not start a quote prefix.
constexpr size_t kMaxPrefixStart = 12;
// A line of 1 to this many characters ends its paragraph.
constexpr size_t kShortLine = 20;
// Pixels kept free at the right edge of a control.
constexpr int kControlMargin = 8;

bool IsBreakChar(char c) {
    return c != '\0' && kBreakCharacters.find(c) != std::string_view::npos;
}

bool IsListChar(char c) {
    return c != '\0' && kListCharacters.find(c) != std::string_view::npos;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// Marks the bytes of `text` that continue a multi-byte character of the code page, so that no
// cut falls inside a character and no such byte counts as a break character or a blank.
// Empty for single-byte code pages.
std::vector<bool> ContinuationBytes(uint32_t codePage, std::string_view text) {
    if (codePage == 0) {
        codePage = platform::AnsiCodePage();
    }
    std::vector<bool> cont;
    const size_t n = text.size();
    if (codePage == 65001) {
        cont.assign(n, false);
        for (size_t i = 0; i < n; ++i) {
            cont[i] = (Byte(text[i]) & 0xC0) == 0x80;
        }
        return cont;
    }
    // Length of the character starting with a byte: 1, 2 or 3.
    auto charLength = [codePage](unsigned char b) -> size_t {
        switch (codePage) {
            case 932:  // Shift-JIS
                return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
            case 936:  // GBK
            case 949:  // Unified Hangul
            case 950:  // Big5
                return (b >= 0x81 && b <= 0xFE) ? 2 : 1;
            case 51949:  // EUC-KR
                return (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
            case 51932:  // EUC-JP
                if (b == 0x8F) {
                    return 3;
                }
                return (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1;
            default:
                return 0;
        }
    };
    if (charLength('A') == 0) {
        return cont;
    }
    cont.assign(n, false);
    for (size_t i = 0; i < n;) {
        const size_t len = charLength(Byte(text[i]));
        for (size_t k = 1; k < len && i + k < n; ++k) {
            cont[i + k] = true;
        }
        i += len;
    }
    return cont;
}

// A line of flowed text that would be read as stuffed or quoted, or that mail transport would
// change ("From " at the start of a line), gets a space in front.
bool NeedsStuffing(std::string_view line) {
    return !line.empty() &&
           (line.front() == ' ' || line.front() == '>' || line.substr(0, 5) == "From ");
}

class Reformatter {
  public:
    Reformatter(const TextMeasurer* control, uint32_t codePage, int width,
                std::string_view quoteMark, const ReformatOptions& options, std::string* result)
        : control_(control),
          codePage_(codePage),
          width_(width),
          quote_(quoteMark),
          options_(options),
          result_(result) {
        if (control_ != nullptr) {
            int client = control_->ClientWidth();
            if (client <= kControlMargin) {
                client = control_->MainViewClientWidth();
            }
            limit_ = client - kControlMargin;
        }
    }

    void Run(std::string_view text) {
        result_->reserve(text.size() + text.size() / 8 + 16);
        if (options_.input != TextFormat::kFixed) {
            RunFlowed(text, options_.input == TextFormat::kFlowedDelSp);
            return;
        }
        LineSplitter splitter;
        splitter.Split(text, /*noUnfold=*/true);
        size_t previousLength = 0;
        while (splitter.Next()) {
            const std::string& line = splitter.Current();
            Line(line, previousLength);
            previousLength = line.size();
        }
        WriteOut();
    }

  private:
    // RFC 3676: a line is quoted as deep as its leading ">" marks; one space after them (or at
    // the start of an unquoted line) is stuffing; a line ending in a space is soft and joins
    // the next one of the same depth (without that space when `delSp`), except the signature
    // separator "-- ". A paragraph ends at a hard line or where the depth changes.
    void RunFlowed(std::string_view text, bool delSp) {
        keepLeadingSpaces_ = true;
        size_t depth = 0;
        bool open = false;
        size_t pos = 0;
        while (pos < text.size()) {
            std::string_view line = TakeLine(text, &pos);
            size_t marks = 0;
            while (marks < line.size() && line[marks] == '>') {
                ++marks;
            }
            std::string_view content = line.substr(marks);
            if (!content.empty() && content.front() == ' ') {
                content.remove_prefix(1);
            }
            const bool signature = content == "-- ";
            const bool soft = !signature && !content.empty() && content.back() == ' ';
            if (soft && delSp) {
                content.remove_suffix(1);
            }
            // A signature separator stands alone, also after a soft line.
            if (open && (marks != depth || signature)) {
                FlushFlowed(depth);
                open = false;
            }
            if (!open) {
                paragraph_.clear();
                depth = marks;
                open = true;
            }
            paragraph_.append(content);
            if (!soft) {
                FlushFlowed(depth);
                open = false;
            }
        }
        if (open) {
            FlushFlowed(depth);
        }
    }

    void FlushFlowed(size_t depth) {
        // A paragraph cut short by a change of depth, a signature or the end of the text still
        // has the space of its soft break: it is not text.
        while (!paragraph_.empty() && paragraph_.back() == ' ') {
            paragraph_.pop_back();
        }
        if (paragraph_.empty()) {
            result_->push_back('\n');  // a quoted empty line, like a plain one, has no prefix
        } else {
            Wrap(paragraph_, depth > 0, std::string(depth, '>'));
        }
        paragraph_.clear();
    }

    void Line(std::string_view line, size_t previousLength) {
        // The quote prefix: anything before a ">" near the start, and the run of ">" (spaces
        // between them dropped).
        bool hasPrefix = false;
        std::string prefix;
        std::string_view text = line;
        const size_t gt = line.substr(0, kMaxPrefixStart).find('>');
        if (gt != std::string_view::npos) {
            hasPrefix = true;
            prefix.assign(line.substr(0, gt));
            size_t i = gt;
            while (i < line.size()) {
                if (line[i] == '>') {
                    prefix.push_back('>');
                    ++i;
                } else if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '>') {
                    ++i;
                } else {
                    break;
                }
            }
            while (i < line.size() && Byte(line[i]) >= 1 && Byte(line[i]) <= 32) {
                ++i;
            }
            text = line.substr(i);
        }

        if (previousLength >= 1 && previousLength <= kShortLine) {
            WriteOut();
        } else if (hasParagraph_ && paragraph_.size() > 2) {
            const size_t n = paragraph_.size();
            if (paragraph_[n - 1] == paragraph_[n - 2] && paragraph_[n - 2] == paragraph_[n - 3]) {
                WriteOut();
            }
        }

        if (text.empty()) {
            WriteOut();
            result_->push_back('\n');
            return;
        }

        const size_t lead = text.find_first_not_of(' ');
        const std::string_view body =
            lead == std::string_view::npos ? text.substr(text.size()) : text.substr(lead);
        if (!body.empty() &&
            (IsDigit(body[0]) || IsListChar(body[0]) ||
             (body[0] != '>' && body.size() >= 3 && body[0] == body[1] && body[1] == body[2]))) {
            WriteOut();
        }

        if (hasParagraph_ && paragraphHasPrefix_ == hasPrefix &&
            (!hasPrefix || paragraphPrefix_ == prefix)) {
            if (paragraph_.empty() || paragraph_.back() != '\n') {
                paragraph_.push_back(' ');
            }
            paragraph_.append(text);
        } else {
            WriteOut();
            hasParagraph_ = true;
            paragraphHasPrefix_ = hasPrefix;
            paragraphPrefix_ = std::move(prefix);
            paragraph_.assign(text);
        }
    }

    void WriteOut() {
        if (!hasParagraph_) {
            return;
        }
        Wrap(paragraph_, paragraphHasPrefix_, paragraphPrefix_);
        hasParagraph_ = false;
        paragraphHasPrefix_ = false;
        paragraphPrefix_.clear();
        paragraph_.clear();
    }

    // Wraps one paragraph. The cut of each output line is where stepping back from the end of
    // "lead-in + rest of the paragraph" first gives a line that fits. Each step (over break
    // characters, then one word, then blanks) only looks at the bytes it passes, so the steps
    // from the paragraph's end visit the same positions whatever has been written already,
    // as long as they stay inside the unwritten rest; one backward pass lists them all and
    // each line picks the largest one that fits, instead of stepping back from the end again
    // for every line.
    void Wrap(std::string_view text, bool hasPrefix, std::string_view prefix) {
        const bool quoting = !quote_.empty() && !(text.empty() || text == " ");
        const bool flowed = options_.flowedOutput;
        // Quote marks alone give a flowed quote depth; initials do not.
        const bool depthQuote = hasPrefix && prefix.find_first_not_of('>') == std::string::npos;
        const bool softBreaks = flowed && (hasPrefix ? depthQuote : !quoting);
        if (flowed && !hasPrefix && !quoting && (text == "--" || text == "-- ")) {
            result_->append("-- \n");  // the signature separator keeps its space
            return;
        }
        std::string lead;
        if (flowed && depthQuote) {
            lead.append(prefix);
            if (quoting) {
                lead.push_back('>');
            }
            lead.push_back(' ');
        } else if (hasPrefix) {
            lead.push_back(' ');
            lead.append(prefix);
            if (quoting) {
                lead.push_back('>');
            }
            lead.push_back(' ');
        } else if (quoting) {
            lead.push_back(' ');
            lead.append(quote_);
            lead.push_back(' ');
        }

        cont_ = ContinuationBytes(codePage_, text);
        const size_t n = text.size();
        std::vector<size_t> stops = StepPositions(text);  // ascending, last is n

        size_t rest = 0;
        if (!hasPrefix && !keepLeadingSpaces_) {
            while (rest < n && text[rest] == ' ') {
                ++rest;
            }
        }
        size_t stop = 0;  // index into `stops`: first position above `rest`
        while (rest < n) {
            while (stops[stop] <= rest) {
                ++stop;
            }
            const size_t cut = control_ != nullptr ? ControlCut(text, lead, rest, stops, stop)
                                                   : CharacterCut(lead, rest, stops, stop, n);
            const size_t lineStart = result_->size();
            result_->append(lead);
            result_->append(text.substr(rest, cut - rest));
            rest = cut;
            while (rest < n && text[rest] == ' ') {
                ++rest;
            }
            if (!flowed) {
                result_->append(" \n");
                continue;
            }
            const std::string_view written = std::string_view(*result_).substr(lineStart);
            if (!(depthQuote && !lead.empty()) && NeedsStuffing(written)) {
                result_->insert(lineStart, 1, ' ');
            }
            result_->append(softBreaks && rest < n ? " \n" : "\n");
        }
    }

    bool IsBreakAt(std::string_view text, size_t i) const {
        return !IsContinuation(i) && IsBreakChar(text[i]);
    }
    bool IsBlankAt(std::string_view text, size_t i) const {
        return !IsContinuation(i) && Byte(text[i]) <= 32;
    }
    bool IsContinuation(size_t i) const { return i < cont_.size() && cont_[i]; }

    // Every position one step back from the end reaches, in ascending order, ending with n.
    std::vector<size_t> StepPositions(std::string_view text) const {
        std::vector<size_t> stops;
        size_t cut = text.size();
        stops.push_back(cut);
        while (cut > 0) {
            while (cut > 0 && IsBreakAt(text, cut - 1)) {
                --cut;
            }
            while (cut > 0 && !IsBreakAt(text, cut - 1)) {
                --cut;
            }
            while (cut > 0 && IsBlankAt(text, cut - 1)) {
                --cut;
            }
            stops.push_back(cut);
        }
        return std::vector<size_t>(stops.rbegin(), stops.rend());
    }

    // A cut inside a multi-byte character moves back to its start, or forward past it when
    // that would leave no text on the line.
    size_t AlignCut(size_t cut, size_t rest, size_t n) const {
        if (cont_.empty()) {
            return cut;
        }
        size_t back = cut;
        while (back > rest && back < n && cont_[back]) {
            --back;
        }
        if (back > rest) {
            return back;
        }
        while (cut < n && cont_[cut]) {
            ++cut;
        }
        return cut;
    }

    size_t CharacterCut(std::string_view lead, size_t rest, const std::vector<size_t>& stops,
                        size_t first, size_t n) const {
        const size_t room =
            width_ > static_cast<int>(lead.size()) ? static_cast<size_t>(width_) - lead.size() : 0;
        // Largest step position with at most `room` characters after the lead-in.
        if (stops[first] - rest <= room) {
            size_t lo = first;
            size_t hi = stops.size() - 1;
            while (lo < hi) {
                const size_t mid = lo + (hi - lo + 1) / 2;
                if (stops[mid] - rest <= room) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            return stops[lo];
        }
        // The first word does not fit: cut it by characters, at least one.
        return AlignCut(std::min(n, rest + (room > 0 ? room : 1)), rest, n);
    }

    bool Fits(std::string_view text, std::string_view lead, size_t rest, size_t cut) {
        line_.assign(lead);
        line_.append(text.substr(rest, cut - rest));
        return control_->TextWidth(ToWide(line_, codePage_)) < limit_;
    }

    // Largest index in [lo, hi] whose position fits, given that `lo` fits: gallops up from
    // `lo` so that the lines measured stay close to the length of the result.
    template <typename PositionAt>
    size_t LargestFitting(size_t lo, size_t hi, PositionAt positionAt, std::string_view text,
                          std::string_view lead, size_t rest) {
        size_t step = 1;
        while (lo < hi) {
            const size_t probe = hi - lo > step ? lo + step : hi;
            if (Fits(text, lead, rest, positionAt(probe))) {
                lo = probe;
                step *= 2;
            } else {
                hi = probe - 1;
                break;
            }
        }
        while (lo < hi) {
            const size_t mid = lo + (hi - lo + 1) / 2;
            if (Fits(text, lead, rest, positionAt(mid))) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }

    size_t ControlCut(std::string_view text, std::string_view lead, size_t rest,
                      const std::vector<size_t>& stops, size_t first) {
        const size_t n = text.size();
        auto charStart = [this](size_t cut) {
            while (IsContinuation(cut)) {
                --cut;
            }
            return cut;
        };
        // Whether the first word fits is found by galloping through it from its first
        // character, so a word far wider than the control is never measured whole.
        const size_t one = AlignCut(rest + 1, rest, n);
        const size_t wordEnd = stops[first];
        if (!Fits(text, lead, rest, one)) {
            return one;  // not even one character fits: it goes on a line of its own
        }
        size_t best = one;
        if (one < wordEnd) {
            best = charStart(LargestFitting(one, wordEnd, charStart, text, lead, rest));
        }
        if (best < wordEnd) {
            return best;  // the longest start of the word that fits
        }
        const size_t last = stops.size() - 1;
        const size_t fitting = LargestFitting(
            first, last, [&](size_t i) { return stops[i]; }, text, lead, rest);
        return stops[fitting];
    }

    const TextMeasurer* control_;
    uint32_t codePage_;
    int width_;
    std::string_view quote_;
    ReformatOptions options_;
    bool keepLeadingSpaces_ = false;  // flowed input keeps the indentation of its lines
    int limit_ = 0;
    std::string* result_;

    bool hasParagraph_ = false;
    bool paragraphHasPrefix_ = false;
    std::string paragraphPrefix_;
    std::string paragraph_;

    std::vector<bool> cont_;  // of the paragraph being wrapped
    std::string line_;        // scratch line for measuring
};

}  // namespace

TextReformatter::TextReformatter(const TextMeasurer* control, uint32_t codePage,
                                 std::string_view text, int width, std::string_view quoteMark,
                                 const ReformatOptions& options)
    : input_(text) {
    if (control == nullptr && width <= 0) {
        return;
    }
    Reformatter(control, codePage, width, quoteMark, options, &result_).Run(text);
    reformatted_ = true;
}

std::string FixedLinesAsFlowed(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = TakeLine(text, &pos);
        if (line != "-- ") {
            while (!line.empty() && line.back() == ' ') {
                line.remove_suffix(1);
            }
        }
        // A typed ">" starts a quoted line: it keeps its meaning, only spaces and "From " are
        // stuffed.
        if (!line.empty() && (line.front() == ' ' || line.substr(0, 5) == "From ")) {
            out.push_back(' ');
        }
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

}  // namespace message
