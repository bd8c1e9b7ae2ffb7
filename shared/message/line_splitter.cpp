/*
 * Cuts borrowed 8-bit text into logical lines and squeezes their white space. Cursor::Next() does
 * the cutting, scanning on from its saved position; Split() runs it to the end and stores only
 * offsets and lengths. LineSplitter::Next() then steps through these, copying one entry at a time
 * into line_, raw or through NormalizeLineInto(), so the text must still exist at that point.
 */
#include "shared/message/line_splitter.h"

namespace message {
namespace {

// First CR or LF at or after `from`, or npos.
size_t FindBreak(std::string_view text, size_t from) {
    const char* data = text.data();
    const size_t size = text.size();
    for (size_t i = from; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

void NormalizeLineInto(std::string_view line, std::string* out) {
    out->resize(line.size());
    char* const begin = out->data();
    char* dst = begin;
    // One pass: breaks and tabs read as spaces, a space is dropped when nothing is written yet
    // (leading) or the last byte written is a space (runs collapse to one).
    for (const char raw : line) {
        const char c = (raw == '\r' || raw == '\n' || raw == '\t') ? ' ' : raw;
        if (c == ' ' && (dst == begin || dst[-1] == ' ')) {
            continue;
        }
        *dst++ = c;
    }
    // The pass above leaves at most one trailing space but keeps other control bytes, which go
    // here. Without the unsigned cast, bytes from 128 up could compare as negative and be cut too.
    while (dst != begin && static_cast<unsigned char>(dst[-1]) <= 32) {
        --dst;
    }
    out->resize(static_cast<size_t>(dst - begin));
}

std::string NormalizeLine(std::string_view line) {
    std::string out;
    NormalizeLineInto(line, &out);
    return out;
}

bool LineSplitter::Cursor::Next(size_t* start, size_t* length) {
    if (done_) {
        return false;
    }
    const size_t entryStart = pos_;
    size_t scan = pos_;
    for (;;) {
        const size_t brk = FindBreak(text_, scan);
        // The rest of the text is an entry even when empty: "a\n" gives (0, 1), then (2, 0).
        if (brk == std::string_view::npos) {
            *start = entryStart;
            *length = text_.size() - entryStart;
            pos_ = text_.size();
            done_ = true;
            return true;
        }
        // Measured from the entry's start, not from scan: in "A: b\n c\n" the second pass finds
        // the break at 7 and returns length 7, inner break included.
        const size_t lineLength = brk - entryStart;
        size_t after = brk + 1;
        // CR LF and LF CR are one break, but "\n\n" is two and so encloses an empty line.
        const char pair = text_[brk] == '\r' ? '\n' : '\r';
        if (after < text_.size() && text_[after] == pair) {
            ++after;
        }
        if (lineLength == 0) {
            unfold_ = false;  // the header has ended: body lines are never joined
        } else if (unfold_ && after < text_.size() &&
                   (text_[after] == ' ' || text_[after] == '\t')) {
            scan = after;  // a folded header line continues this entry
            continue;
        }
        *start = entryStart;
        *length = lineLength;
        pos_ = after;
        return true;
    }
}

int LineSplitter::Split(std::string_view text, bool noUnfold) {
    text_ = text;
    entries_.clear();
    current_ = -1;
    line_.clear();
    Cursor cursor(text, noUnfold);
    Entry entry{};
    while (cursor.Next(&entry.start, &entry.length)) {
        entries_.push_back(entry);
    }
    return Count();
}

bool LineSplitter::Next(bool raw) {
    if (current_ + 1 >= Count()) {
        return false;
    }
    ++current_;
    const Entry& entry = entries_[static_cast<size_t>(current_)];
    const std::string_view span = text_.substr(entry.start, entry.length);
    if (raw) {
        line_.assign(span.data(), span.size());
    } else {
        NormalizeLineInto(span, &line_);
    }
    return true;
}

const char* LineSplitter::CurrentStart() const {
    // Before the first Next() this gives the start of the whole text, with a length of 0 from
    // CurrentLength().
    if (current_ < 0) {
        return text_.data();
    }
    return text_.data() + entries_[static_cast<size_t>(current_)].start;
}

size_t LineSplitter::CurrentLength() const {
    if (current_ < 0) {
        return 0;
    }
    return entries_[static_cast<size_t>(current_)].length;
}

}  // namespace message
