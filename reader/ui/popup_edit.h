// The edit fields' tap-and-hold menu: Copy, Cut, Paste, Clear, Select All and Undo, acting on
// the field itself (a read-only field offers only Copy and Select All). The right button on a
// desktop opens the same menu.
#pragma once

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace ui {

void InstallEditPopup(QLineEdit* edit);
void InstallEditPopup(QPlainTextEdit* edit);

}  // namespace ui
