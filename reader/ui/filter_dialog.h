// The Filter dialog of the reader screens: one line of text, "Set" and "Clear" (which sets an
// empty filter).
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace ui {

class FilterDialog : public QDialog {
  public:
    FilterDialog(const QString& text, QWidget* parent);
    // The filter to set when the dialog was accepted.
    QString text() const;

  private:
    QLineEdit* edit_;
};

}  // namespace ui
