/*
 * Paints small pictures with QPainter on transparent pixmaps, laid out in fixed design units that
 * a painter scale enlarges. ChooserPicture is the one way in: it brings the scale to 1 or 2, then
 * picks a drawing by number. The two drawing helpers rely on that, since they multiply pixel sizes
 * by the scale unchecked. Nothing is cached or shared between calls.
 */
#include "setup/chooser/chooser_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace setup {
namespace {

// A handheld: a dark body with its screen, the screen showing a grid as fine as the variant's
// pixels (twice as fine for VGA) and the size written below.
QPixmap Handheld(bool vga, int scale) {
    const int w = 48 * scale, h = 64 * scale;
    QPixmap pixmap(w, h);
    // A new QPixmap has undefined content, so it is cleared first; the area round the body then
    // stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates lie in a 48 x 64 space at either scale; multiplying them by `scale`
    // as well would enlarge twice.
    p.scale(scale, scale);
    QLinearGradient body(0, 0, 48, 0);
    body.setColorAt(0, QColor(0x3a, 0x44, 0x52));
    body.setColorAt(1, QColor(0x22, 0x29, 0x33));
    p.setPen(QPen(QColor(0x15, 0x19, 0x20), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6.5, 1.5, 35, 61), 5, 5);
    const QRectF screen(10, 6, 28, 40);
    QLinearGradient glass(0, screen.top(), 0, screen.bottom());
    glass.setColorAt(0, QColor(0xd8, 0xea, 0xfb));
    glass.setColorAt(1, QColor(0x8f, 0xb8, 0xe3));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRect(screen);
    // Width 0 is a cosmetic pen: one device pixel at both scales.
    p.setPen(QPen(QColor(0x4a, 0x78, 0xa8, 110), 0));
    // The screen is 28 wide from x = 10: step 4 puts lines at 14, 18 ... 34, making 7 columns, and
    // step 2 makes 14. Both loops stop short of the edge.
    const qreal step = vga ? 2.0 : 4.0;
    for (qreal x = screen.left() + step; x < screen.right(); x += step)
        p.drawLine(QPointF(x, screen.top()), QPointF(x, screen.bottom()));
    for (qreal y = screen.top() + step; y < screen.bottom(); y += step)
        p.drawLine(QPointF(screen.left(), y), QPointF(screen.right(), y));
    // The keys below the screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8d, 0x99, 0xa8));
    p.drawEllipse(QPointF(24, 54), 4.5, 4.5);
    p.drawRoundedRect(QRectF(11, 51, 7, 5), 2, 2);
    p.drawRoundedRect(QRectF(30, 51, 7, 5), 2, 2);
    // The variant's name over the screen.
    QFont font = p.font();
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x10, 0x2a, 0x4a));
    p.drawText(screen, Qt::AlignCenter, vga ? QStringLiteral("VGA") : QStringLiteral("QVGA"));
    return pixmap;
}

// Three stacked parts: the home-screen item, the news transport and the feed transport.
QPixmap Components(int scale) {
    const int size = 48 * scale;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QColor colours[] = {QColor(0x2f, 0x7d, 0xd1), QColor(0x3c, 0xa0, 0x5a),
                              QColor(0xf0, 0x8c, 0x28)};
    for (int i = 0; i < 3; ++i) {
        // Offsets of 4 and 12 with a height of 11 leave a gap of 1 between boxes; the third spans
        // x = 12 to 46, inside the 48 units.
        const QRectF box(4 + 4 * i, 6 + 12 * i, 34, 11);
        p.setPen(QPen(colours[i].darker(150), 1));
        p.setBrush(colours[i]);
        p.drawRoundedRect(box, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawRect(QRectF(box.left() + 4, box.top() + 4, 18, 3));
    }
    // A tick: the parts to keep.
    QPainterPath tick;
    tick.moveTo(30, 38);
    tick.lineTo(35, 44);
    tick.lineTo(45, 30);
    p.setPen(QPen(QColor(0x1f, 0x8a, 0x3a), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush is still the white of the last box; drawPath would fill the open tick with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return pixmap;
}

}  // namespace

QPixmap ChooserPicture(int number, int scale) {
    scale = scale < 2 ? 1 : 2;
    switch (number) {
        case picture::kQvgaScreen:
            return Handheld(false, scale);
        case picture::kVgaScreen:
            return Handheld(true, scale);
        case picture::kComponentsQvga:
        case picture::kComponentsVga:
            return Components(scale);
        default:
            return QPixmap();
    }
}

}  // namespace setup
