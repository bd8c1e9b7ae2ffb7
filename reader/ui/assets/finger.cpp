#include "reader/ui/assets/finger.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStyleOption>
#include <algorithm>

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

// Controls never lower than a finger, tool buttons never narrower than three quarters of one,
// scroll bars and menu scrollers of the scale, long menus scrolling within the screen.
class FingerStyle : public QProxyStyle {
  public:
    explicit FingerStyle(int scale) : scale_(std::max(1, scale)) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const int finger = kFingerRowPixels * scale_;
        switch (type) {
            case CT_ToolButton:
                size.setWidth(std::max(size.width(), finger * 3 / 4));
                [[fallthrough]];
            case CT_PushButton:
            case CT_LineEdit:
            case CT_ComboBox:
            case CT_SpinBox:
            case CT_CheckBox:
            case CT_RadioButton:
            case CT_TabBarTab:
            case CT_ItemViewItem:
                size.setHeight(std::max(size.height(), finger));
                break;
            case CT_MenuItem: {
                const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                if (!item || item->menuItemType != QStyleOptionMenuItem::Separator)
                    size.setHeight(std::max(size.height(), finger));
                break;
            }
            default:
                break;
        }
        return size;
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
            case PM_ScrollBarExtent:
                return value * scale_;
            case PM_MenuScrollerHeight:
                return std::max(value, kFingerRowPixels * scale_ * 2 / 3);
            case PM_ButtonIconSize:
            case PM_SmallIconSize:
                return 16 * scale_;
            default:
                return value;
        }
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

  private:
    int scale_;
};

}  // namespace

QString FingerMenuSheet(int scale) {
    // A style sheet sizes the items itself: the least height is said here.
    return QStringLiteral("QMenu::item { padding: %1px %2px %1px %3px; min-height: %4px; }")
        .arg(4 * scale)
        .arg(12 * scale)
        .arg(20 * scale)
        .arg((kFingerRowPixels - 8) * scale);
}

void ApplyScaleToApplication(int scale) {
    scale = std::max(1, scale);
    QFont font = QApplication::font();
    font.setPixelSize(kDialogFontPixels * scale);
    QApplication::setFont(font);
    QApplication::setStyle(new FingerStyle(scale));
}

void FitMessageBox(QMessageBox* box, int scale) {
    scale = std::max(1, scale);
    QFont font = box->font();
    font.setPixelSize(kDialogFontPixels * scale);
    box->setFont(font);
    auto* buttons = box->findChild<QDialogButtonBox*>();
    if (buttons == nullptr)
        return;
    const QScreen* screen = box->parentWidget() ? box->parentWidget()->screen() : box->screen();
    const int room = screen ? screen->availableGeometry().width() : 240 * scale;
    int wanted = 0;
    for (QAbstractButton* button : buttons->buttons()) {
        button->setFont(font);
        button->setMinimumHeight(kFingerRowPixels * scale);
        wanted += button->sizeHint().width() + 6 * scale;
    }
    // A row of buttons wider than the screen would be squeezed until their texts are cut.
    if (wanted > room * 9 / 10)
        buttons->setOrientation(Qt::Vertical);
    // On a small screen the box would wrap its text to half the screen's width, and grow past
    // its bottom: the text gets two thirds of the width.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const int text = QFontMetrics(font).horizontalAdvance(box->text());
        label->setMinimumWidth(std::min(text, room * 2 / 3));
    }
}

namespace {

// The hint's label over the view's viewport, shown while the model has no rows.
class EmptyHint : public QObject {
  public:
    EmptyHint(QAbstractItemView* view, const QString& hint, std::function<bool()> ready)
        : QObject(view), view_(view), viewport_(view->viewport()), ready_(std::move(ready)) {
        label_ = new QLabel(hint, view->viewport());
        label_->setObjectName(QStringLiteral("emptyHint"));
        label_->setWordWrap(true);
        label_->setAlignment(Qt::AlignCenter);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label_->setForegroundRole(QPalette::PlaceholderText);
        view->viewport()->installEventFilter(this);
        // Looked at whenever the view paints: models come and go, rows arrive in bulk.
        Update();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport as it was given: asking the view for it while the view is being
        // destroyed (its viewport goes last) is asking a half-destroyed object.
        if (watched == viewport_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Paint))
            Update();
        return QObject::eventFilter(watched, event);
    }

  private:
    void Update() {
        const QAbstractItemModel* model = view_->model();
        const bool empty =
            (model == nullptr || model->rowCount(view_->rootIndex()) == 0) && (!ready_ || ready_());
        const QRect area = view_->viewport()->rect().adjusted(8, 8, -8, -8);
        if (label_->geometry() != area)
            label_->setGeometry(area);
        if (label_->isHidden() == empty)
            label_->setVisible(empty);
    }

    QAbstractItemView* view_;
    QObject* viewport_;
    std::function<bool()> ready_;
    QLabel* label_;
};

}  // namespace

void SetEmptyHint(QAbstractItemView* view, const QString& hint, std::function<bool()> ready) {
    new EmptyHint(view, hint, std::move(ready));
}

void FingerSizedMenu(QMenu* menu, const QFont& font, int scale) {
    menu->setFont(font);
    menu->setStyleSheet(FingerMenuSheet(scale));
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
    // Under the program's style of the scale they are already.
    if (scale <= 1 || dynamic_cast<FingerStyle*>(QApplication::style()) != nullptr)
        return;
    auto* style = new ScaledScrollBars(scale, window);
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        area->verticalScrollBar()->setStyle(style);
        area->horizontalScrollBar()->setStyle(style);
    }
}

}  // namespace ui
