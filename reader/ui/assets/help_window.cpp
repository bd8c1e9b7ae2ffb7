#include "reader/ui/assets/help_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

namespace ui {

namespace {
constexpr int kOwnerlessWidth = 360;  // a help window opened without a window to cover
constexpr int kOwnerlessHeight = 480;
}  // namespace
namespace {

const QString kDefaultPage = QStringLiteral("Pelorin3.htm");

QString& FolderOverride() {
    static QString folder;
    return folder;
}

// The window: the page, a line for addresses that were not opened, and three buttons that fit a
// 240-pixel wide screen.
class HelpWindow : public QDialog {
  public:
    explicit HelpWindow(QWidget* parent) : QDialog(parent, Qt::Window) {
        setObjectName(QStringLiteral("pelorinHelpWindow"));
        setWindowTitle(tr("Pelorin Help"));
        setModal(false);

        browser_ = new QTextBrowser(this);
        browser_->setOpenLinks(false);  // every link goes through Follow()
        browser_->setOpenExternalLinks(false);
        notice_ = new QLabel(this);
        notice_->setWordWrap(true);
        notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notice_->hide();

        auto* back = new QPushButton(tr("Back"), this);
        auto* contents = new QPushButton(tr("Contents"), this);
        auto* close = new QPushButton(tr("Close"), this);
        back->setEnabled(false);
        close->setDefault(true);
        buttons_ = {back, contents, close};
        for (QPushButton* button : buttons_)
            button->setAutoDefault(false);
        FitButtons();
        connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
        connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
        connect(contents, &QPushButton::clicked, this, [this] { ShowPage(kDefaultPage, {}); });
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::Follow);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(4);
        buttons->addWidget(back);
        buttons->addWidget(contents);
        buttons->addStretch();
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);
        layout->addWidget(browser_, 1);
        layout->addWidget(notice_);
        layout->addLayout(buttons);
    }

    // Shows the page of the help folder named by the file name part of `page`, at `anchor`.
    void ShowPage(const QString& page, const QString& anchor) {
        notice_->hide();
        QString name = QFileInfo(page).fileName();
        if (name.isEmpty()) {
            name = kDefaultPage;
        }
        const QString path = HelpFolder() + name;
        if (!QFileInfo(path).isFile()) {
            browser_->setHtml(
                tr("<h3>No help page</h3><p>The help page <b>%1</b> is not installed.</p>"
                   "<p>Help pages are read from the folder<br><tt>%2</tt></p>")
                    .arg(name.toHtmlEscaped(),
                         QDir::toNativeSeparators(HelpFolder()).toHtmlEscaped()));
            return;
        }
        // Lists indented by little more than their bullets, so that text keeps the narrow width.
        browser_->document()->setIndentWidth(
            browser_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 1.5);
        QUrl url = QUrl::fromLocalFile(path);
        if (!anchor.isEmpty()) {
            url.setFragment(anchor);
        }
        browser_->setSource(url);
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange)
            FitButtons();
        QDialog::changeEvent(event);
    }

  private:
    // The buttons as narrow as their texts allow (the style's own minimum is wider), so that the
    // three fit a 240-pixel screen.
    void FitButtons() {
        for (QPushButton* button : buttons_) {
            const QFontMetrics metrics(button->font());
            button->setMinimumWidth(metrics.horizontalAdvance(button->text()) +
                                    metrics.horizontalAdvance(QLatin1Char('M')) * 2);
        }
    }

    // A link clicked in a page: another help page (or a place in this one) is shown here;
    // anything else is only named, never opened.
    void Follow(const QUrl& link) {
        const QUrl target = browser_->source().resolved(link);
        if (target.isLocalFile()) {
            const QFileInfo file(target.toLocalFile());
            if (QDir(file.absolutePath()) == QDir(HelpFolder())) {
                ShowPage(file.fileName(), target.fragment());
                return;
            }
        }
        notice_->setText(tr("Not opened: %1").arg(link.toDisplayString()));
        notice_->show();
    }

    QTextBrowser* browser_ = nullptr;
    QLabel* notice_ = nullptr;
    std::vector<QPushButton*> buttons_;
};

QPointer<HelpWindow>& TheWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

}  // namespace

QString HelpFolder() {
    QString folder = FolderOverride();
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help/");
    }
    return folder;
}

void SetHelpFolder(const QString& folder) {
    FolderOverride() = folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) {
        FolderOverride() += QLatin1Char('/');
    }
}

void ShowHelp(QWidget* parent, const QString& link) {
    QString page = link;
    if (page.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        page.remove(0, 5);
    }
    QString anchor;
    const int hash = page.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        anchor = page.mid(hash + 1);
        page.truncate(hash);
    }

    QPointer<HelpWindow>& window = TheWindow();
    if (window.isNull()) {
        QWidget* owner = parent != nullptr ? parent->window() : nullptr;
        window = new HelpWindow(owner);
        if (owner != nullptr) {
            // The frame's font is already sized for the screen scale.
            window->setFont(owner->font());
            window->setGeometry(owner->geometry());
        } else {
            // Within the screen: a 240x320 one too.
            QSize size(kOwnerlessWidth, kOwnerlessHeight);
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                size = size.boundedTo(screen->availableSize());
            window->resize(size);
            // Without an owner nothing else would delete it.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             window.data(), &QObject::deleteLater);
        }
    }
    window->show();  // before the page, so that the anchor is scrolled to at the final size
    window->ShowPage(page, anchor);
    window->raise();
    window->activateWindow();
}

}  // namespace ui
