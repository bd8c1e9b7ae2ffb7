// The chooser's pictures, drawn in code: the handheld with its screen for each variant, and the
// package's components.
//
// GUI thread only (QPixmap). Each call draws anew.
#pragma once

#include <QPixmap>

namespace setup {

namespace picture {
constexpr int kQvgaScreen = 133;  // dialog 102 on a QVGA screen
constexpr int kVgaScreen = 243;   // dialog 102 on a VGA screen
constexpr int kComponentsQvga = 244;
constexpr int kComponentsVga = 245;
}  // namespace picture

// The picture with the given number, for the chooser's scale (1 or 2); a null pixmap for a
// number that names none. The screen pictures are 48 x 64 pixels at scale 1, the components
// picture 48 x 48.
QPixmap ChooserPicture(int number, int scale);

}  // namespace setup
