// The reader's pictures: icons, strip button images and the pictures of the built-in pages, all
// drawn in code (no image files). Icons are addressed by their bitmap resource numbers, strip
// images by the number of the command they stand for, page pictures by the name a page uses.
//
// Everything here needs a QGuiApplication (QPixmap, fonts) and runs on the GUI thread. Every call
// draws anew and hands the caller its own copy; callers that draw often keep what they got.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace ui {

// Bitmap resource numbers. Where an icon has two numbers, the second is the one used at screen
// scale 2; Picture() accepts either and draws at the scale it is given.
namespace bitmap {
// Group list state icons.
constexpr int kGroupNormal = 147;
constexpr int kGroupNormalLarge = 237;
constexpr int kGroupHasNew = 146;
constexpr int kGroupHasNewLarge = 240;
constexpr int kGroupPassive = 148;
constexpr int kGroupPassiveLarge = 241;
constexpr int kGroupBusy = 173;
constexpr int kGroupBusyLarge = 238;
constexpr int kGroupBroken = 189;
constexpr int kGroupBrokenLarge = 239;
// Caption bar.
constexpr int kCaptionMenu = 132;
constexpr int kCaptionMenuLarge = 250;
constexpr int kSeparator = 131;  // 2 x 16 pixels at scale 1: the only icon that is not square
constexpr int kFullScreen = 140;
constexpr int kFullScreenLarge = 248;
// Progress bar task icons.
constexpr int kTaskDefault = 133;  // connecting, loading a list, and any task that sets none
constexpr int kTaskFetching = 165;
constexpr int kTaskPosting = 166;
constexpr int kTaskPacking = 187;
// Article states in the thread tree.
constexpr int kArticleUnread = 135;
constexpr int kArticleUnreadLarge = 244;
constexpr int kArticleUnreadWithBody = 136;
constexpr int kArticleUnreadWithBodyLarge = 246;
constexpr int kArticleRead = 137;
constexpr int kArticleReadLarge = 245;
constexpr int kArticleLocked = 139;
constexpr int kArticleLockedLarge = 249;
constexpr int kArticleReadUnreadReplies = 163;
constexpr int kArticleReadUnreadRepliesLarge = 247;
constexpr int kArticleDeleted = 257;
constexpr int kArticleDeletedLarge = 258;
// Items of the outgoing folders (their Outbox items and carbon copies use the article states).
constexpr int kOutgoingDraft = 172;
constexpr int kOutgoingDraftLarge = 242;
constexpr int kOutgoingSent = 178;
constexpr int kOutgoingSentLarge = 243;
// The selected article's place in its thread, beside the viewer's L/T/S/H/A buttons.
constexpr int kThreadLastReply = 201;
constexpr int kThreadLastReplyLarge = 234;
constexpr int kThreadReply = 203;
constexpr int kThreadReplyLarge = 233;
constexpr int kThreadStartWithReplies = 202;
constexpr int kThreadStartWithRepliesLarge = 236;
constexpr int kThreadLoneStart = 204;
constexpr int kThreadLoneStartLarge = 235;
}  // namespace bitmap

// The icon with the given bitmap resource number, 16 * scale pixels square (the separator 131 is
// 2 * scale wide and 16 * scale high), on a transparent background. scale is 1 or 2 (values
// below 1 count as 1). A number that names no icon gives a null pixmap.
QPixmap Picture(int resource, int scale);

// The strip button image of a command (for example 32919 "Return to Groups"), 16 * scale pixels
// square, transparent around the glyph. A command that has no strip button gives a null pixmap.
QPixmap CommandPicture(int command, int scale);

// A picture of the built-in pages by the name the page uses, for a 480-pixel screen when
// largeScreen is set and a 240-pixel one otherwise. Sizes in pixels, small / large screen:
//   "background-full.jpg"                    240 x 320 / 480 x 640  start page background
//   "background-1.jpg", "-2.jpg", "-3.jpg"   240 x 40  / 480 x 80   banner background (one picture)
//   "moog.gif"                               48 x 48   / 48 x 48    the maker's logo
//   "red-backgroung.gif"                     32 x 32   / 64 x 64    red background tile
//   "award.gif"                              40 x 48   / 80 x 96    award badge (credit pages)
//   "trademark.gif"                          24 x 24   / 48 x 48    trademark badge (credit pages)
// Names are compared exactly (they are file names of the pages). Any other name gives a null
// image, so that the caller falls back to its own handling.
QImage NamedPicture(const QString& name, bool largeScreen);

// The program's icon, at the usual sizes from 16 to 256 pixels. The same drawing is kept as
// reader/desktop/pelorin.svg for the desktop entry.
QIcon ApplicationIcon();

}  // namespace ui
