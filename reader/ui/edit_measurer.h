// A text edit as the reformatter sees it: its client width and its font's text widths, with a
// fallback width for the time before it is laid out.
#pragma once

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QString>

#include "shared/message/text_reformatter.h"

namespace ui {

class EditMeasurer : public message::TextMeasurer {
  public:
    // `view`: the widget whose width stands in while the edit is not laid out yet.
    EditMeasurer(const QPlainTextEdit* edit, const QWidget* view) : edit_(edit), view_(view) {}
    int ClientWidth() const override { return edit_->viewport()->width(); }
    int MainViewClientWidth() const override { return view_ ? view_->width() : 0; }
    int TextWidth(std::u16string_view text) const override {
        return QFontMetrics(edit_->font())
            .horizontalAdvance(
                QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    }

  private:
    const QPlainTextEdit* edit_;
    const QWidget* view_;
};

}  // namespace ui
