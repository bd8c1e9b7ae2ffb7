/*
 * Shows one HTML page at a time in a single PageView that fills the widget, and keeps the page's
 * name in shown_. Links tapped in that view come back to OnLink, which either swaps in another
 * built-in page or emits a signal for the owner to act on. ShowAbout has to run before a link back
 * to the About page is followed, because OnLink reuses the text stored in about_ and does not
 * build it again.
 */
#include "reader/ui/start_view.h"

#include <QVBoxLayout>

#include "reader/shell/pages.h"
#include "reader/ui/page_view.h"
#include "shared/settings/settings_store.h"

namespace ui {

StartView::StartView(int scale, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new PageView(scale, this);
    layout->addWidget(page_);
    connect(page_, &PageView::linkTapped, this, &StartView::OnLink);
}

void StartView::ShowStartPage() {
    // The picture fills the page from edge to edge.
    page_->document()->setDocumentMargin(0);
    page_->ShowPage(QString::fromStdU16String(shell::StartPageHtml()));
    shown_ = QStringLiteral("start");
}

void StartView::ShowAbout() {
    // ShowStartPage sets a margin of 0 on the same view's document, so this page sets its own
    // before it is shown.
    page_->document()->setDocumentMargin(4);
    // Built once per About command and kept for coming back from the credit pages.
    settings::SettingsStore store;
    about_ = QString::fromStdU16String(shell::AboutPageHtml(store.Read(settings::kLastUserName)));
    page_->ShowPage(about_);
    shown_ = QStringLiteral("about");
}

void StartView::OnLink(const QString& target) {
    switch (shell::ClassifyPageLink(target.toStdU16String())) {
        case shell::PageLink::kOk:
            emit closeRequested();
            break;
        case shell::PageLink::kAwards:
            page_->ShowPage(QString::fromStdU16String(shell::AwardsPageHtml()));
            shown_ = QStringLiteral("awards");
            break;
        case shell::PageLink::kThanks:
            page_->ShowPage(QString::fromStdU16String(shell::ThanksPageHtml()));
            shown_ = QStringLiteral("thanks");
            break;
        case shell::PageLink::kAbout:
            page_->ShowPage(about_);
            shown_ = QStringLiteral("about");
            break;
        case shell::PageLink::kExternal:
            // The page and shown_ stay as they are; whether the link is opened is the receiver's
            // decision.
            emit externalLink(target);
            break;
    }
}

}  // namespace ui
