// Cuts 8-bit text into logical lines: header lines are unfolded, bodies split per physical line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// Replaces CR, LF and tab by spaces, collapses runs of spaces, removes leading spaces and
// trailing characters of code 32 or below.
std::string NormalizeLine(std::string_view line);
// The same into a buffer the caller reuses (its previous content is replaced).
void NormalizeLineInto(std::string_view line, std::string* out);

// One splitter per text being walked. The text is borrowed: it must stay alive and unchanged
// while the splitter is used. Not thread-safe.
class LineSplitter {
  public:
    // Walks the same logical lines as Split() one at a time, without storing them: used where
    // only a prefix of a text is needed or where many texts are open at once (nested parts).
    // Borrows the text like the splitter.
    class Cursor {
      public:
        Cursor(std::string_view text, bool noUnfold) : text_(text), unfold_(!noUnfold) {}
        // The next logical line as (offset, length) in the text; false after the last one.
        bool Next(size_t* start, size_t* length);
        // Offset of the first byte after the line break of the last line returned.
        size_t Position() const { return pos_; }

      private:
        std::string_view text_;
        size_t pos_ = 0;
        bool unfold_;
        bool done_ = false;
    };

    LineSplitter() = default;

    // Discards any previous split and splits `text`. With `noUnfold` every physical line is an
    // entry of its own; otherwise folded header lines (continued by a space or tab) are one
    // entry, until the first empty line. Returns the number of entries.
    int Split(std::string_view text, bool noUnfold);

    // Makes the next entry current; false when there is none (the current entry then stays
    // on the last one). Without `raw` the copy returned by Current() is normalised.
    bool Next(bool raw = false);

    // The current entry as an owned copy; valid until the next Next() or Split().
    const std::string& Current() const { return line_; }
    // The current entry's first byte inside the split text, and its length there (0 for an
    // empty line). Only valid after a successful Next().
    const char* CurrentStart() const;
    size_t CurrentLength() const;

    int Count() const { return static_cast<int>(entries_.size()); }
    int CurrentIndex() const { return current_; }

  private:
    struct Entry {
        size_t start;
        size_t length;
    };
    std::string_view text_;
    std::vector<Entry> entries_;
    int current_ = -1;
    std::string line_;
};

}  // namespace message
