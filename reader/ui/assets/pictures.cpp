#include "reader/ui/assets/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// Every icon is drawn on a grid of 16 by 16 units that the painter scales to 16 * scale pixels.
// Strokes of an odd width run on half units and strokes of an even width on whole units, so that
// they fall on whole pixels at both scales.
constexpr int kIconUnits = 16;
constexpr qreal kPi = 3.14159265358979323846;

// Commands that have strip button images.
enum Command : int {
    // CommandPicture() switches on these values, so they have to equal the command numbers its
    // callers pass. A new command needs both an entry here and a case there.
    kToggleAutoformat = 32792,
    kReplyByEmail = 32793,
    kReplyToGroup = 32794,
    kPreviousArticle = 32795,
    kNextArticle = 32796,
    kPost = 32797,
    kDecline = 32798,
    kSaveToDrafts = 32799,
    kNewArticle = 32800,
    kSetFilter = 32801,
    kUnreadOnly = 32802,
    kSubscribe = 32806,
    kSynchronizeAll = 32809,
    kEdit = 32834,
    kDeleteSelected = 32835,
    kDeleteAll = 32838,
    kSendAll = 32846,
    kDeleteRead = 32869,
    kPackDatabase = 32880,
    kReturnToGroups = 32919,
    kToggleStructuredView = 32923,
    kToggleLockedView = 32934,
};

// Palette: flat colours that keep their contrast on a light background.
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kBlue(0x2d, 0x72, 0xb8);
const QColor kBlueDark(0x1d, 0x52, 0x8a);
const QColor kBlueLight(0xd4, 0xe5, 0xf6);
const QColor kGreen(0x2e, 0x9b, 0x4e);
const QColor kOrange(0xee, 0x8a, 0x1f);
const QColor kRed(0xd3, 0x3a, 0x2f);
const QColor kGold(0xf0, 0xbe, 0x2c);
const QColor kGoldDark(0x9a, 0x6f, 0x10);
const QColor kGrey(0x8c, 0x97, 0x9f);
const QColor kGreyLight(0xd3, 0xd9, 0xde);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kLine(0x9d, 0xad, 0xbc);  // text lines on a sheet

using Glyph = void (*)(QPainter&);

// Round caps lengthen a line by half its width at each end: a 2-unit line from 2 to 14 covers 1 to
// 15. Lines that must stop exactly at their end points use a flat cap instead.
QPen Stroke(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An image of width x height units at `scale` pixels per unit, transparent, with the glyph drawn
// antialiased.
QImage Render(int width, int height, int scale, const Glyph& glyph) {
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn; what the
    // glyph leaves untouched stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the glyph works in units and needs no knowledge of the scale. At scale 2 a
    // 1-unit line is 2 pixels wide.
    painter.scale(scale, scale);
    glyph(painter);
    // Painting ends before the image is handed out, so that no active painter still refers to it.
    painter.end();
    return image;
}

// Gives a square pixmap of 16 pixels at scale 1 and 32 at scale 2. Pixmaps need a running
// QGuiApplication, which the QImage from Render() does not.
QPixmap Icon(int scale, const Glyph& glyph) {
    return QPixmap::fromImage(Render(kIconUnits, kIconUnits, scale, glyph));
}

// ---- Building blocks -------------------------------------------------------------------------

// A filled triangle whose tip is at `tip`, pointing in the direction (dx, dy).
void ArrowHead(QPainter& p, QPointF tip, qreal dx, qreal dy, qreal length, qreal halfWidth,
               const QColor& color) {
    // The direction may have any length but not zero, since it is divided by its own length to
    // make a unit vector.
    const qreal norm = std::hypot(dx, dy);
    dx /= norm;
    dy /= norm;
    // The base lies `length` behind the tip, and `side` is the direction turned by a right angle.
    // For the tip (8, 11.5), direction (0, 1), length 5 and half width 3.5, the base is (8, 6.5)
    // and its corners are (4.5, 6.5) and (11.5, 6.5). The outline adds another half unit all
    // round.
    const QPointF base = tip - QPointF(dx, dy) * length;
    const QPointF side(-dy * halfWidth, dx * halfWidth);
    p.setPen(Stroke(color, 1.0));
    p.setBrush(color);
    p.drawPolygon(QPolygonF({tip, base + side, base - side}));
}

// An arc of the circle around `center` with an arrow head at its end. Angles in degrees,
// counter-clockwise from three o'clock; a negative sweep runs clockwise.
void ArcArrow(QPainter& p, QPointF center, qreal radius, qreal start, qreal sweep,
              const QColor& color, qreal width) {
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, start);
    arc.arcTo(box, start, sweep);
    p.setPen(Stroke(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The sine and cosine need radians, whereas the path calls above take degrees. As y grows
    // downwards on the screen, counter-clockwise travel at the angle `end` has the direction
    // (-sin, -cos), and a negative sweep reverses it. A sweep from 170 by -105 ends at 65 degrees
    // and gives about (0.91, 0.42), right and slightly down.
    const qreal end = (start + sweep) * kPi / 180.0;
    const qreal direction = sweep < 0 ? -1.0 : 1.0;
    const QPointF tip = arc.currentPosition();
    const qreal dx = -std::sin(end) * direction;
    const qreal dy = -std::cos(end) * direction;
    // The tip is set 3.2 units past the end of the arc and the head is 3.6 long, so its base
    // reaches 0.4 units back over the arc. That hides the round cap and leaves no gap between line
    // and head.
    ArrowHead(p, tip + QPointF(dx, dy) * 3.2, dx, dy, 3.6, 2.9, color);
}

// A sheet of paper with a folded top right corner.
void Sheet(QPainter& p, const QRectF& r, const QColor& outline, const QColor& fill) {
    // The fold follows the shorter side, so it keeps its shape on any sheet: 10 by 14 units give a
    // fold of 3.
    const qreal fold = std::min(r.width(), r.height()) * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(Stroke(outline, 1.0));
    p.setBrush(fill);
    p.drawPath(sheet);
    // The turned-down corner is filled with a lighter shade of the outline colour, and is still
    // outlined with the pen set for the sheet.
    p.setBrush(outline.lighter(150));
    p.drawPolygon(
        QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                   QPointF(r.right(), r.top() + fold)}));
}

// A round badge in the lower right corner, ringed in white so that it stands off what is below.
// Its centre is the middle of the pixel (11, 11) at scale 1, so that the signs in it, drawn with
// 1-unit strokes on half units, stay sharp.
const QPointF kBadgeCentre(11.5, 11.5);

// The white pen straddles the circle of radius 4.5, so the fill shows up to radius 4 and the ring
// covers 4 to 5. A sign drawn on the badge has to stay within 4 units of the centre. The badge
// hides what lies below it, so it is drawn after the base picture.
void Badge(QPainter& p, const QColor& fill) {
    p.setPen(QPen(kPaper, 1.0));
    p.setBrush(fill);
    p.drawEllipse(kBadgeCentre, 4.5, 4.5);
}

void BadgePlus(QPainter& p) {
    Badge(p, kGreen);
    // With flat caps the bars end exactly at 9 and 14. The upright one, 1 unit wide around x =
    // 11.5, fills the column from 11 to 12 and so has sharp edges.
    p.setPen(QPen(kPaper, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(11.5, 9), QPointF(11.5, 14));
    p.drawLine(QPointF(9, 11.5), QPointF(14, 11.5));
}

void BadgeCross(QPainter& p) {
    Badge(p, kRed);
    p.setPen(QPen(kPaper, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
    p.drawLine(QPointF(13.5, 9.5), QPointF(9.5, 13.5));
}

void BadgeCheck(QPainter& p) {
    Badge(p, kGreen);
    p.setPen(Stroke(kPaper, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9.5, 11.5), QPointF(11, 13), QPointF(13.5, 10)}));
}

// A group: two stacked sheets, the front one with a headline and text lines. The lower right
// corner stays free for a state badge.
void GroupStack(QPainter& p, const QColor& outline, const QColor& back, const QColor& headline,
                const QColor& lines) {
    // The back sheet is drawn first and the front one, 3 units further left and down, covers most
    // of it, leaving a strip at the top and the right. Both share this pen.
    p.setPen(Stroke(outline, 1.0));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(4.5, 1.5, 10, 10), 1, 1);
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(1.5, 4.5, 10, 10), 1, 1);
    p.setPen(QPen(headline, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(3.5, 7.5), QPointF(9.5, 7.5));
    p.setPen(QPen(lines, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(3.5, 10.5), QPointF(9.5, 10.5));
    p.drawLine(QPointF(3.5, 12.5), QPointF(7.5, 12.5));
}

// The base for the groups with new articles, the busy groups and the subscribe button.
// GroupBroken() passes the same four colours itself, so a change of colour here has to be repeated
// there.
void NormalGroup(QPainter& p) {
    GroupStack(p, kBlueDark, kBlueLight, kBlue, kLine);
}

// A tray seen from the front, open at the top.
void Tray(QPainter& p) {
    // Download() and Upload() both start with this tray and then set their own pen for the arrow.
    // The 2-unit stroke around y = 14 fills the rows from 13 to 15.
    p.setPen(Stroke(kInk, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(2, 10), QPointF(2, 14), QPointF(14, 14), QPointF(14, 10)}));
}

// The heights in `ys` belong on half units: a line at 4.5 fills the row from 4 to 5. The flat cap
// makes `left` and `right` the exact ends.
void TextLines(QPainter& p, qreal left, qreal right, std::initializer_list<qreal> ys,
               const QColor& color) {
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    for (qreal y : ys) {
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
}

// A bold reply arrow in the lower left corner: a bent band with its head pointing left, ringed in
// white so that it stands off what is below.
void ReplyArrow(QPainter& p, const QColor& color) {
    QPainterPath band;
    band.moveTo(4, 10.5);
    band.lineTo(7.5, 10.5);
    band.quadTo(10.5, 10.5, 10.5, 13.5);
    band.lineTo(10.5, 15.5);
    // The stroker turns the centre line of the band into the outline of a shape 3 units wide. A
    // plain thick line could not be joined with the head into one path.
    QPainterPathStroker stroker;
    stroker.setWidth(3.0);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath arrow = stroker.createStroke(band);
    QPainterPath head;
    head.addPolygon(QPolygonF({QPointF(0.5, 10.5), QPointF(5, 6), QPointF(5, 15)}));
    head.closeSubpath();
    // Joining band and head removes the edges where they overlap. Otherwise the white outline
    // would also run between them and cut the arrow in two.
    arrow = arrow.united(head).simplified();
    p.setPen(Stroke(kPaper, 2.0));
    p.setBrush(color);
    p.drawPath(arrow);
    // The white pen of width 2 also covers 1 unit inside the edge. Filling the same path again
    // without a pen puts the colour back there, so the arrow keeps its full size and 1 unit of
    // white remains outside it.
    p.setPen(Qt::NoPen);
    p.drawPath(arrow);
}

void TrashCan(QPainter& p, const QColor& body) {
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(kGreyLight);
    p.drawRoundedRect(QRectF(5.5, 0.5, 5, 2), 0.8, 0.8);
    // The lid is drawn over the handle: it fills the rows from 2 to 4 and hides the handle's lower
    // edge, which lies at 2.5. The body's outline begins at 4, right under the lid.
    p.setPen(Stroke(kInk, 2.0));
    p.drawLine(QPointF(2, 3), QPointF(14, 3));
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(body);
    p.drawPolygon(QPolygonF(
        {QPointF(3.5, 4.5), QPointF(12.5, 4.5), QPointF(11.5, 15.5), QPointF(4.5, 15.5)}));
    p.setPen(QPen(kInk.lighter(160), 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(6.5, 6.5), QPointF(6.5, 13.5));
    p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 13.5));
}

// ---- Icons by resource number ------------------------------------------------------------------

void GroupHasNew(QPainter& p) {
    NormalGroup(p);
    Badge(p, kOrange);
}

// The group in greys with a pause sign. The two bars, at 10.5 and 12.5, lie evenly about the badge
// centre at 11.5 and leave a gap of 1 unit between them.
void GroupPassive(QPainter& p) {
    GroupStack(p, kGrey, kGreyLight, kGrey, kGreyLight);
    Badge(p, kGrey);
    p.setPen(QPen(kPaper, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(10.5, 9.5), QPointF(10.5, 13.5));
    p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 13.5));
}

void GroupBusy(QPainter& p) {
    NormalGroup(p);
    Badge(p, kBlue);
    // The badge becomes a clock with two hands. Square caps add half a unit at each end, so the
    // hands reach up to 8.5 and right to 14, and they fill the corner where they meet at the
    // centre.
    p.setPen(QPen(kPaper, 1.0, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(11.5, 11.5), QPointF(11.5, 9));
    p.drawLine(QPointF(11.5, 11.5), QPointF(13.5, 11.5));
}

void GroupBroken(QPainter& p) {
    GroupStack(p, kBlueDark, kBlueLight, kBlue, kLine);
    BadgeCross(p);
}

// ---- Article states in the thread tree -------------------------------------------------------

// A letter seen from the front: a sheet with its flap folded down.
void Letter(QPainter& p, const QColor& fill, const QColor& line) {
    // The body shared by the article states and the sent item; fill and line colour tell them
    // apart, together with what the caller draws on top. The sheet ends at (14.5, 12.5), so a
    // badge or padlock overlaps its lower right corner and sticks out below.
    p.setPen(QPen(line, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1, 1);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(1.5, 4), QPointF(8, 8.5), QPointF(14.5, 4)}));
}

void ArticleUnread(QPainter& p) {
    Letter(p, kBlueLight, kBlueDark);
}

void ArticleUnreadWithBody(QPainter& p) {
    Letter(p, kBlue, kBlueDark);
    // A white flap just inside the dark one, which would hardly stand out against the stronger
    // blue. That blue fill is what separates this state from the pale letter of ArticleUnread().
    p.setPen(QPen(kPaper, 1.0));
    p.drawPolyline(QPolygonF({QPointF(2.5, 4.5), QPointF(8, 8.3), QPointF(13.5, 4.5)}));
}

void ArticleRead(QPainter& p) {
    Letter(p, kPaper, kGrey);
}

void ArticleLocked(QPainter& p) {
    Letter(p, kPaper, kGrey);
    // A padlock in the lower right corner.
    p.setPen(Stroke(kGoldDark, 1.2));
    p.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, so this is a half circle from three o'clock over
    // the top. Only the upper half of the rectangle is used, from y = 7 to 9.5, where the body of
    // the lock begins.
    p.drawArc(QRectF(9.5, 7, 4, 5), 0, 180 * 16);
    p.setPen(QPen(kGoldDark, 0.8));
    p.setBrush(kGold);
    p.drawRect(QRectF(8.5, 9.5, 6, 5));
}

void ArticleReadWithUnreadReplies(QPainter& p) {
    Letter(p, kPaper, kGrey);
    // Orange stands for unread here as in GroupHasNew() and in the marked rows of UnreadOnly(), so
    // the three should change colour together.
    Badge(p, kOrange);
}

void ArticleDeleted(QPainter& p) {
    Letter(p, kGreyLight, kGrey);
    BadgeCross(p);
}

// ---- The article's place in its thread --------------------------------------------------------

// A thread's line: down from the top (to the middle when the thread ends here), with a branch
// to the article's sheet; a thread start is a sheet with (or without) a line down to its replies.
void ThreadSheet(QPainter& p, const QRectF& sheet) {
    p.setPen(QPen(kBlueDark, 1.0));
    p.setBrush(kBlueLight);
    p.drawRect(sheet);
}

void ThreadLastReply(QPainter& p) {
    p.setPen(Stroke(kInk, 1.5));
    p.drawLine(QPointF(4, 0), QPointF(4, 8));
    p.drawLine(QPointF(4, 8), QPointF(8.5, 8));
    ThreadSheet(p, QRectF(8.5, 5, 6, 6));
}

void ThreadReply(QPainter& p) {
    p.setPen(Stroke(kInk, 1.5));
    p.drawLine(QPointF(4, 0), QPointF(4, 16));
    p.drawLine(QPointF(4, 8), QPointF(8.5, 8));
    ThreadSheet(p, QRectF(8.5, 5, 6, 6));
}

void ThreadStartWithReplies(QPainter& p) {
    ThreadSheet(p, QRectF(1.5, 1.5, 9, 7));
    p.setPen(Stroke(kInk, 1.5));
    p.drawLine(QPointF(6, 8.5), QPointF(6, 16));
    p.drawLine(QPointF(6, 12.5), QPointF(11, 12.5));
}

void ThreadLoneStart(QPainter& p) {
    ThreadSheet(p, QRectF(3.5, 4.5, 9, 7));
}

// ---- Items of the outgoing folders ------------------------------------------------------------

// A sheet being written: text lines and a pencil across its lower right corner.
void OutgoingDraft(QPainter& p) {
    Sheet(p, QRectF(1.5, 0.5, 10, 14), kInk, kPaper);
    TextLines(p, 3.5, 7.5, {4.5}, kBlue);
    TextLines(p, 3.5, 9.5, {7.5, 10.5}, kLine);
    // The pencil is drawn lying along the x axis with its point at -6, then turned by -45 degrees,
    // which is counter-clockwise on the screen. The point lands near (7.3, 14.7) and the pencil
    // leans up to the right. The saved state is restored afterwards, so that the turned grid does
    // not leak out of this function.
    p.save();
    p.translate(11.5, 10.5);
    p.rotate(-45);
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(kGold);
    p.drawRect(QRectF(-3, -1.5, 7, 3));
    p.setBrush(QColor(0xf3, 0xd9, 0xb1));
    p.drawPolygon(QPolygonF({QPointF(-3, -1.5), QPointF(-6, 0), QPointF(-3, 1.5)}));
    p.restore();
}

// A letter that has gone: the read letter with a check.
void OutgoingSent(QPainter& p) {
    Letter(p, kPaper, kGrey);
    BadgeCheck(p);
}

void CaptionMenu(QPainter& p) {
    p.setPen(Stroke(kInk, 2.0));
    for (qreal y : {4.0, 8.0, 12.0}) {
        p.drawLine(QPointF(3, y), QPointF(13, y));
    }
}

void Separator(QPainter& p) {
    // A strip only 2 units wide, which is why Picture() renders it at that width and not through
    // Icon(). The dark column fades in over the top fifth and out over the bottom fifth; the pale
    // column beside it makes the line look engraved.
    QLinearGradient dark(0, 0, 0, kIconUnits);
    dark.setColorAt(0.0, QColor(0x9a, 0xa5, 0xae, 0));
    dark.setColorAt(0.2, QColor(0x9a, 0xa5, 0xae));
    dark.setColorAt(0.8, QColor(0x9a, 0xa5, 0xae));
    dark.setColorAt(1.0, QColor(0x9a, 0xa5, 0xae, 0));
    p.fillRect(QRectF(0, 0, 1, kIconUnits), dark);
    p.fillRect(QRectF(1, 0, 1, kIconUnits), QColor(255, 255, 255, 200));
}

void FullScreen(QPainter& p) {
    p.setPen(Stroke(kInk, 2.0));
    p.setBrush(Qt::NoBrush);
    // The near edge, the far edge and the arm length of four corner brackets. The arms end at 6.5
    // and 9.5, and the round caps take 1 unit from each side, which leaves a gap of 1 unit in the
    // middle of each edge.
    const qreal a = 3, b = 13, arm = 3.5;
    p.drawPolyline(QPolygonF({QPointF(a, a + arm), QPointF(a, a), QPointF(a + arm, a)}));
    p.drawPolyline(QPolygonF({QPointF(b - arm, a), QPointF(b, a), QPointF(b, a + arm)}));
    p.drawPolyline(QPolygonF({QPointF(a, b - arm), QPointF(a, b), QPointF(a + arm, b)}));
    p.drawPolyline(QPolygonF({QPointF(b - arm, b), QPointF(b, b), QPointF(b, b - arm)}));
}

void Hourglass(QPainter& p) {
    QPainterPath glass;
    // The outline runs clockwise and its last curve ends at the starting point, so it needs no
    // closing line. The waist is 2 units wide, from x = 7 to 9 at y = 8.
    glass.moveTo(4, 2.5);
    glass.lineTo(12, 2.5);
    glass.cubicTo(12, 6, 9, 7, 9, 8);
    glass.cubicTo(9, 9, 12, 10, 12, 13.5);
    glass.lineTo(4, 13.5);
    glass.cubicTo(4, 10, 7, 9, 7, 8);
    glass.cubicTo(7, 7, 4, 6, 4, 2.5);
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(kBlueLight);
    p.drawPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPolygon(QPolygonF({QPointF(5.6, 5), QPointF(10.4, 5), QPointF(8, 7.6)}));
    p.drawPolygon(QPolygonF({QPointF(8, 10), QPointF(11, 13), QPointF(5, 13)}));
    // The end plates come last, as they hide the flat edges of the glass: they fill the rows 1 to
    // 3 and 13 to 15, over the edges at 2.5 and 13.5.
    p.setPen(Stroke(kInk, 2.0));
    p.drawLine(QPointF(3, 2), QPointF(13, 2));
    p.drawLine(QPointF(3, 14), QPointF(13, 14));
}

void Download(QPainter& p) {
    Tray(p);
    p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::FlatCap));
    // The shaft stops at 7, half a unit inside the head, whose base is at 11.5 - 5 = 6.5. It must
    // not run further, or its flat end would show beside the narrowing tip. Upload() overlaps its
    // own arrow by the same amount.
    p.drawLine(QPointF(8, 1), QPointF(8, 7));
    ArrowHead(p, QPointF(8, 11.5), 0, 1, 5, 3.5, kBlue);
}

void Upload(QPainter& p) {
    Tray(p);
    p.setPen(QPen(kGreen, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8, 11.5), QPointF(8, 5.5));
    ArrowHead(p, QPointF(8, 1), 0, -1, 5, 3.5, kGreen);
}

void Parcel(QPainter& p) {
    const QColor board(0xd6, 0xa2, 0x5a);
    const QColor edge(0x87, 0x58, 0x1f);
    p.setPen(Stroke(edge, 1.0));
    p.setBrush(board);
    p.drawRect(QRectF(2.5, 6.5, 11, 8));
    p.setBrush(board.lighter(115));
    p.drawPolygon(
        QPolygonF({QPointF(2.5, 6.5), QPointF(4.5, 2.5), QPointF(11.5, 2.5), QPointF(13.5, 6.5)}));
    p.setPen(Qt::NoPen);
    // The tape is drawn without an outline over both the lid and the front, from 2.5 down to 10
    // and centred on x = 8, so that it covers the edge between them.
    p.setBrush(QColor(0xf5, 0xe6, 0xc8));
    p.drawRect(QRectF(7, 2.5, 2, 7.5));
    p.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(4, 12.5), QPointF(7, 12.5));
}

// ---- Strip button images ----------------------------------------------------------------------

void ReturnToGroups(QPainter& p) {
    QPainterPath back;
    back.moveTo(13, 14);
    back.lineTo(13, 9);
    back.cubicTo(13, 6.5, 11.5, 5, 9, 5);
    back.lineTo(6, 5);
    p.setPen(Stroke(kBlue, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    // The path ends at x = 6 and the base of the head is at 1.5 + 5 = 6.5, so the two overlap and
    // show no seam.
    ArrowHead(p, QPointF(1.5, 5), -1, 0, 5, 3.8, kBlue);
}

void PreviousArticle(QPainter& p) {
    p.setPen(Stroke(kBlue, 1.5));
    p.setBrush(kBlue);
    // The mirror image of NextArticle() about x = 8: 11.5 and 3.5 here become 4.5 and 12.5 there.
    // Moving a point in one means moving its partner to 16 minus x in the other.
    p.drawPolygon(QPolygonF({QPointF(11.5, 2.5), QPointF(11.5, 13.5), QPointF(3.5, 8)}));
}

void NextArticle(QPainter& p) {
    p.setPen(Stroke(kBlue, 1.5));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({QPointF(4.5, 2.5), QPointF(4.5, 13.5), QPointF(12.5, 8)}));
}

void NewArticle(QPainter& p) {
    // DeleteSelected() draws the same sheet with the same lines; only the colour of the headline
    // and the badge differ. Keep the two layouts in step.
    Sheet(p, QRectF(2.5, 0.5, 10, 14), kInk, kPaper);
    TextLines(p, 4.5, 8.5, {4.5}, kBlue);
    TextLines(p, 4.5, 10.5, {7.5, 9.5}, kLine);
    BadgePlus(p);
}

void Envelope(QPainter& p) {
    // The envelope is pushed to the top and the right edge, which leaves the lower left corner for
    // the arrow that ReplyByEmail() draws over it.
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(kPaper);
    p.drawRect(QRectF(3.5, 1.5, 12, 9));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(3.5, 1.5), QPointF(9.5, 6.5), QPointF(15.5, 1.5)}));
}

void ReplyByEmail(QPainter& p) {
    Envelope(p);
    ReplyArrow(p, kBlue);
}

void ReplyToGroup(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3.5, 0.5, 12, 9), 2.5, 2.5);
    QPainterPath tail;
    tail.moveTo(11, 9);
    tail.lineTo(13.5, 12.5);
    tail.lineTo(13.5, 9);
    tail.closeSubpath();
    // The tail starts at y = 9, half a unit above the bubble's lower edge at 9.5. The overlap lets
    // the union give one shape, with no outline between bubble and tail.
    bubble = bubble.united(tail);
    p.setPen(Stroke(kBlueDark, 1.0));
    p.setBrush(kBlueLight);
    p.drawPath(bubble);
    TextLines(p, 6, 13, {3.5, 6.5}, kBlue);
    ReplyArrow(p, kGreen);
}

void ToggleAutoformat(QPainter& p) {
    p.setPen(Stroke(kInk, 2.0));
    p.drawLine(QPointF(2, 3), QPointF(14, 3));
    p.drawLine(QPointF(2, 13), QPointF(5, 13));
    // The middle line of text runs on round the right end and comes back on the lower row, where
    // the arrow head meets the short last line. The path stops at 10.5 and the head's base is at
    // 10.7, so they touch.
    QPainterPath wrap;
    wrap.moveTo(2, 8);
    wrap.lineTo(11, 8);
    wrap.cubicTo(13.5, 8, 14, 9.5, 14, 10.5);
    wrap.cubicTo(14, 12, 13, 13, 11, 13);
    wrap.lineTo(10.5, 13);
    p.setPen(Stroke(kBlue, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wrap);
    ArrowHead(p, QPointF(6.5, 13), -1, 0, 4.2, 3.0, kBlue);
}

void SetFilter(QPainter& p) {
    p.setPen(Stroke(kBlueDark, 1.0));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5),
                             QPointF(9.5, 14.5), QPointF(6.5, 12.5), QPointF(6.5, 8.5)}));
    p.setPen(QPen(kBlueLight, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 4.5));
}

void UnreadOnly(QPainter& p) {
    // One row for each entry: an unread one has an orange dot and a dark line, while the read one
    // is pale throughout and seems to step back. The heights are whole units because the lines are
    // 2 wide.
    const struct {
        qreal y;
        bool unread;
    } rows[] = {{3, true}, {8, false}, {13, true}};
    for (const auto& row : rows) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.unread ? kOrange : kGreyLight);
        p.drawEllipse(QPointF(3, row.y), 2.2, 2.2);
        p.setPen(QPen(row.unread ? kInk : kGreyLight, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, row.y), QPointF(14, row.y));
    }
}

void StructuredView(QPainter& p) {
    p.setPen(QPen(kGrey, 1.0, Qt::SolidLine, Qt::FlatCap));
    // The connecting lines are drawn first, so that the boxes cover their ends. The trunk starts
    // at y = 5, inside the root box that ends at 5.5, and the branches at 9.5 and 13.5 meet the
    // middle of the two child boxes.
    p.drawLine(QPointF(3.5, 5), QPointF(3.5, 13.5));
    p.drawLine(QPointF(3.5, 9.5), QPointF(6, 9.5));
    p.drawLine(QPointF(3.5, 13.5), QPointF(6, 13.5));
    p.setPen(Stroke(kBlueDark, 1.0));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 1.5, 4, 4));
    p.setBrush(kBlueLight);
    p.drawRect(QRectF(6.5, 8, 3, 3));
    p.drawRect(QRectF(6.5, 12, 3, 3));
    p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 3.5), QPointF(14, 3.5));
    p.setPen(QPen(kInk, 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 9.5), QPointF(14.5, 9.5));
    p.drawLine(QPointF(11.5, 13.5), QPointF(14.5, 13.5));
}

void Padlock(QPainter& p) {
    QPainterPath shackle;
    shackle.moveTo(5, 8);
    shackle.lineTo(5, 5.5);
    // The arc starts at 180 degrees, which is (5, 5.5), exactly where the left leg ended, so
    // arcTo() adds no extra line. The negative sweep takes it clockwise over the top to (11, 5.5),
    // where the right leg begins.
    shackle.arcTo(QRectF(5, 2.5, 6, 6), 180, -180);
    shackle.lineTo(11, 8);
    p.setPen(Stroke(kGrey.darker(130), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    // The body is drawn after the shackle and covers the ends of its legs, which reach down to y =
    // 8 while the body begins at 7.5.
    p.setPen(Stroke(kGoldDark, 1.0));
    p.setBrush(kGold);
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(8, 10.6), 1.3, 1.3);
    p.drawRect(QRectF(7.4, 10.6, 1.2, 2.6));
}

void Synchronize(QPainter& p) {
    // The two arcs start 180 degrees apart, at 170 and -10, and have the same sweep, so one is the
    // other turned half way round. Sweeping 105 of the 180 degrees leaves 75 for each arrow head
    // and the gap behind it.
    ArcArrow(p, QPointF(8, 8), 5.5, 170, -105, kBlue, 2.0);
    ArcArrow(p, QPointF(8, 8), 5.5, -10, -105, kGreen, 2.0);
}

void PaperPlane(QPainter& p) {
    // The three faces share the line from the nose to the fold and get darker from the wing to the
    // keel. The order matters: the last triangle overlaps the second one and has to lie on top.
    const QPointF nose(15, 1), wing(0.5, 7.5), fold(6.5, 9.5), lower(10, 15), foot(6.5, 14);
    p.setPen(Stroke(kBlueDark, 1.0));
    p.setBrush(kBlueLight);
    p.drawPolygon(QPolygonF({nose, wing, fold}));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({nose, fold, lower}));
    p.setBrush(kBlueDark);
    p.drawPolygon(QPolygonF({nose, fold, foot}));
}

void Floppy(QPainter& p) {
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12, 1.5);
    body.lineTo(14.5, 4);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.setPen(Stroke(kBlueDark, 1.0));
    p.setBrush(kBlue);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    // Label, shutter and slot are laid over the finished body in turn. The slot lies inside the
    // shutter, so it has to follow it.
    p.setBrush(kPaper);
    p.drawRect(QRectF(3.5, 8.5, 9, 6));
    p.setBrush(kGreyLight);
    p.drawRect(QRectF(4.5, 1.5, 7, 4.5));
    p.setBrush(kBlueDark);
    p.drawRect(QRectF(9, 2.5, 1.5, 2.5));
    TextLines(p, 5, 11, {10.5, 12.5}, kLine);
}

void Decline(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(Stroke(kPaper, 2.0));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

void Pencil(QPainter& p) {
    p.save();
    // As in OutgoingDraft(), the pencil is drawn along the x axis and then turned, here about the
    // middle of the icon. Its point at -8.8 lands near (1.8, 14.2), and the end of the rubber at 7
    // near (12.9, 3.1).
    p.translate(8, 8);
    p.rotate(-45);
    p.setPen(Stroke(kInk, 1.0));
    p.setBrush(kGold);
    p.drawRect(QRectF(-4.5, -2, 9, 4));
    p.setBrush(QColor(0xe8, 0x8f, 0x9a));
    p.drawRect(QRectF(4.5, -2, 2.5, 4));
    p.setBrush(QColor(0xf3, 0xd9, 0xb1));
    p.drawPolygon(QPolygonF({QPointF(-4.5, -2), QPointF(-8.5, 0), QPointF(-4.5, 2)}));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The lead is painted over the end of the wooden cone and reaches 0.3 units past it, so that
    // the point comes out dark.
    p.drawPolygon(QPolygonF({QPointF(-7, -0.75), QPointF(-8.8, 0), QPointF(-7, 0.75)}));
    p.restore();
}

void DeleteSelected(QPainter& p) {
    Sheet(p, QRectF(2.5, 0.5, 10, 14), kInk, kPaper);
    TextLines(p, 4.5, 8.5, {4.5}, kInk);
    TextLines(p, 4.5, 10.5, {7.5, 9.5}, kLine);
    BadgeCross(p);
}

void DeleteRead(QPainter& p) {
    TrashCan(p, kGreyLight);
    BadgeCheck(p);
}

void DeleteAll(QPainter& p) {
    TrashCan(p, QColor(0xf0, 0x9a, 0x92));
}

void Subscribe(QPainter& p) {
    NormalGroup(p);
    BadgePlus(p);
}

// ---- Application icon ------------------------------------------------------------------------
//
// Drawn on a 64-unit grid; reader/desktop/pelorin.svg is the same drawing and must be kept in
// step with it.

void AppIcon(QPainter& p) {
    // The gradient runs from 4 to 60, the top and bottom of the rounded plate, so that the full
    // range of colour falls inside it.
    QLinearGradient ground(0, 4, 0, 60);
    ground.setColorAt(0, QColor(0x3b, 0x8f, 0xd9));
    ground.setColorAt(1, QColor(0x1f, 0x5f, 0xa6));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);

    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(12, 15, 40, 28), 6, 6);
    QPainterPath tail;
    tail.moveTo(20, 41);
    tail.lineTo(19, 52);
    tail.lineTo(31, 41);
    tail.closeSubpath();
    p.setBrush(kPaper);
    p.drawPath(bubble.united(tail));

    p.setBrush(QColor(0x2d, 0x72, 0xb8));
    p.drawRoundedRect(QRectF(18, 21, 22, 4), 2, 2);
    p.setBrush(QColor(0x9d, 0xb7, 0xd0));
    p.drawRoundedRect(QRectF(18, 28, 28, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(18, 34, 18, 3), 1.5, 1.5);

    // The dot overlaps the upper right corner of the bubble. Its white outline, 3 units wide,
    // merges with the bubble and cuts a clear edge into the blue around it.
    p.setPen(QPen(kPaper, 3));
    p.setBrush(QColor(0xf2, 0x8c, 0x28));
    p.drawEllipse(QPointF(49, 15), 8, 8);
}

QImage AppIconImage(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / 64.0, pixels / 64.0);
    AppIcon(p);
    return image;
}

// ---- Pictures of the built-in pages -----------------------------------------------------------

QFont PageFont(int pixelSize, int weight) {
    // The size is in pixels and not in points, so the text keeps its proportion to the picture
    // whatever the screen's resolution. If the family is missing, the style hint leads Qt to
    // another sans serif font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Soft waves along the lower edge of a picture of width w, from height `top` down to h.
void Waves(QPainter& p, qreal w, qreal h, qreal top) {
    const QColor shades[] = {QColor(0x9c, 0xc6, 0xea, 150), QColor(0x5d, 0x9f, 0xdb, 170),
                             QColor(0x2d, 0x72, 0xb8, 200)};
    // Spreads three waves evenly over the height. For h = 320 and top = 249.6 the rise is about
    // 23.5, and the waves sit at about 249.6, 273.1 and 296.5.
    const qreal rise = (h - top) / 3;
    for (int i = 0; i < 3; ++i) {
        const qreal y = top + i * rise;
        QPainterPath wave;
        wave.moveTo(0, y + rise * 0.6);
        wave.cubicTo(w * 0.3, y - rise * 0.4, w * 0.6, y + rise * 1.4, w, y);
        // Each wave is filled right down to h, so the later ones lie over the earlier. The shades
        // are translucent, and the colour deepens from step to step towards the bottom edge.
        wave.lineTo(w, h);
        wave.lineTo(0, h);
        wave.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(shades[i]);
        p.drawPath(wave);
    }
}

QImage BackgroundFull(int f) {
    const int w = 240 * f, h = 320 * f;
    // An opaque format, since the sky fills the whole picture. That fill also has to come first,
    // because the pixels of the new image are undefined.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0xe4, 0xf0, 0xfb));
    sky.setColorAt(0.7, QColor(0xfb, 0xfd, 0xff));
    sky.setColorAt(1, QColor(0xff, 0xff, 0xff));
    p.fillRect(image.rect(), sky);
    Waves(p, w, h, h * 0.78);

    const int icon = 72 * f;
    // At factor 1 the icon is centred at (240 - 72) / 2 = 84 and takes the rows from 62 to 134.
    // The title follows from 142 to 186 and the line below it from 186 to 204. These positions are
    // multiplied by the factor, so both sizes have the same layout.
    p.drawImage(QPointF((w - icon) / 2.0, 62.0 * f), AppIconImage(icon));

    p.setPen(QColor(0x1d, 0x4f, 0x85));
    p.setFont(PageFont(34 * f, QFont::Bold));
    p.drawText(QRectF(0, 142 * f, w, 44 * f), Qt::AlignCenter, QStringLiteral("Pelorin"));
    p.setPen(QColor(0x4e, 0x63, 0x78));
    p.setFont(PageFont(12 * f, QFont::Normal));
    p.drawText(QRectF(0, 186 * f, w, 18 * f), Qt::AlignCenter,
               QStringLiteral("News and feeds, offline"));
    return image;
}

QImage BackgroundBanner(int f) {
    const int w = 240 * f, h = 40 * f;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, w, 0);
    light.setColorAt(0, QColor(0xdc, 0xea, 0xf7));
    light.setColorAt(1, QColor(0xfa, 0xfc, 0xff));
    p.fillRect(image.rect(), light);
    // Faint curves, kept pale so that dark text on the banner stays easy to read.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QPainterPath curve;
        // At factor 1 this gives 22, 28 and 34. The three curves leave the same point on the lower
        // edge, (84, 40), and fan out to the right edge at y = 8, 14 and 20, with the alpha
        // falling from 110 to 85 and 60.
        const qreal y = h * (0.55 + 0.15 * i);
        curve.moveTo(w * 0.35, h);
        curve.cubicTo(w * 0.55, y - h * 0.5, w * 0.75, y + h * 0.3, w, y - h * 0.35);
        p.setPen(QPen(QColor(0x9c, 0xc6, 0xea, 110 - 25 * i), 1.5 * f));
        p.drawPath(curve);
    }
    // A closing line along the lower edge, 1 pixel high on the small screen and 2 on the large
    // one. It is drawn last, over the feet of the curves.
    p.fillRect(QRectF(0, h - f, w, f), QColor(0x9c, 0xc6, 0xea));
    return image;
}

// One size on both screens.
QImage MakerLogo(int /*factor*/) {
    const int size = 48;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The centre of the gradient is up and to the left of the disc's own centre at (24, 24), so
    // the disc looks lit from that side.
    QRadialGradient disc(QPointF(18, 16), 30);
    disc.setColorAt(0, QColor(0x3b, 0x8f, 0xd9));
    disc.setColorAt(1, QColor(0x17, 0x4a, 0x82));
    p.setBrush(disc);
    p.drawEllipse(QRectF(1, 1, 46, 46));
    // A sail over a wave.
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF({QPointF(24, 8), QPointF(24, 31), QPointF(11, 31)}));
    p.setBrush(QColor(0xf2, 0x8c, 0x28));
    p.drawPolygon(QPolygonF({QPointF(26.5, 13), QPointF(26.5, 31), QPointF(36, 31)}));
    QPainterPath wave;
    wave.moveTo(8, 35);
    wave.cubicTo(16, 31, 20, 39, 28, 35);
    wave.cubicTo(33, 32.5, 37, 34, 40, 35);
    p.setPen(QPen(kPaper, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return image;
}

QImage RedTile(int f) {
    const int size = 32 * f;
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0xb3, 0x22, 0x22));
    // Diagonal stripes that meet across the tile edges, so that the tile repeats seamlessly.
    p.setPen(QPen(QColor(0xc2, 0x30, 0x2c), 4.0 * f));
    // Stripes lie 16 units apart along x on a tile of 32 (factor 1), so whole steps fit and the
    // pattern continues in the next tile. For i = 0 the first line only touches the upper left
    // corner, and for i = 2 the lower right one; without them those corners would lack their piece
    // of the stripe.
    for (int i = -1; i <= 2; ++i) {
        p.drawLine(QPointF(i * size - size, size), QPointF(i * size, 0));
        p.drawLine(QPointF(i * size - size / 2.0, size), QPointF(i * size + size / 2.0, 0));
    }
    return image;
}

QImage Award(int f) {
    const int w = 40 * f, h = 48 * f;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Unlike the other page pictures, this one scales the painter, so the coordinates and pen
    // widths below are units of a 40 by 48 grid and must not be multiplied by `f` again.
    p.scale(f, f);
    // Ribbon tails.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawPolygon(QPolygonF(
        {QPointF(12, 24), QPointF(19, 26), QPointF(14, 47), QPointF(11, 41), QPointF(6, 43)}));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF(
        {QPointF(28, 24), QPointF(21, 26), QPointF(26, 47), QPointF(29, 41), QPointF(34, 43)}));
    // Rosette: a scalloped gold disc with a medal in it.
    QPainterPath rosette;
    const QPointF c(20, 18);
    // Twenty-four points, 15 degrees apart, alternate between the radii 17 and 14.5 and give an
    // edge with twelve teeth. The widest extent is 20 + 17 = 37, inside the 40 units of the
    // picture.
    for (int i = 0; i < 24; ++i) {
        const qreal a = i * kPi / 12;
        const qreal r = (i % 2 == 0) ? 17 : 14.5;
        const QPointF pt = c + QPointF(std::cos(a) * r, std::sin(a) * r);
        if (i == 0) {
            rosette.moveTo(pt);
        } else {
            rosette.lineTo(pt);
        }
    }
    rosette.closeSubpath();
    p.setPen(QPen(kGoldDark, 1.0));
    p.setBrush(kGold);
    p.drawPath(rosette);
    QRadialGradient medal(QPointF(17, 15), 12);
    medal.setColorAt(0, QColor(0xff, 0xe8, 0x9a));
    medal.setColorAt(1, QColor(0xe0, 0xa8, 0x1c));
    p.setBrush(medal);
    p.drawEllipse(c, 10.5, 10.5);
    // A star on the medal.
    QPolygonF star;
    // Ten points, 36 degrees apart, alternate between radius 7 and 3 and make a star with five
    // tips. Starting at -90 degrees puts the first tip straight up at (20, 11), as y grows
    // downwards.
    for (int i = 0; i < 10; ++i) {
        const qreal a = -kPi / 2 + i * kPi / 5;
        const qreal r = (i % 2 == 0) ? 7 : 3;
        star << c + QPointF(std::cos(a) * r, std::sin(a) * r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kGoldDark);
    p.drawPolygon(star);
    return image;
}

QImage Trademark(int f) {
    const int size = 24 * f;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(kBlueDark, 1.5 * f));
    p.setBrush(kPaper);
    // The circle is inset by half the pen width so that the ring is not cut at the border: at
    // factor 2 the pen is 3 wide, the circle runs from 1.5 to 46.5, and the ring ends exactly at
    // 48.
    p.drawEllipse(QRectF(0.75 * f, 0.75 * f, size - 1.5 * f, size - 1.5 * f));
    p.setPen(kBlueDark);
    p.setFont(PageFont(10 * f, QFont::Bold));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("TM"));
    return image;
}

// The names the pages use. Behind them are the bitmaps 195 / 251 (full background), 197 / 254
// (the banner, one picture under three names), 199 (logo) and 255 / 256 (red tile), small /
// large screen.
struct NamedEntry {
    const char* name;
    QImage (*draw)(int factor);  // factor 1 for the small screen, 2 for the large one
};

// NamedPicture() compares these names to the letter, so a spelling changed here no longer matches
// a page that asks for the old one.
constexpr NamedEntry kNamedPictures[] = {
    {"background-full.jpg", BackgroundFull},
    {"background-1.jpg", BackgroundBanner},
    {"background-2.jpg", BackgroundBanner},
    {"background-3.jpg", BackgroundBanner},
    {"moog.gif", MakerLogo},
    {"red-backgroung.gif", RedTile},
    {"award.gif", Award},
    {"trademark.gif", Trademark},
};

}  // namespace

QPixmap Picture(int resource, int scale) {
    scale = std::max(scale, 1);
    switch (resource) {
        case bitmap::kGroupNormal:
        case bitmap::kGroupNormalLarge:
            return Icon(scale, NormalGroup);
        case bitmap::kGroupHasNew:
        case bitmap::kGroupHasNewLarge:
            return Icon(scale, GroupHasNew);
        case bitmap::kGroupPassive:
        case bitmap::kGroupPassiveLarge:
            return Icon(scale, GroupPassive);
        case bitmap::kGroupBusy:
        case bitmap::kGroupBusyLarge:
            return Icon(scale, GroupBusy);
        case bitmap::kGroupBroken:
        case bitmap::kGroupBrokenLarge:
            return Icon(scale, GroupBroken);
        case bitmap::kCaptionMenu:
        case bitmap::kCaptionMenuLarge:
            return Icon(scale, CaptionMenu);
        case bitmap::kSeparator:
            return QPixmap::fromImage(Render(2, kIconUnits, scale, Separator));
        case bitmap::kFullScreen:
        case bitmap::kFullScreenLarge:
            return Icon(scale, FullScreen);
        case bitmap::kTaskDefault:
            return Icon(scale, Hourglass);
        case bitmap::kTaskFetching:
            return Icon(scale, Download);
        case bitmap::kTaskPosting:
            return Icon(scale, Upload);
        case bitmap::kTaskPacking:
            return Icon(scale, Parcel);
        case bitmap::kArticleUnread:
        case bitmap::kArticleUnreadLarge:
            return Icon(scale, ArticleUnread);
        case bitmap::kArticleUnreadWithBody:
        case bitmap::kArticleUnreadWithBodyLarge:
            return Icon(scale, ArticleUnreadWithBody);
        case bitmap::kArticleRead:
        case bitmap::kArticleReadLarge:
            return Icon(scale, ArticleRead);
        case bitmap::kArticleLocked:
        case bitmap::kArticleLockedLarge:
            return Icon(scale, ArticleLocked);
        case bitmap::kArticleReadUnreadReplies:
        case bitmap::kArticleReadUnreadRepliesLarge:
            return Icon(scale, ArticleReadWithUnreadReplies);
        case bitmap::kArticleDeleted:
        case bitmap::kArticleDeletedLarge:
            return Icon(scale, ArticleDeleted);
        case bitmap::kOutgoingDraft:
        case bitmap::kOutgoingDraftLarge:
            return Icon(scale, OutgoingDraft);
        case bitmap::kOutgoingSent:
        case bitmap::kOutgoingSentLarge:
            return Icon(scale, OutgoingSent);
        case bitmap::kThreadLastReply:
        case bitmap::kThreadLastReplyLarge:
            return Icon(scale, ThreadLastReply);
        case bitmap::kThreadReply:
        case bitmap::kThreadReplyLarge:
            return Icon(scale, ThreadReply);
        case bitmap::kThreadStartWithReplies:
        case bitmap::kThreadStartWithRepliesLarge:
            return Icon(scale, ThreadStartWithReplies);
        case bitmap::kThreadLoneStart:
        case bitmap::kThreadLoneStartLarge:
            return Icon(scale, ThreadLoneStart);
        default:
            return QPixmap();
    }
}

QPixmap CommandPicture(int command, int scale) {
    scale = std::max(scale, 1);
    switch (command) {
        case kReturnToGroups:
            return Icon(scale, ReturnToGroups);
        case kPreviousArticle:
            return Icon(scale, PreviousArticle);
        case kNextArticle:
            return Icon(scale, NextArticle);
        case kNewArticle:
            return Icon(scale, NewArticle);
        case kReplyByEmail:
            return Icon(scale, ReplyByEmail);
        case kReplyToGroup:
            return Icon(scale, ReplyToGroup);
        case kToggleAutoformat:
            return Icon(scale, ToggleAutoformat);
        case kSetFilter:
            return Icon(scale, SetFilter);
        case kUnreadOnly:
            return Icon(scale, UnreadOnly);
        case kToggleStructuredView:
            return Icon(scale, StructuredView);
        case kToggleLockedView:
            return Icon(scale, Padlock);
        case kSynchronizeAll:
            return Icon(scale, Synchronize);
        case kSendAll:
            // The same arrow as the posting task in Picture(), so a change to Upload() shows in
            // both places.
            return Icon(scale, Upload);
        case kPackDatabase:
            return Icon(scale, Parcel);  // the same parcel as the packing task
        case kSubscribe:
            return Icon(scale, Subscribe);
        case kPost:
            return Icon(scale, PaperPlane);
        case kSaveToDrafts:
            return Icon(scale, Floppy);
        case kDecline:
            return Icon(scale, Decline);
        case kEdit:
            return Icon(scale, Pencil);
        case kDeleteSelected:
            return Icon(scale, DeleteSelected);
        case kDeleteRead:
            return Icon(scale, DeleteRead);
        case kDeleteAll:
            return Icon(scale, DeleteAll);
        default:
            return QPixmap();
    }
}

// Upper and lower case matter in `name`. The picture is drawn anew on each call, so a caller that
// needs it often should keep it.
QImage NamedPicture(const QString& name, bool largeScreen) {
    for (const NamedEntry& entry : kNamedPictures) {
        if (name == QLatin1String(entry.name)) {
            return entry.draw(largeScreen ? 2 : 1);
        }
    }
    return QImage();
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Drawing each size separately keeps the small ones crisper than shrinking a large picture
    // would. QIcon chooses among them when it is asked for a size.
    for (int pixels : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(AppIconImage(pixels)));
    }
    return icon;
}

}  // namespace ui
