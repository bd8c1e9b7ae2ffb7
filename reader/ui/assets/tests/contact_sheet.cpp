// Renders every picture of reader/ui/assets at both screen scales into one PNG, so that the
// artwork can be looked at in one place:  contact_sheet OUT.png
#include <QApplication>
#include <QPainter>
#include <QVector>

#include <cstdio>

#include "reader/ui/assets/pictures.h"

namespace {

// Pairs a number to ask for with the caption printed under it. The number is a bitmap resource
// number in kIcons and a command number in kCommands, so the two tables cannot be swapped.
struct Entry {
    int number;
    const char* label;
};

// One number per icon is enough here: the drawing size follows the scale passed to Picture(), not
// the number, so 147 is asked for at scale 1 and again at scale 2.
const Entry kIcons[] = {
    {147, "147 normal"}, {146, "146 has new"}, {148, "148 passive"}, {173, "173 busy"},
    {189, "189 broken"}, {132, "132 menu"},    {131, "131 sep"},     {140, "140 full scr"},
    {133, "133 task"},   {165, "165 fetch"},   {166, "166 post"},    {187, "187 pack"},
    {172, "172 draft"},  {178, "178 sent"},
};

const Entry kCommands[] = {
    {32919, "Return"},    {32795, "Previous"},  {32796, "Next"},       {32800, "New"},
    {32793, "Re e-mail"}, {32794, "Re group"},  {32792, "Autoformat"}, {32801, "Filter"},
    {32802, "Unread"},    {32923, "Structure"}, {32934, "Locked"},     {32809, "Sync all"},
    {32846, "Send all"},  {32880, "Pack db"},   {32806, "Subscribe"},  {32797, "Post"},
    {32799, "Drafts"},    {32798, "Decline"},   {32834, "Edit"},       {32835, "Del sel"},
    {32869, "Del read"},  {32838, "Del all"},
};

// Width of one cell in pixels. The widest thing in it is a 4x icon, 16 * 4 = 64 pixels, which
// leaves 12 for the gap to the next cell.
constexpr int kCell = 76;

// One row of icons at 1x, 2x and 4x (the 4x is the 2x enlarged without smoothing, for detail).
int DrawIconRows(QPainter& p, int top, const QVector<QPixmap>& small, const QVector<QPixmap>& big,
                 const QStringList& labels) {
    // The sheet width in main() is computed for this same count of 12 cells, so the two have to
    // change together.
    const int perRow = 12;
    for (int i = 0; i < small.size(); ++i) {
        const int x = 8 + (i % perRow) * kCell;
        // A band of 130 holds the 1x and 2x icons (at most 32 high), the 4x one from 38 to 102 and
        // the caption from 104 to 120.
        const int y = top + (i / perRow) * 130;
        p.drawPixmap(x, y, small[i]);
        p.drawPixmap(x + 22, y, big[i]);
        p.drawPixmap(QRect(x, y + 38, big[i].width() * 2, big[i].height() * 2), big[i]);
        p.drawText(QRect(x - 4, y + 104, kCell, 16), Qt::AlignLeft, labels[i]);
    }
    // Rounds up to whole rows, so that a partly filled last row is counted: 14 icons give (14 +
    // 11) / 12 = 2 rows, 260 pixels.
    return top + ((small.size() + perRow - 1) / perRow) * 130;
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the argument count is looked at, because QApplication takes the options it
    // knows out of argv and lowers argc.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: contact_sheet OUT.png\n");
        return 2;
    }
    // The height is only an upper limit for drawing; the unused part is cut off before saving.
    QImage sheet(8 + 12 * kCell + 8, 2400, QImage::Format_RGB32);
    sheet.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::black);

    QVector<QPixmap> small, big;
    QStringList labels;
    for (const Entry& e : kIcons) {
        small << ui::Picture(e.number, 1);
        big << ui::Picture(e.number, 2);
        labels << QString::fromLatin1(e.label);
    }
    int y = DrawIconRows(p, 8, small, big, labels) + 8;
    small.clear();
    big.clear();
    labels.clear();
    for (const Entry& e : kCommands) {
        small << ui::CommandPicture(e.number, 1);
        big << ui::CommandPicture(e.number, 2);
        labels << QString::fromLatin1(e.label);
    }
    y = DrawIconRows(p, y, small, big, labels) + 8;

    // The application icon at its sizes.
    int x = 8;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        p.drawPixmap(x, y, ui::ApplicationIcon().pixmap(size, size));
        x += size + 12;
    }
    y += 128 + 12;

    // Page pictures, small screen then large screen.
    const char* names[] = {"background-full.jpg", "background-1.jpg", "moog.gif",
                           "red-backgroung.gif",  "award.gif",        "trademark.gif"};
    x = 8;
    int rowHeight = 0;
    for (bool large : {false, true}) {
        for (const char* name : names) {
            const QImage image = ui::NamedPicture(QString::fromLatin1(name), large);
            // Starts a new row when the picture would cross the right edge. The first large
            // background would end at 680 + 480 = 1160, beyond the 928 of the sheet, so it moves
            // down below the 320-pixel small one.
            if (x + image.width() > sheet.width()) {
                x = 8;
                y += rowHeight + 8;
                rowHeight = 0;
            }
            p.drawImage(x, y, image);
            x += image.width() + 8;
            rowHeight = std::max(rowHeight, image.height());
        }
    }
    // The painter has to let go of the sheet before the sheet is replaced by its cropped copy.
    p.end();
    sheet = sheet.copy(0, 0, sheet.width(), std::min(sheet.height(), y + rowHeight + 8));
    return sheet.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
