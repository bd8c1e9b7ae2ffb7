#include "reader/shell/page_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

std::u16string Repeat(std::u16string_view piece, size_t times) {
    std::u16string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::u16string NestedTables(size_t depth) {
    return Repeat(u"<table border=\"1\"><tr><td>", depth) + u"x" +
           Repeat(u"</td></tr></table>", depth);
}

size_t Count(const std::u16string& text, std::u16string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(PageMarkupTest, PagesWithinTheBoundsAreUnchanged) {
    const std::u16string pages[] = {
        u"",
        u"plain text < 3 and a > b",
        NestedTables(kMaxTableNesting),
        Repeat(u"<div>", kMaxElementNesting) + u"x" + Repeat(u"</div>", kMaxElementNesting),
        u"<p>one<p>two<br><img src=\"a.gif\" alt='>'><!-- <table><table> --></p>",
        u"</table></div><b>stray closes</b>",
        Repeat(u"<p>unclosed paragraph", 500) + Repeat(u"<li>item", 500),
        u"<table><tr><td>cut off <a href=\"x",
    };
    for (const std::u16string& page : pages)
        EXPECT_EQ(BoundPageNesting(page), page);
}

TEST(PageMarkupTest, DeeperTagsAreDroppedAndTheTextKept) {
    // Sixty tables, closed and unclosed: the outer eight stay, whole.
    for (const std::u16string& page : {NestedTables(60), Repeat(u"<table><tr><td>", 60) + u"x"}) {
        const std::u16string bounded = BoundPageNesting(page);
        EXPECT_EQ(Count(bounded, u"<table"), kMaxTableNesting);
        EXPECT_EQ(Count(bounded, u"<td>"), kMaxTableNesting);
        EXPECT_EQ(Count(bounded, u"</table>"), Count(page, u"</table>") > 0 ? kMaxTableNesting : 0);
        EXPECT_EQ(Count(bounded, u"x"), 1u);
    }
    // Other nesting, also unclosed, and mixed letter case.
    const std::u16string deep = Repeat(u"<DL><dd>", 5000) + u"text" + Repeat(u"</dl>", 5000);
    const std::u16string bounded = BoundPageNesting(deep);
    EXPECT_EQ(Count(bounded, u"<DL>"), kMaxElementNesting);
    EXPECT_EQ(Count(bounded, u"</dl>"), kMaxElementNesting);
    EXPECT_EQ(Count(bounded, u"text"), 1u);
    // A closing tag closes what was opened after its element: the next levels count again.
    const std::u16string reopened = u"<div>" + Repeat(u"<b>", 70) + u"</div><div>";
    const std::u16string reopenedBounded = BoundPageNesting(reopened);
    EXPECT_EQ(Count(reopenedBounded, u"<b>"), kMaxElementNesting - 1);
    EXPECT_EQ(Count(reopenedBounded, u"<div>"), 2u);
}

}  // namespace
}  // namespace shell
