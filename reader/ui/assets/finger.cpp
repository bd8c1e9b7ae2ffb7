/*
 * Adapts menus, indicators and scroll bars to the screen scale by replacing their style or style
 * sheet. The sizes are pixel counts multiplied by the scale. ScaleIndicator() goes through
 * StyleKeepingFont(), while ScaleScrollBars() hands one proxy style to the scroll bars it finds.
 */
#include "reader/ui/assets/finger.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QMenu>
#include <QProxyStyle>
#include <QScrollBar>
#include <QString>

namespace ui {

namespace {

class ScaledScrollBars : public QProxyStyle {
  public:
    // The window owns the style, because QWidget::setStyle() takes no ownership.
    ScaledScrollBars(int scale, QObject* owner) : scale_(scale) { setParent(owner); }
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_ScrollBarExtent ? value * scale_ : value;
    }

  private:
    int scale_;
};

}  // namespace

void FingerSizedMenu(QMenu* menu, const QFont& font, int scale) {
    menu->setFont(font);
    // Style sheet padding runs top, right, bottom, left: scale 2 gives 8, 24, 8 and 40 pixels.
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding: %1px %2px %1px %3px; }")
                            .arg(4 * scale)
                            .arg(12 * scale)
                            .arg(20 * scale));
}

void StyleKeepingFont(QWidget* widget, const QString& sheet) {
    widget->setFont(widget->font());
    widget->setStyleSheet(sheet);
}

void ScaleIndicator(QWidget* box, int scale) {
    StyleKeepingFont(box, QStringLiteral("QCheckBox::indicator, QRadioButton::indicator { "
                                         "width: %1px; height: %1px; }")
                              .arg(14 * scale));
}

void ScaleScrollBars(QWidget* window, int scale) {
    if (scale <= 1)
        return;
    auto* style = new ScaledScrollBars(scale, window);
    // Finds only scroll areas that exist now, so call this once the window is filled.
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        area->verticalScrollBar()->setStyle(style);
        area->horizontalScrollBar()->setStyle(style);
    }
}

}  // namespace ui
