// TextReformatter on arbitrary text in both modes, read as fixed or flowed text and written as
// fixed or flowed text. The first four bytes choose the mode and formats, the width, the quote
// mark and the code page; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/message/text_reformatter.h"

namespace {

class Control : public message::TextMeasurer {
  public:
    explicit Control(int clientWidth) : client_(clientWidth) {}
    int ClientWidth() const override { return client_; }
    int MainViewClientWidth() const override { return 120; }
    int TextWidth(std::u16string_view text) const override {
        int width = 0;
        for (const char16_t c : text) {
            width += (c < 128) ? 6 : 9;
        }
        return width;
    }

  private:
    int client_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    static const uint32_t kCodePages[] = {1252, 65001, 932, 936, 949, 950, 51932, 51949, 20866, 0};
    static const char* const kQuotes[] = {"", ">", "AB>", "X>>"};
    const bool control = (data[0] & 1) != 0;
    const int width = data[1] % 100;
    const std::string_view quote = kQuotes[data[2] % 4];
    const uint32_t codePage = kCodePages[data[3] % 10];
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    // Bits 1 and 2 of the first byte: fixed, flowed or flowed with delsp input; bit 3: flowed
    // output.
    static const message::TextFormat kFormats[] = {
        message::TextFormat::kFixed, message::TextFormat::kFlowed,
        message::TextFormat::kFlowedDelSp, message::TextFormat::kFixed};
    message::ReformatOptions options;
    options.input = kFormats[(data[0] >> 1) & 3];
    options.flowedOutput = (data[0] & 8) != 0;

    const Control measurer(width * 3);
    const message::TextReformatter reformatter(control ? &measurer : nullptr, codePage, text, width,
                                               quote, options);
    const std::string_view out = reformatter.Result();
    if (reformatter.Reformatted() && !options.flowedOutput) {
        // Every line ends in a space before its line feed, or is empty.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\n' && i > 0 && out[i - 1] != ' ' && out[i - 1] != '\n') {
                std::abort();
            }
        }
        if (!out.empty() && out.back() != '\n') {
            std::abort();
        }
    }
    return 0;
}
