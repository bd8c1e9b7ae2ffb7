#include "reader/ui/assets/pictures.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

// Pixels that are not fully transparent; a picture made only of its background would have none.
int InkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Faint, partly transparent pixels count in full. An image without an alpha channel
            // reads as opaque, so each of its pixels counts, whatever its colour.
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

// A number and the words that describe it in a failure message. The number is a bitmap resource
// number in kIcons and a command number in kCommands.
struct IconCase {
    int number;
    const char* what;
};

// Every bitmap the reader's views ask for by number, under both of its numbers where it has two.
const IconCase kIcons[] = {
    {189, "group broken"},
    {239, "group broken, scale 2 number"},
    {173, "group busy"},
    {238, "group busy, scale 2 number"},
    {148, "group passive"},
    {241, "group passive, scale 2 number"},
    {146, "group has new"},
    {240, "group has new, scale 2 number"},
    {147, "group normal"},
    {237, "group normal, scale 2 number"},
    {132, "caption menu"},
    {250, "caption menu, scale 2 number"},
    {140, "full screen"},
    {248, "full screen, scale 2 number"},
    {133, "task default"},
    {165, "task fetching"},
    {166, "task posting"},
    {187, "task packing"},
    {135, "article unread"},
    {244, "article unread, scale 2 number"},
    {136, "article unread with text"},
    {246, "article unread with text, scale 2 number"},
    {137, "article read"},
    {245, "article read, scale 2 number"},
    {139, "article locked"},
    {249, "article locked, scale 2 number"},
    {163, "read thread start with unread replies"},
    {247, "the same, scale 2 number"},
    {257, "article deleted"},
    {258, "article deleted, scale 2 number"},
    {172, "outgoing draft"},
    {242, "outgoing draft, scale 2 number"},
    {178, "outgoing sent"},
    {243, "outgoing sent, scale 2 number"},
    {201, "last reply of a thread"},
    {234, "last reply of a thread, scale 2 number"},
    {203, "reply"},
    {233, "reply, scale 2 number"},
    {202, "thread start with replies"},
    {236, "thread start with replies, scale 2 number"},
    {204, "thread start alone"},
    {235, "thread start alone, scale 2 number"},
};

// Every command that has a button on a strip.
const IconCase kCommands[] = {
    {32919, "Return to Groups"},
    {32795, "Previous Article"},
    {32796, "Next Article"},
    {32800, "New Article"},
    {32793, "Reply by E-mail"},
    {32794, "Reply to Group"},
    {32792, "Toggle Autoformat"},
    {32801, "Set Filter"},
    {32802, "Unread Only"},
    {32923, "Toggle Structured View"},
    {32934, "Toggle Locked Articles View"},
    {32809, "Synchronize All"},
    {32846, "Send All"},
    {32880, "Pack Database"},
    {32806, "Subscribe"},
    {32797, "Post"},
    {32799, "Save to Drafts"},
    {32798, "Decline"},
    {32834, "Edit"},
    {32835, "Delete Selected"},
    {32869, "Delete Read"},
    {32838, "Delete All"},
};

TEST(Pictures, EveryIconAndStripImageIsDrawnAtSixteenTimesTheScale) {
    for (int scale : {1, 2}) {
        // The separator 131 is not in this table, because it would fail the square size check; it
        // has its own test.
        for (const IconCase& icon : kIcons) {
            // The same assertions run for many numbers, so the trace is what tells which picture
            // and scale failed.
            SCOPED_TRACE(testing::Message()
                         << icon.number << " " << icon.what << " scale " << scale);
            const QPixmap pixmap = ui::Picture(icon.number, scale);
            // The size and pixel checks mean nothing for a null pixmap, so the test stops at the
            // first one.
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.size(), QSize(16 * scale, 16 * scale));
            // The limit grows with the area: more than 10 of 256 pixels at scale 1, more than 40
            // of 1024 at scale 2. It catches an empty drawing, not a wrong one.
            EXPECT_GT(InkedPixels(pixmap.toImage()), 10 * scale * scale);
        }
        for (const IconCase& command : kCommands) {
            SCOPED_TRACE(testing::Message()
                         << command.number << " " << command.what << " scale " << scale);
            const QPixmap pixmap = ui::CommandPicture(command.number, scale);
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.size(), QSize(16 * scale, 16 * scale));
            EXPECT_GT(InkedPixels(pixmap.toImage()), 10 * scale * scale);
        }
    }
}

TEST(Pictures, SeparatorIsAThinUpright) {
    // Both sides grow with the scale: 2 * 1 by 16 * 1, then 2 * 2 by 16 * 2.
    EXPECT_EQ(ui::Picture(131, 1).size(), QSize(2, 16));
    EXPECT_EQ(ui::Picture(131, 2).size(), QSize(4, 32));
}

TEST(Pictures, StatesOfAGroupLookDifferent) {
    // The list shows the state only through the icon: no two states may share one.
    const int states[] = {147, 146, 148, 173, 189};
    for (int a : states) {
        for (int b : states) {
            // Takes each pair once and leaves out a state against itself, which would be equal:
            // five states give 10 pairs. A new state has to be added to the list to be covered.
            if (a < b) {
                EXPECT_NE(ui::Picture(a, 1).toImage(), ui::Picture(b, 1).toImage())
                    << a << " and " << b;
            }
        }
    }
    // Both numbers of a state are the same picture.
    EXPECT_EQ(ui::Picture(147, 2).toImage(), ui::Picture(237, 2).toImage());
}

TEST(Pictures, ItemsOfTheOutgoingFoldersLookDifferent) {
    // The outgoing tree tells folders and a carbon copy's read state only by the picture:
    // group, draft, sent, waiting, carbon copy read and unread, at either scale's numbers.
    const int small[] = {147, 172, 178, 135, 137, 136};
    // Same order as the list above: each position holds the two numbers of one state, and the
    // loops below rely on that.
    const int large[] = {237, 242, 243, 244, 245, 246};
    for (int scale : {1, 2}) {
        // Each scale is tested with the numbers used at it, 147 at scale 1 and 237 at scale 2.
        const int* numbers = scale == 1 ? small : large;
        for (int a = 0; a < 6; ++a) {
            // At scale 2 this proves that both numbers of a state draw the same picture, for
            // example 243 and 178. At scale 1 both sides ask for the same number, so it only shows
            // that drawing twice gives equal results.
            EXPECT_EQ(ui::Picture(numbers[a], scale).toImage(),
                      ui::Picture(small[a], scale).toImage());
            // Starting after a compares each pair once, 15 pairs for six pictures at each scale.
            for (int b = a + 1; b < 6; ++b) {
                EXPECT_NE(ui::Picture(numbers[a], scale).toImage(),
                          ui::Picture(numbers[b], scale).toImage())
                    << numbers[a] << " and " << numbers[b];
            }
        }
    }
}

TEST(Pictures, PlacesInAThreadLookDifferent) {
    // The viewer shows the article's place in its thread only by the picture.
    const int small[] = {201, 203, 202, 204};
    const int large[] = {234, 233, 236, 235};
    for (int a = 0; a < 4; ++a) {
        EXPECT_EQ(ui::Picture(large[a], 2).toImage(), ui::Picture(small[a], 2).toImage());
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(ui::Picture(small[a], 1).toImage(), ui::Picture(small[b], 1).toImage());
    }
}

TEST(Pictures, UnknownNumbersGiveNothing) {
    // Covers zero, a negative number, 134 between the icons 133 and 135, and 32807 just after the
    // command 32806, so a lookup by range instead of by exact number would fail.
    for (int number : {0, -1, 1, 134, 32000, 32807, 65535}) {
        EXPECT_TRUE(ui::Picture(number, 1).isNull()) << number;
        EXPECT_TRUE(ui::CommandPicture(number, 1).isNull()) << number;
    }
    // A resource number is not a command and the other way round.
    EXPECT_TRUE(ui::CommandPicture(147, 1).isNull());
    // A caller that mixes up the two kinds of number gets a null pixmap instead of a wrong
    // picture.
    EXPECT_TRUE(ui::Picture(32919, 1).isNull());
}

TEST(Pictures, NamedPicturesHaveTheirSizeOnBothScreens) {
    // The large size is twice the small one in both directions, except for moog.gif, which stays
    // 48 x 48 on either screen. The sizes are written out so that this exception is tested as
    // well.
    const struct {
        const char* name;
        QSize small;
        QSize large;
    } cases[] = {
        {"background-full.jpg", {240, 320}, {480, 640}},
        {"background-1.jpg", {240, 40}, {480, 80}},
        {"background-2.jpg", {240, 40}, {480, 80}},
        {"background-3.jpg", {240, 40}, {480, 80}},
        {"moog.gif", {48, 48}, {48, 48}},
        {"red-backgroung.gif", {32, 32}, {64, 64}},
        {"award.gif", {40, 48}, {80, 96}},
        {"trademark.gif", {24, 24}, {48, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage small = ui::NamedPicture(QString::fromLatin1(c.name), false);
        const QImage large = ui::NamedPicture(QString::fromLatin1(c.name), true);
        // Null images are ruled out first, as their size of 0 x 0 would only add misleading
        // failures below.
        ASSERT_FALSE(small.isNull());
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(small.size(), c.small);
        EXPECT_EQ(large.size(), c.large);
        // At least about a tenth of the area must be drawn: more than 230 of the 2304 pixels of
        // moog.gif, more than 7680 of the full background. Only the small picture is counted; the
        // large one is checked for its size.
        EXPECT_GT(InkedPixels(small), small.width() * small.height() / 10);
    }
    // The three banner names share one picture.
    EXPECT_EQ(ui::NamedPicture(QStringLiteral("background-1.jpg"), false),
              ui::NamedPicture(QStringLiteral("background-3.jpg"), false));
}

TEST(Pictures, OtherNamesGiveANullImage) {
    // Pages name their own files too: only the exact built-in names are served.
    for (const char* name : {"", "background-4.jpg", "red-background.gif", "MOOG.GIF",
                             "images/moog.gif", "background-full.png"}) {
        EXPECT_TRUE(ui::NamedPicture(QString::fromLatin1(name), false).isNull()) << name;
        EXPECT_TRUE(ui::NamedPicture(QString::fromLatin1(name), true).isNull()) << name;
    }
}

TEST(Pictures, ApplicationIconHasSmallAndLargeSizes) {
    const QIcon icon = ui::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    // availableSizes() lists the sizes the icon holds, so this tests for real pictures at both
    // ends of the range, where pixmap() could return a scaled one.
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

}  // namespace
