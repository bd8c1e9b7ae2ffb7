/*
 * Drives a Progress through whole task sequences and checks its flags, its text and the calls that
 * reach a RecordingView, which stores each call as a short string in order of arrival. Tests
 * without a view also run the null-view branches. Each test builds its own objects, so none
 * depends on state left by another.
 */
#include "shared/progress/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using progress::kOwnerBackground;
using progress::kOwnerInterface;

// Records what the bar was told.
class RecordingView : public progress::ProgressView {
  public:
    void ShowBar(bool shown) override { calls.push_back(shown ? "show" : "hide"); }
    void SetRange(int32_t low, int32_t high) override {
        calls.push_back("range " + std::to_string(low) + "-" + std::to_string(high));
    }
    void SetPosition(int32_t position) override {
        calls.push_back("pos " + std::to_string(position));
    }
    void SetText(const std::u16string& text) override {
        // Narrows each char16_t to char, which is enough for the ASCII texts used here. An empty
        // text is recorded as "text " with its trailing space.
        calls.push_back("text " + std::string(text.begin(), text.end()));
    }
    void SetIcon(int32_t bitmap) override { calls.push_back("icon " + std::to_string(bitmap)); }
    void Released() override { calls.push_back("released"); }
    std::vector<std::string> calls;
};

TEST(Progress, ATaskRunsBeginToEnd) {
    RecordingView view;
    progress::Progress bar(&view);
    bar.Begin(kOwnerInterface);
    EXPECT_TRUE(bar.running());
    bar.SetRange(kOwnerInterface, 0, 0);  // equal bounds leave the range unchanged
    bar.SetRange(kOwnerInterface, 0, 10);
    bar.SetPosition(kOwnerInterface, 3);
    bar.SetText(kOwnerInterface, u"Loading");
    bar.SetIcon(kOwnerInterface, progress::kIconConnect);
    EXPECT_TRUE(bar.Continues(kOwnerInterface));
    bar.End(kOwnerInterface);
    EXPECT_FALSE(bar.running());
    EXPECT_FALSE(bar.shown());
    // SetRange(0, 0) leaves no entry, and End adds the last two: the text is cleared before the
    // bar is hidden.
    const std::vector<std::string> expected = {"show",     "range 0-10", "pos 3", "text Loading",
                                               "icon 133", "text ",      "hide"};
    EXPECT_EQ(view.calls, expected);
}

TEST(Progress, InterfaceLoadUnderBackgroundTaskTouchesNothingAndContinues) {
    RecordingView view;
    progress::Progress bar(&view);
    // Claim has to come first: with the holder still 0, the interface calls below would be let
    // through.
    bar.Claim(kOwnerBackground);
    bar.Begin(kOwnerBackground);
    bar.SetText(kOwnerBackground, u"Sync");
    // Drops the entries of the background start, so the emptiness check below covers the interface
    // calls alone.
    view.calls.clear();

    bar.Begin(kOwnerInterface);
    bar.SetText(kOwnerInterface, u"Loading list");
    bar.SetPosition(kOwnerInterface, 5);
    EXPECT_TRUE(bar.Continues(kOwnerInterface));
    bar.End(kOwnerInterface);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(bar.running());
    EXPECT_EQ(bar.text(), u"Sync");

    bar.End(kOwnerBackground);
    // End left the owner at 7; Release sets it back to 0 and then tells the view.
    bar.Release();
    EXPECT_EQ(bar.OwnerOf(), kOwnerInterface);
    EXPECT_EQ(view.calls.back(), "released");
}

TEST(Progress, StopRequestEndsTheRunningTaskAtItsNextStep) {
    progress::Progress bar;  // headless
    bar.Claim(kOwnerBackground);
    bar.Begin(kOwnerBackground);
    int steps = 0;
    // The third pass clears the running flag, so the fourth check of Continues ends the loop with
    // steps at 3. The bound of 100 keeps a stop that fails from looping forever.
    while (bar.Continues(kOwnerBackground) && steps < 100) {
        if (++steps == 3)
            bar.RequestStop();
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(bar.text(), u"Waiting for termination...");
    bar.End(kOwnerBackground);
    EXPECT_EQ(bar.text(), u"");
}

TEST(Progress, LongTextsAreCut) {
    progress::Progress bar;
    bar.Begin(kOwnerInterface);
    bar.SetText(kOwnerInterface, std::u16string(300, u'x'));
    EXPECT_EQ(bar.text().size(), progress::kMaxTextLength);
}

}  // namespace
