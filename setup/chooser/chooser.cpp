#include "setup/chooser/chooser.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <sstream>

#include "setup/chooser/chooser_pictures.h"

namespace setup {
namespace {

constexpr int kVgaShortSide = 480;  // pixels the VGA layout needs across

// Sizes at scale 1, in pixels.
constexpr int kFontPixels = 12;
constexpr int kMargin = 6;
constexpr int kSpacing = 6;
constexpr int kTouchHeight = 28;    // a row a finger can hit
constexpr int kIndicatorSize = 16;  // radio button and check box marks
constexpr int kButtonWidth = 88;

constexpr char kQvgaText[] =
    "Zarvento Setup Program detected that you device screen resolution is QVGA (240x320). It's "
    "reconmended to install QVGA version of Pelorin.";
constexpr char kVgaText[] =
    "Zarvento Setup Program detected that you device screen resolution is VGA (480x640). It's "
    "reconmended to install VGA version of Pelorin.";
constexpr char kComponentsText[] =
    "Zarvento Pelorin package contains following components. Select components which you want to "
    "install.";

// Fonts, finger-sized rows and marks for the chooser's scale.
void Style(QDialog* dialog, int scale) {
    QFont font = dialog->font();
    // A pixel size, not a point size, keeps the text in step with the rows and marks, which are
    // also in pixels: 12 at scale 1, 24 at scale 2.
    font.setPixelSize(kFontPixels * scale);
    dialog->setFont(font);
    // Each arg call fills every place of the lowest marker left, so the order of the calls
    // matters: the first sets both %1 heights, the third both sides of the %3 mark. At scale 2
    // this gives 56 pixel rows, 12 pixel gaps, 32 pixel marks and buttons at least 176 wide.
    dialog->setStyleSheet(
        QStringLiteral(
            "QRadioButton, QCheckBox { min-height: %1px; spacing: %2px; }"
            "QRadioButton::indicator, QCheckBox::indicator { width: %3px; height: %3px; }"
            "QPushButton { min-height: %1px; min-width: %4px; }")
            .arg(kTouchHeight * scale)
            .arg(kSpacing * scale)
            .arg(kIndicatorSize * scale)
            .arg(kButtonWidth * scale));
    dialog->setWindowTitle(QString::fromLatin1(kChooserCaption));
    // 240x320 at scale 1 and 480x640 at scale 2, the two screen sizes named in the texts.
    dialog->resize(240 * scale, 320 * scale);
}

QLabel* Text(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    // Without wrapping, the long sentence would ask for a label far wider than the screen.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* Picture(int number, int scale, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ChooserPicture(number, scale));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

// Stores the number as the widget's object name, so it can be looked up with findChild. The
// pointer comes back with its own type, which lets a widget be created, named and stored in one
// expression.
template <typename T>
T* Named(T* widget, int number) {
    widget->setObjectName(QString::number(number));
    return widget;
}

// The dialog's own button, at the bottom right.
QHBoxLayout* ButtonRow(QPushButton* button) {
    // Enter then presses this button.
    button->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    return row;
}

// Check boxes and radio buttons that answer a tap anywhere in their row, not only on the mark and
// the text: a finger aims at the row.
class RowCheckBox : public QCheckBox {
  public:
    RowCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

  protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

class RowRadioButton : public QRadioButton {
  public:
    RowRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

  protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

QString VariantName(ScreenVariant variant) {
    return variant == ScreenVariant::kVga ? QStringLiteral("VGA") : QStringLiteral("QVGA");
}

}  // namespace

int ChooserScale(ScreenVariant detected) {
    if (detected != ScreenVariant::kVga)
        return 1;
    // The VGA layout only where it fits: a phone's screen (360x720) is larger than QVGA but
    // narrower than the 480 pixels of the VGA layout.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QSize available = screen->availableSize();
        if (std::min(available.width(), available.height()) < kVgaShortSide)
            return 1;
    }
    return 2;
}

// Preselects the detected variant, so accepting at once confirms the detection. `installing`
// changes only the button's text: "Continue >" when the components step follows, "Ok" when this is
// the only dialog. The widgets are children of the dialog and are deleted with it.
VariantDialog::VariantDialog(ScreenVariant detected, bool installing, QWidget* parent)
    : QDialog(parent) {
    const int scale = ChooserScale(detected);
    const bool vga = detected == ScreenVariant::kVga;
    Style(this, scale);
    setObjectName(QStringLiteral("102"));
    auto* top = new QHBoxLayout;
    top->setSpacing(kSpacing * scale);
    top->addWidget(
        Named(Picture(vga ? picture::kVgaScreen : picture::kQvgaScreen, scale, this), 1001));
    // Stretch 1 gives the text the width the picture leaves over.
    top->addWidget(Named(Text(vga ? kVgaText : kQvgaText, this), 1000), 1);
    qvga_ = Named(new RowRadioButton(QStringLiteral("Standard QVGA Screen (240x320)"), this), 1002);
    vga_ = Named(new RowRadioButton(QStringLiteral("Extended VGA Screen (480x640)"), this), 1003);
    (vga ? vga_ : qvga_)->setChecked(true);
    // The group makes the two buttons exclusive, which chosen() relies on when it asks only one of
    // them.
    auto* group = new QButtonGroup(this);
    group->addButton(qvga_);
    group->addButton(vga_);
    auto* button = Named(
        new QPushButton(installing ? QStringLiteral("Continue >") : QStringLiteral("Ok"), this),
        1004);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin * scale, kMargin * scale, kMargin * scale, kMargin * scale);
    layout->setSpacing(kSpacing * scale);
    layout->addLayout(top);
    layout->addWidget(qvga_);
    layout->addWidget(vga_);
    // Takes up the spare height, so the choices stay at the top and the button at the bottom.
    layout->addStretch(1);
    layout->addLayout(ButtonRow(button));
}

// Gives the current selection whether or not the dialog was accepted, so the caller has to check
// the result of exec first.
ScreenVariant VariantDialog::chosen() const {
    return vga_->isChecked() ? ScreenVariant::kVga : ScreenVariant::kQvga;
}

// Starts with all boxes ticked: the user unticks what should go. Clearing both transports is not
// prevented here; RunChooser deals with that through the plan.
ComponentsDialog::ComponentsDialog(ScreenVariant detected, QWidget* parent) : QDialog(parent) {
    const int scale = ChooserScale(detected);
    Style(this, scale);
    setObjectName(QStringLiteral("103"));
    auto* top = new QHBoxLayout;
    top->setSpacing(kSpacing * scale);
    top->addWidget(Named(Picture(detected == ScreenVariant::kVga ? picture::kComponentsVga
                                                                 : picture::kComponentsQvga,
                                 scale, this),
                         1001));
    top->addWidget(Text(kComponentsText, this), 1);
    today_ = Named(new RowCheckBox(QStringLiteral("Today Plugin"), this), 1007);
    nntp_ = Named(new RowCheckBox(QStringLiteral("NNTP Transport protocol"), this), 1005);
    rss_ = Named(new RowCheckBox(QStringLiteral("RSS Transport protocol"), this), 1006);
    for (QCheckBox* box : {today_, nntp_, rss_})
        box->setChecked(true);
    auto* finish = Named(new QPushButton(QStringLiteral("Finish"), this), 1);
    connect(finish, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin * scale, kMargin * scale, kMargin * scale, kMargin * scale);
    layout->setSpacing(kSpacing * scale);
    layout->addLayout(top);
    layout->addWidget(today_);
    layout->addWidget(nntp_);
    layout->addWidget(rss_);
    layout->addStretch(1);
    layout->addLayout(ButtonRow(finish));
}

ComponentChoice ComponentsDialog::choice() const {
    // The order has to match the fields of ComponentChoice: today item, NNTP, RSS.
    return {today_->isChecked(), nntp_->isChecked(), rss_->isChecked()};
}

// Matches the exact lower-case words, so "VGA" is refused. On failure `*variant` is left as it
// was.
bool ParseVariant(const std::string& text, ScreenVariant* variant) {
    if (text == "qvga")
        *variant = ScreenVariant::kQvga;
    else if (text == "vga")
        *variant = ScreenVariant::kVga;
    else
        return false;
    return true;
}

// Reads a comma-separated list of components to keep; those not named are dropped. "today,rss"
// gives true, false, true. An empty text keeps nothing, just like "none", and "none" beside other
// words has no effect. An unknown word, a space after a comma or an empty word between two commas
// makes the whole list fail.
bool ParseKeep(const std::string& text, ComponentChoice* choice) {
    // Filled apart from `*choice`, so a list that fails halfway leaves the caller's value
    // unchanged.
    ComponentChoice keep{false, false, false};
    std::istringstream words(text);
    std::string word;
    while (std::getline(words, word, ',')) {
        if (word == "today")
            keep.todayItem = true;
        else if (word == "nntp")
            keep.nntp = true;
        else if (word == "rss")
            keep.rss = true;
        else if (word != "none")
            return false;
    }
    *choice = keep;
    return true;
}

// Returns kChooserDone when all went well and kChooserClosed when the variant dialog was
// dismissed, which happens before anything is changed. Other results mean that some files could
// not be removed or written; the remaining work is still carried out.
int RunChooser(const ChooserSetup& setup) {
    const ScreenVariant detected = DetectScreenVariant(setup.screen.width(), setup.screen.height());
    // Read once, before the marker is cleared below, so the button text and the components step
    // agree.
    const bool installing = InstallMarkerSet();
    // `showing` is optional and is called before exec, since exec blocks until the dialog closes.
    auto run = [&setup](QDialog& dialog) {
        if (setup.showing)
            setup.showing(&dialog);
        return dialog.exec() == QDialog::Accepted;
    };

    ScreenVariant variant = detected;
    // With both answers preset no dialog is created at all.
    if (setup.answers.variant) {
        variant = *setup.answers.variant;
    } else {
        VariantDialog dialog(detected, installing);
        if (!run(dialog))
            return kChooserClosed;
        variant = dialog.chosen();
    }

    int status = kChooserDone;
    if (installing) {
        ComponentChoice choice;
        if (setup.answers.keep) {
            choice = *setup.answers.keep;
        } else {
            ComponentsDialog dialog(detected);
            if (run(dialog))
                choice = dialog.choice();  // closed otherwise: everything stays
        }
        // The plan may differ from the choice: if neither transport was wanted it can keep both,
        // and the user is told before anything is removed.
        const ComponentPlan plan = PlanComponents(choice);
        if (plan.keptBothTransports) {
            setup.tell(QString::fromLatin1(kChooserCaption),
                       QStringLiteral("Pelorin needs at least one transport to read news or "
                                      "feeds, so both the NNTP and the RSS transport were kept."));
        }
        const std::vector<std::u16string> failed = ApplyComponents(plan);
        for (const std::u16string& file : failed) {
            status = 1;
            setup.tell(
                QStringLiteral("Error"),
                QStringLiteral("%1 could not be removed.").arg(QString::fromStdU16String(file)));
        }
        // Cleared even if some removals failed, so the next run asks only for the variant.
        SetInstallMarker(false);
    }

    // With preset answers this can run without a GUI application, and then there is no cursor to
    // change. Override cursors stack, so the restore below has to stay paired with this call.
    if (QGuiApplication::instance() != nullptr)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<VariantWrite> written = WriteScreenVariant(variant);
    if (QGuiApplication::instance() != nullptr)
        QGuiApplication::restoreOverrideCursor();
    QStringList kept;
    for (const VariantWrite& write : written) {
        if (write.outcome != VariantWrite::Outcome::kFailed)
            continue;
        // Passing both values in one arg call keeps a percent sign in a file name from being taken
        // as a marker for the next value.
        kept << QStringLiteral("%1 keeps its old screen variant: %2.")
                    .arg(QString::fromStdU16String(write.file), QString::fromStdString(write.why));
    }
    if (!kept.isEmpty()) {
        // Replaces the status of a failed removal when both steps had failures. The messages are
        // gathered first, so the user gets one box instead of one per file.
        status = kChooserIncomplete;
        setup.tell(QStringLiteral("Error"),
                   QStringLiteral("The %1 variant could not be written everywhere.\n\n%2")
                       .arg(VariantName(variant), kept.join(QLatin1Char('\n'))));
    }
    return status;
}

}  // namespace setup
