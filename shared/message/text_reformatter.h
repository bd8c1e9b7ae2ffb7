// Rebuilds paragraphs of hard-wrapped article text, keeping quote levels apart, and wraps them
// again to a number of characters or to the width of a text control; optionally quotes every
// line for a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace message {

// A line starting with one of these (or with a digit) starts a new paragraph.
inline constexpr std::string_view kListCharacters = "-=*@#$%^&+|~";
// A line may be broken after any of these.
inline constexpr std::string_view kBreakCharacters = " ,./~\\;:!?*+-=_|";

// Width of articles sent from the outbox when the ReformatOutWidth setting is 0.
inline constexpr int kDefaultOutWidth = 75;

// How a text control shows text: its client width and the width of one line of text in its
// font, in pixels. The UI supplies one per control; tests use fixed character widths.
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    // Client width of the control.
    virtual int ClientWidth() const = 0;
    // Client width of the reader's current main view, used while the control is 8 pixels wide
    // or less (not laid out yet). 0 when there is none.
    virtual int MainViewClientWidth() const { return 0; }
    // Width of `text` on one line. Appending text never makes it smaller.
    virtual int TextWidth(std::u16string_view text) const = 0;
};

// How the lines of a text were written. Fixed text (the default) is hard-wrapped and its
// paragraphs are guessed; flowed text (RFC 3676, "format=flowed") says itself which line breaks
// are soft (a space before the break; with delsp=yes that space is not part of the text), how
// deep each line is quoted (its leading ">" marks) and which lines are space-stuffed.
enum class TextFormat { kFixed, kFlowed, kFlowedDelSp };

// Options of one reformatting.
struct ReformatOptions {
    // Format of the input text. Flowed input is reflowed by its own rules: its paragraphs and
    // quote depths are taken as written, nothing is guessed, and its fixed lines are kept as
    // they are (with their leading spaces) when they fit.
    TextFormat input = TextFormat::kFixed;
    // Writes the result as flowed text for sending: soft breaks inside a paragraph end in a
    // space, the last line of a paragraph does not, quoted paragraphs start with their ">"
    // marks and a space, lines starting with a space, ">" or "From " are space-stuffed and a
    // signature separator stays "-- ". Paragraphs quoted with initials ("JR>") keep the lead-in
    // of fixed text and get hard breaks only (a flowed reader would join them with their marks).
    bool flowedOutput = false;
};

// One reformatting of one 8-bit text, run by the constructor. Character mode wraps to `width`
// characters (bytes; a multi-byte character of the code page is never split); control mode
// wraps to the measurer's width less 8 pixels. Output lines end in " \n" (a space, then LF);
// empty lines are "\n". Not thread-safe.
class TextReformatter {
  public:
    // `control`: the measurer for control mode, or null for character mode (borrowed; used
    // only during construction). `codePage`: code page of `text` (0 = device ANSI), used to
    // measure it and to keep multi-byte characters whole. `text`: borrowed; must outlive
    // the object when nothing is reformatted. `width`: characters in character mode; ignored
    // with a control. `quoteMark`: empty for none, or the mark that starts every quoted line
    // (initials followed by ">", or ">" alone). Nothing is reformatted without a control and
    // with a width of 0 or less.
    TextReformatter(const TextMeasurer* control, uint32_t codePage, std::string_view text,
                    int width, std::string_view quoteMark, const ReformatOptions& options = {});
    TextReformatter(const TextReformatter&) = delete;
    TextReformatter& operator=(const TextReformatter&) = delete;

    // The reformatted text, or the input text unchanged when nothing was reformatted. Valid
    // while this object (and, when not reformatted, the input) lives.
    std::string_view Result() const { return reformatted_ ? std::string_view(result_) : input_; }
    bool Reformatted() const { return reformatted_; }

  private:
    std::string_view input_;
    std::string result_;
    bool reformatted_ = false;
};

}  // namespace message

namespace message {

// Flowed text for sending, written without any reformatting (the user's lines are all hard
// breaks): trailing spaces are removed from every line but a signature separator "-- ", and
// lines starting with a space, ">" or "From " are space-stuffed. LF line ends.
std::string FixedLinesAsFlowed(std::string_view text);

}  // namespace message
