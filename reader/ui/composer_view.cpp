#include "reader/ui/composer_view.h"

#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTapAndHoldGesture>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/compose/article_source.h"
#include "reader/compose/composition.h"
#include "reader/compose/mail_sender.h"
#include "reader/sync/outbox_format.h"
#include "reader/ui/edit_measurer.h"
#include "reader/ui/popup_edit.h"
#include "reader/ui/questions.h"
#include "reader/ui/text.h"
#include "shared/groupdb/transport_session.h"
#include "shared/message/codepages.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {

const QColor kFormColour(68, 140, 203);
const QColor kTextColour(224, 255, 255);
constexpr int kLabelPixels = 14;
// Used when the stored viewer font size is zero or negative.
constexpr int kDefaultTextPixels = 13;

constexpr char16_t kIdentityQuestion[] =
    u"WARNING!\r\nIt is very important to define your e-mail address prior to entering any "
    u"messages or replying to groups or e-mail. This information will be used in message "
    u"headers fields.\r\n\r\nDo this now?";
constexpr char16_t kLostCharacters[] =
    u"These characters cannot be written in %1 and would be sent as \"?\":\r\n%2\r\n\r\n"
    u"Send the article as UTF-8, which holds every character, or post it anyway?";
constexpr char kSendAsUtf8[] = "Send as UTF-8";
constexpr char kPostAnyway[] = "Post anyway";
constexpr char kCancel[] = "Cancel";
constexpr char16_t kNoSubject[] = u"The article has no subject. Write one before posting it.";

}  // namespace

ComposerView::ComposerView(ComposerHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    const int scale = std::max(1, host_->scale());
    setAutoFillBackground(true);
    QPalette form = palette();
    form.setColor(QPalette::Window, kFormColour);
    setPalette(form);

    QFont labelFont = font();
    labelFont.setPixelSize(kLabelPixels * scale);
    labelFont.setWeight(QFont::Bold);
    QFont valueFont = labelFont;
    valueFont.setWeight(QFont::Normal);

    title_ = new QLineEdit(this);
    title_->setReadOnly(true);
    title_->setFont(valueFont);
    title_->setObjectName(QStringLiteral("composerTitle"));
    addressLabel_ = new QLabel(this);
    addressLabel_->setFont(labelFont);
    addressLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The sender of a group article can be edited (an item written before the address was
    // set gets one); an e-mail's recipient cannot.
    addressLine_ = new QLineEdit(this);
    addressLine_->setFont(valueFont);
    addressLine_->setObjectName(QStringLiteral("composerAddress"));
    // A long address is cut at the edge instead of widening the screen.
    addressLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* subjectLabel = new QLabel(QStringLiteral("Subject:"), this);
    subjectLabel->setFont(labelFont);
    subjectLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    subject_ = new QLineEdit(this);
    subject_->setFont(valueFont);
    subject_->setObjectName(QStringLiteral("composerSubject"));

    settings::SettingsStore store;
    const int32_t fontSize = store.Read(settings::kViewerFontSize);
    QFont textFont = font();
    textFont.setPixelSize((fontSize > 0 ? fontSize : kDefaultTextPixels) * scale);
    text_ = new QPlainTextEdit(this);
    text_->setFont(textFont);
    text_->setObjectName(QStringLiteral("composerText"));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette paper = text_->palette();
    paper.setColor(QPalette::Base, kTextColour);
    text_->setPalette(paper);
    measurer_ = std::make_unique<EditMeasurer>(text_, parent ? parent : this);

    InstallEditPopup(title_);
    InstallEditPopup(subject_);
    InstallEditPopup(text_);
    grabGesture(Qt::TapAndHoldGesture);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(2 * scale, 2 * scale, 2 * scale, 0);
    fields->setHorizontalSpacing(3 * scale);
    fields->setVerticalSpacing(2 * scale);
    fields->addWidget(title_, 0, 0, 1, 2);
    fields->addWidget(addressLabel_, 1, 0);
    fields->addWidget(addressLine_, 1, 1);
    fields->addWidget(subjectLabel, 2, 0);
    fields->addWidget(subject_, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2 * scale);
    layout->addLayout(fields);
    layout->addWidget(text_, 1);
}

// Defined here, where edit_measurer.h is included, so the owned measurer is destroyed with its
// full type known.
ComposerView::~ComposerView() = default;

void ComposerView::Setup(const ComposerSetup& setup) {
    settings::SettingsStore store;
    article_ = compose::GroupArticle();
    article_.codePage =
        message::ResolveCodePage(setup.codePage, store.Read(settings::kDefaultEncoding));
    article_.transferEncoding = setup.transferEncoding;
    article_.keywords = setup.keywords;
    article_.recipient = setup.recipient.toStdU16String();
    groupArticle_ = setup.groupArticle;
    recipient_ = setup.recipient;
    title_->setText(setup.title);
    subject_->setText(setup.subject);
    subject_->setCursorPosition(0);  // a long subject shows its start
    initialSubject_ = setup.subject;
    UpdateAddress();
    if (text_->toPlainText().isEmpty())
        subject_->setFocus();
    else
        text_->setFocus();

    LayOut();
}

void ComposerView::Compose(compose::Kind kind, groupdb::GroupDatabase* db) {
    AskForIdentity();
    settings::SettingsStore store;
    groupdb::TextReformatterAdapter quoter(&TextControl(), 0);
    const compose::Draft draft = compose::DraftOf(kind, db, &quoter, store);
    ComposerSetup setup;
    setup.codePage = draft.codePage;
    setup.transferEncoding = draft.transferEncoding;
    setup.keywords = draft.keywords;
    setup.title = QString::fromStdU16String(draft.composition.caption);
    setup.subject = QString::fromStdU16String(draft.composition.subject);
    setup.groupArticle = kind != compose::Kind::kEmailReply;
    setup.recipient = QString::fromStdU16String(draft.recipient);
    Setup(setup);
    SetText(QString::fromStdU16String(draft.composition.body), draft.composition.cursor);
    SetGroup(draft.serverKey, draft.groupName, draft.replyMessageId);
    if (kind == compose::Kind::kEmailReply)
        SetAnsweredId(draft.answeredId);
}

bool ComposerView::EditOutgoing(int32_t item) {
    compose::GroupArticle article;
    std::u16string error;
    if (!compose::ReadOutgoingItem(item, &article, &error)) {
        host_->questions().Inform(QString::fromStdU16String(error), QStringLiteral("Edit"),
                                  MessageIcon::kExclamation);
        return false;
    }
    ComposerSetup setup;
    setup.codePage = article.codePage;
    setup.transferEncoding = article.transferEncoding;
    setup.keywords = article.keywords;
    setup.title = QStringLiteral("  Edit Article");
    setup.subject = QString::fromStdU16String(article.subject);
    setup.recipient = QString::fromStdU16String(article.recipient);
    AskForIdentity();
    Setup(setup);
    SetText(QString::fromStdU16String(article.body));
    SetOutgoingItem(article);
    return true;
}

void ComposerView::AskForIdentity() {
    settings::SettingsStore store;
    if (store.Read(settings::kLastUserEmail).empty() ||
        store.Read(settings::kLastUserName).empty()) {
        if (host_->questions().Ask(Text(kIdentityQuestion), QStringLiteral("Post"),
                                   MessageIcon::kExclamation) &&
            host_->EditIdentity())
            UpdateAddress();
    }
}

void ComposerView::UpdateAddress() {
    addressLabel_->setText(groupArticle_ ? QStringLiteral("From:") : QStringLiteral("To:"));
    addressLine_->setReadOnly(!groupArticle_);
    if (groupArticle_ && article_.outgoingItem >= 0) {
        addressLine_->setText(Text(article_.from));  // an item keeps the sender it was written by
    } else if (groupArticle_) {
        settings::SettingsStore store;
        compose::Source identity;
        identity.userName = store.Read(settings::kLastUserName);
        identity.userEmail = store.Read(settings::kLastUserEmail);
        article_.from = compose::SenderLine(identity);
        addressLine_->setText(Text(article_.from));
    } else {
        addressLine_->setText(recipient_);
    }
    addressLine_->setCursorPosition(0);  // a long sender shows its name
}

void ComposerView::SetText(const QString& text, int cursor) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(plain);
    initialText_ = text_->toPlainText();
    if (cursor >= 0) {
        const int at = std::min(cursor, static_cast<int>(text.size()));
        QTextCursor caret = text_->textCursor();
        caret.setPosition(
            std::min(at - static_cast<int>(text.left(at).count(QStringLiteral("\r\n"))),
                     static_cast<int>(plain.size())));
        text_->setTextCursor(caret);
        text_->ensureCursorVisible();
    }
    if (plain.isEmpty())
        subject_->setFocus();
    else
        text_->setFocus();
}

void ComposerView::SetGroup(const std::u16string& serverKey, const std::u16string& groupName,
                            const std::string& replyMessageId) {
    article_.serverKey = serverKey;
    article_.groupName = groupName;
    article_.replyMessageId = replyMessageId;
}

void ComposerView::SetOutgoingItem(const compose::GroupArticle& item) {
    const std::u16string from = article_.from;
    article_ = item;
    if (article_.from.empty())
        article_.from = from;
    groupArticle_ = true;
    addressLabel_->setText(QStringLiteral("From:"));
    addressLine_->setReadOnly(false);
    addressLine_->setText(Text(article_.from));
    addressLine_->setCursorPosition(0);
}

const message::TextMeasurer& ComposerView::TextControl() const {
    return *measurer_;
}

void ComposerView::LayOut() {
    if (QWidget* parent = parentWidget())
        resize(parent->size());
    // Applies the new size to the child widgets now instead of at a later event, so the text
    // control has its real width when it is measured.
    layout()->activate();
}

bool ComposerView::Changed() const {
    return subject_->text() != initialSubject_ || text_->toPlainText() != initialText_;
}

// The control separates lines with a bare line feed; filing and sending get CR LF. "a\nb" here
// becomes "a\r\nb".
std::u16string ComposerView::Body() const {
    return compose::WithCrLf(text_->toPlainText().toStdU16String());
}

bool ComposerView::Post() {
    return File(false);
}

bool ComposerView::SaveToDrafts() {
    return File(true);
}

bool ComposerView::File(bool drafts) {
    if (!groupArticle_)
        return FileEmail(drafts);
    if (article_.groupName.empty()) {
        host_->questions().Inform(QStringLiteral("There is no group to post this article to."),
                                  QStringLiteral("Post"), MessageIcon::kStop);
        return false;
    }
    compose::GroupArticle article = article_;
    article.subject = subject_->text().toStdU16String();
    article.from = addressLine_->text().trimmed().toStdU16String();
    article.body = Body();
    article.signature = host_->PostingSignature();
    // A draft keeps whatever was written; an article to post needs a subject (servers refuse
    // one without), and its text must reach the group whole or knowingly not.
    if (!drafts && subject_->text().trimmed().isEmpty()) {
        host_->questions().Inform(Text(kNoSubject), QStringLiteral("Post"),
                                  MessageIcon::kExclamation);
        subject_->setFocus();
        return false;
    }
    // The header lines go out whole in any case (as encoded words in UTF-8 where the code page
    // cannot hold them); the body is what the code page can lose.
    const std::u16string lost =
        drafts ? std::u16string() : compose::LostCharacters(article.body, article.codePage);
    if (!lost.empty()) {
        const char* charset = message::CharsetOfCodePage(article.codePage);
        const QString name = charset ? QString::fromLatin1(charset)
                                     : QStringLiteral("code page %1").arg(article.codePage);
        const QStringList buttons = {QString::fromLatin1(kSendAsUtf8),
                                     QString::fromLatin1(kPostAnyway),
                                     QString::fromLatin1(kCancel)};
        const int chosen =
            host_->questions().Choose(Text(kLostCharacters).arg(name, Text(lost)),
                                      QStringLiteral("Post"), MessageIcon::kExclamation, buttons);
        if (chosen == 0)
            article.codePage = message::kUtf8CodePage;
        else if (chosen != 1)
            return false;
    }
    const compose::FilingResult result =
        compose::FileGroupArticle(article, drafts ? outbox::kFolderDrafts : outbox::kFolderOutbox);
    if (!result.ok) {
        host_->questions().Inform(Text(result.error), QStringLiteral("Post"), MessageIcon::kStop);
        return false;
    }
    article_.outgoingItem = result.item;
    article_.codePage = article.codePage;
    article_.from = article.from;
    initialSubject_ = subject_->text();
    initialText_ = text_->toPlainText();
    return true;
}

// Unlike a group article, whose sender line is fixed in article_.from, an e-mail reads the name
// and address from the settings at the moment of filing.
bool ComposerView::FileEmail(bool drafts) {
    settings::SettingsStore store;
    compose::MailMessage message;
    message.to = recipient_.toStdU16String();
    message.subject = subject_->text().toStdU16String();
    message.body = Body();
    message.codePage = article_.codePage;
    message.fromName = store.Read(settings::kLastUserName);
    message.fromEmail = store.Read(settings::kLastUserEmail);
    message.inReplyTo = answeredId_;
    compose::MailSender sender;
    const compose::MailResult result = drafts ? sender.SaveDraft(message) : sender.Send(message);
    if (!result.ok) {
        host_->questions().Inform(Text(result.error), QStringLiteral("E-mail"), MessageIcon::kStop);
        return false;
    }
    // Reached only on success, so after a failure Changed still reports the unsaved edits.
    initialSubject_ = subject_->text();
    initialText_ = text_->toPlainText();
    return true;
}

void ComposerView::contextMenuEvent(QContextMenuEvent* event) {
    host_->ComposerPopupRequested(event->globalPos());
}

bool ComposerView::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* hold =
                static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture))) {
            // The gesture is reported in several states; asking for the pop-up only at the
            // finished one opens it once per hold.
            if (hold->state() == Qt::GestureFinished)
                host_->ComposerPopupRequested(hold->position().toPoint());
            // Accepted in every state, since an ignored gesture would be offered to the parent
            // widget.
            gestures->accept(Qt::TapAndHoldGesture);
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace ui
