#include "reader/ui/article_viewer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "reader/shell/article_links.h"
#include "reader/shell/page_markup.h"
#include "reader/shell/save_to_file.h"
#include "reader/ui/assets/file_chooser.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/pictures.h"
#include "reader/ui/edit_measurer.h"
#include "reader/ui/page_view.h"
#include "reader/ui/questions.h"
#include "reader/ui/touch.h"
#include "shared/groupdb/group_database.h"
#include "shared/message/codepages.h"
#include "shared/message/output_folder.h"
#include "shared/message/text_reformatter.h"
#include "shared/settings/settings_store.h"

namespace ui {
namespace {

const QColor kBackground(198, 156, 109);
const QColor kTextBackground(255, 255, 224);
const QColor kSourceBackground(220, 220, 220);

constexpr int kDefaultViewerFontSize = 13;
constexpr int kHeaderFontSize = 12;
constexpr int kSubjectShownMinimum = 20;  // subjects shorter than this never slide
constexpr int kSubjectRestTicks = 3;
constexpr int kDefaultTickMs = 200;
constexpr int kPageLinePauseMs = 10;
constexpr int kPageFocusMs = 100;
constexpr int kDefaultZoomLevel = 2;
// The page's text at the five zoom levels, in per cent of the frame's font of the scale. The
// font is given in pixels, so the levels are sizes of their own, not steps of a point size.
constexpr int kPageFontPixels = 12;
constexpr int kZoomPercent[] = {75, 88, 100, 125, 150};

const char kDownloadQuestion[] = "Article source not loaded. Download article source?";
const char kDownloadAgainQuestion[] = "Are you sure to download article source?";
const char kDownloadCaption[] = "Download";
const char kBusyText[] = "A synchronization is running. This can be done when it has ended.";
const char kBusyCaption[] = "Wait";
const char kOpenQuestion[] = "Open this address outside the reader?\n%1";
const char kOpenCaption[] = "Open";
const char kRefusedText[] = "This link cannot be opened from an article.";
const char kRefusedCaption[] = "Link";
const char kCreateFailed[] = "Can't create file";

// Text with CR LF line ends however its lines ended (stored texts may already have CR LF, which
// the group database's LF to CR LF turns into CR CR LF).
std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char16_t c : text) {
        // Dropping every CR and adding one before each LF gives the same result for any mixture:
        // "a\r\r\nb" becomes "a\r\nb". A CR without an LF disappears.
        if (c == u'\r')
            continue;
        if (c == u'\n')
            out.push_back(u'\r');
        out.push_back(c);
    }
    return out;
}

int Setting(const settings::IntSetting& setting) {
    settings::SettingsStore store;
    return store.Read(setting);
}

// The text of a tapped link: an in-page link as "#" and its decoded fragment (the form the
// attachment page's "#save_as_" links are checked in), anything else fully encoded, so the user
// sees exactly the address that would be opened.
std::u16string LinkText(const QUrl& url) {
    // "#save_as_a%20b" becomes "#save_as_a b". The test for an empty scheme, host and path keeps a
    // full address that merely ends in a fragment out of this branch.
    if (url.scheme().isEmpty() && url.host().isEmpty() && url.path().isEmpty() && url.hasFragment())
        return (QLatin1Char('#') + url.fragment(QUrl::FullyDecoded)).toStdU16String();
    return url.toString(QUrl::FullyEncoded).toStdU16String();
}

std::string OutputFolderPath() {
    return message::OutputFolder::Default().path();
}

// The pages of an article shown before: they must never stand in for this one's.
void RemovePageFiles() {
    for (const char* name : {message::kIndexPageName, message::kAttachPageName})
        QFile::remove(QString::fromStdString(OutputFolderPath() + "/" + name));
}

// A file that cannot be opened gives an empty array, which the caller shows as an empty page.
QByteArray ReadPageFile(const std::string& name) {
    QFile file(QString::fromStdString(OutputFolderPath() + "/" + name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A state icon: a letter in a small box; filled when stored, outlined when present but not
// stored, faint when absent.
QPixmap StateIcon(QChar letter, int state, int scale) {
    const int size = 16 * scale;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1.5 * scale, 1.5 * scale, size - 3.0 * scale, size - 3.0 * scale);
    QColor ink = state == ArticleViewer::kAbsent ? QColor(120, 96, 70) : QColor(40, 40, 40);
    painter.setPen(QPen(ink, scale));
    painter.setBrush(state == ArticleViewer::kStored ? QColor(250, 240, 200) : Qt::NoBrush);
    painter.drawRoundedRect(box, 2.0 * scale, 2.0 * scale);
    QFont font = painter.font();
    font.setPixelSize(10 * scale);
    font.setBold(state != ArticleViewer::kAbsent);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QString(letter));
    // Present but not stored gets a red stroke from the lower left to the upper right corner, on
    // top of the letter.
    if (state == ArticleViewer::kNotStored) {
        painter.setPen(QPen(QColor(200, 0, 0), scale));
        painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.top()));
    }
    return pixmap;
}

}  // namespace

ArticleViewer::ArticleViewer(ViewerHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    const int scale = std::max(1, host_->scale());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);

    QFont captionFont = font();
    captionFont.setPixelSize(kHeaderFontSize * scale);
    captionFont.setWeight(QFont::Bold);
    QFont valueFont = captionFont;
    valueFont.setWeight(QFont::Normal);

    auto* header = new QGridLayout;
    header->setContentsMargins(2 * scale, scale, 2 * scale, 0);
    header->setHorizontalSpacing(3 * scale);
    header->setVerticalSpacing(0);
    const char* captions[] = {"From:", "Subj:", "Date:"};
    QLabel** values[] = {&authorLabel_, &subjectLabel_, &dateLabel_};
    for (int row = 0; row < 3; ++row) {
        auto* caption = new QLabel(QString::fromLatin1(captions[row]), this);
        caption->setFont(captionFont);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        value->setFont(valueFont);
        value->setTextFormat(Qt::PlainText);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        *values[row] = value;
        header->addWidget(caption, row, 0);
        header->addWidget(value, row, 1);
    }
    header->setColumnStretch(1, 1);
    authorLabel_->setObjectName(QStringLiteral("author"));
    subjectLabel_->setObjectName(QStringLiteral("subject"));
    dateLabel_->setObjectName(QStringLiteral("date"));
    subjectLabel_->installEventFilter(this);
    subjectLabel_->setProperty(kSlidingText, true);  // a long subject slides when tapped

    auto* iconRow = new QHBoxLayout;
    iconRow->setContentsMargins(2 * scale, 0, 2 * scale, 0);
    iconRow->setSpacing(2 * scale);
    iconRow->addWidget(MakeIcon(kIconLocked, tr("Locked")));
    iconRow->addWidget(MakeIcon(kIconText, tr("Text")));
    iconRow->addWidget(MakeIcon(kIconSource, tr("Article source")));
    iconRow->addWidget(MakeIcon(kIconHtml, tr("HTML page")));
    iconRow->addWidget(MakeIcon(kIconAttachments, tr("Attachments")));
    iconRow->addWidget(MakeIcon(kIconThread, QString()));
    iconRow->addStretch(1);
    connect(icons_[kIconLocked], &QToolButton::clicked, this,
            [this] { host_->ToggleLockRequested(); });
    connect(icons_[kIconText], &QToolButton::clicked, this, [this] { ShowText(); });
    connect(icons_[kIconSource], &QToolButton::clicked, this, [this] { ShowSource(); });
    connect(icons_[kIconHtml], &QToolButton::clicked, this, [this] { ShowHtml(); });
    connect(icons_[kIconAttachments], &QToolButton::clicked, this, [this] { ShowAttachments(); });

    body_ = new QPlainTextEdit(this);
    body_->setReadOnly(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setObjectName(QStringLiteral("body"));
    page_ = new PageView(scale, this);
    page_->setObjectName(QStringLiteral("page"));
    page_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(page_, &QTextBrowser::anchorClicked, this, &ArticleViewer::FollowLink);
    connect(page_, &QWidget::customContextMenuRequested, this, [this] { DownloadAgain(); });
    // A finger's long press does what the right button does.
    GrabTapAndHold(page_);
    page_->viewport()->installEventFilter(this);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(body_);
    stack_->addWidget(page_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scale);
    layout->addLayout(header);
    layout->addLayout(iconRow);
    layout->addWidget(stack_, 1);

    measurer_ = std::make_unique<EditMeasurer>(body_, this);
    subjectTimer_ = new QTimer(this);
    connect(subjectTimer_, &QTimer::timeout, this, &ArticleViewer::SubjectTick);
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(kPageLinePauseMs);
    connect(scrollTimer_, &QTimer::timeout, this, &ArticleViewer::ScrollStep);

    ApplyFonts();
    Clear();
}

ArticleViewer::~ArticleViewer() = default;

QToolButton* ArticleViewer::MakeIcon(int id, const QString& tip) {
    auto* button = new QToolButton(this);
    const int size = 16 * std::max(1, host_->scale());
    button->setAutoRaise(true);
    button->setIconSize(QSize(size, size));
    // A finger's tap needs more room than the picture: the button reaches past it.
    button->setMinimumSize(size + size / 2, size + size / 2);
    button->setToolTip(tip);
    button->setObjectName(QStringLiteral("icon%1").arg(id));
    // Tapping an icon leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // The thread icon only shows a picture and has no command behind it.
    if (id == kIconThread)
        button->setEnabled(false);
    icons_[id] = button;
    iconStates_[id] = kAbsent;
    return button;
}

// ---- Showing ----------------------------------------------------------------------------

void ArticleViewer::Clear() {
    StopSubjectScroll();
    scrollTimer_->stop();
    pendingLines_ = 0;
    // The viewer only borrows the database. After this, SelectShown returns null and the commands
    // do nothing until ShowArticle is called again.
    db_ = nullptr;
    record_ = -1;
    mode_ = Mode::kText;
    author_.clear();
    subject_.clear();
    date_.clear();
    shownText_.clear();
    pageHtml_.clear();
    authorLabel_->clear();
    subjectLabel_->clear();
    dateLabel_->clear();
    body_->clear();
    page_->clear();
    stack_->setCurrentWidget(body_);
    // With no database set, this turns all states to absent, disables the buttons and hides the
    // thread picture.
    UpdateIcons();
}

// The database has one current record, which other users of it can move, and the calls below such
// as ArticleText with an empty id work on that record. So the shown record is selected again when
// it is not the current one. Null means that nothing is shown, the database is closed or the
// record can no longer be selected.
groupdb::GroupDatabase* ArticleViewer::SelectShown() {
    if (db_ == nullptr || record_ < 0 || !db_->IsOpen())
        return nullptr;
    if (db_->currentNumber() != record_ && !db_->SelectByNumber(record_))
        return nullptr;
    return db_;
}

// Shows whatever record is current in db at the time of the call; a negative number clears the
// viewer.
void ArticleViewer::ShowArticle(groupdb::GroupDatabase& db) {
    const int32_t number = db.currentNumber();
    // The same article again is left alone, which keeps the chosen view and the scroll position.
    // Refresh is the way to reload it.
    if (&db == db_ && number == record_ && number >= 0)
        return;
    // Done before the new record is taken over: stopping puts the old subject back in the label,
    // and Fill then replaces it.
    StopSubjectScroll();
    db_ = &db;
    record_ = number;
    if (number < 0 || !db.IsOpen()) {
        Clear();
        return;
    }
    body_->setVerticalScrollBarPolicy(Setting(settings::kHideVScroll) != 0 ? Qt::ScrollBarAlwaysOff
                                                                           : Qt::ScrollBarAsNeeded);
    Fill();
    // Asked after Fill, because Fill may just have fetched the text. An article whose text could
    // not be fetched, or a locked one, is not reported to the host as read.
    if (SelectShown() != nullptr && !db.IsLocked() && db.HasText())
        host_->ArticleMarkedRead(record_);
}

void ArticleViewer::Fill() {
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return;
    author_ = QString::fromStdU16String(shell::OneLine(shell::ShownAuthor(db->Author())));
    subject_ = QString::fromStdU16String(shell::OneLine(db->Subject()));
    date_ = QString::fromStdU16String(shell::OneLine(db->DateText()));
    authorLabel_->setText(author_);
    subjectLabel_->setText(subject_);
    dateLabel_->setText(date_);
    ApplyFonts();
    mode_ = Mode::kText;
    if (!(db->HasHtml() && db->HasSource() && LoadPage(Mode::kHtml)))
        LoadText();
    UpdateIcons();
}

void ArticleViewer::Refresh() {
    if (SelectShown() == nullptr)
        return;
    const Mode was = mode_;
    ApplyFonts();
    author_ = QString::fromStdU16String(shell::OneLine(shell::ShownAuthor(db_->Author())));
    subject_ = QString::fromStdU16String(shell::OneLine(db_->Subject()));
    date_ = QString::fromStdU16String(shell::OneLine(db_->DateText()));
    authorLabel_->setText(author_);
    if (!scrolling_)
        subjectLabel_->setText(subject_);
    dateLabel_->setText(date_);
    switch (was) {
        case Mode::kText:
            LoadText();
            break;
        case Mode::kSource:
            ShowBody(QString::fromStdU16String(WithCrLf(db_->ArticleSource())), Mode::kSource);
            break;
        case Mode::kHtml:
        case Mode::kAttachments:
            if (!LoadPage(was))
                LoadText();
            break;
    }
    UpdateIcons();
}

bool ArticleViewer::LoadText() {
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return false;
    groupdb::TextReformatterAdapter reformatter(measurer_.get(), 0);
    const bool reformat = Setting(settings::kReformatDisable) == 0;
    db->SetDisplayReformatter(reformat ? &reformatter : nullptr);
    const bool idle = host_->TransportIdle();
    db->SetTransportFactory(idle ? host_->transportFactory() : nullptr);
    groupdb::ArticleTextOptions options;
    options.markRead = true;
    groupdb::ArticleTextResult result = groupdb::ArticleTextResult::kNoArticle;
    std::u16string text = WithCrLf(db->ArticleText({}, options, &result));
    db->SetDisplayReformatter(nullptr);
    db->SetTransportFactory(nullptr);
    size_t start = 0;
    while (text.compare(start, 2, u"\r\n") == 0)
        start += 2;
    text.erase(0, start);
    shownText_ = text;
    ShowBody(QString::fromStdU16String(text), Mode::kText);
    if (result == groupdb::ArticleTextResult::kFailed ||
        result == groupdb::ArticleTextResult::kExpired) {
        // A text that is not on the device and could not be fetched: say why, rather than
        // show an empty body as if the article had none.
        if (!idle && !db->HasText()) {
            host_->questions().Inform(QString::fromLatin1(kBusyText),
                                      QString::fromLatin1(kBusyCaption), MessageIcon::kExclamation);
        } else {
            QString error = QString::fromStdU16String(db->LastError());
            if (error.isEmpty())
                error = db->HasText() ? tr("The article text could not be read.")
                                      : tr("The article could not be downloaded.");
            host_->questions().Inform(error, tr("Error"), MessageIcon::kStop);
        }
    }
    return true;
}

// Shared by text and source, which differ in background colour. For a source it also sets the text
// to be saved, while LoadText has done that itself. The page is emptied, so pageHtml() returns
// nothing in these views.
void ArticleViewer::ShowBody(const QString& text, Mode mode) {
    if (mode == Mode::kSource)
        shownText_ = text.toStdU16String();
    QPalette palette = body_->palette();
    palette.setColor(QPalette::Base, mode == Mode::kSource ? kSourceBackground : kTextBackground);
    body_->setPalette(palette);
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    body_->setPlainText(shown);
    body_->moveCursor(QTextCursor::Start);
    pageHtml_.clear();
    page_->clear();
    stack_->setCurrentWidget(body_);
    mode_ = mode;
}

bool ArticleViewer::LoadPage(Mode mode) {
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return false;
    db->SetDisplayReformatter(nullptr);
    db->SetTransportFactory(nullptr);  // the source is stored: nothing is fetched here
    groupdb::ArticleTextOptions options;
    options.withAttachments = true;
    options.markRead = mode == Mode::kHtml;
    groupdb::ArticleTextResult result = groupdb::ArticleTextResult::kNoArticle;
    RemovePageFiles();
    std::u16string text = db->ArticleText({}, options, &result);
    if (result != groupdb::ArticleTextResult::kStored &&
        result != groupdb::ArticleTextResult::kFetched)
        return false;
    shownText_ = WithCrLf(text);
    const bool index = mode == Mode::kHtml;
    const QByteArray bytes =
        ReadPageFile(index ? message::kIndexPageName : message::kAttachPageName);
    const std::string_view page(bytes.constData(), static_cast<size_t>(bytes.size()));
    // index.htm is in the article's code page, attach.htm in the device's ANSI code page; a
    // charset the page declares wins.
    const uint32_t codePage = shell::PageCodePage(page, index ? db->CodePage() : 0);
    // A page's nesting is bounded before the view lays it out: deep nesting would hold the
    // window for seconds or more.
    pageHtml_ = QString::fromStdU16String(shell::BoundPageNesting(message::ToWide(page, codePage)));
    page_->SetFileFolder(OutputFolderPath());
    // Pictures of the web only in the article's own page, and only when the group shows them.
    page_->SetOnlinePictures(index && db->HasGroupFlag(groupdb::kGroupOnlineImages));
    page_->ShowPage(pageHtml_);
    stack_->setCurrentWidget(page_);
    mode_ = mode;
    return true;
}

// ---- Commands ---------------------------------------------------------------------------

bool ArticleViewer::ShowHtml() {
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return false;
    // Already shown: true without writing and reading the files again.
    if (mode_ == Mode::kHtml)
        return true;
    // The flag is tested first, so the user is not asked to download the source of an article that
    // has no page.
    if (!db->HasHtml() || !EnsureSource())
        return false;
    const bool shown = LoadPage(Mode::kHtml);
    // Needed even when the page failed to load, since EnsureSource may have stored a source and
    // changed the states.
    UpdateIcons();
    return shown;
}

bool ArticleViewer::ShowAttachments() {
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return false;
    // Works like ShowHtml: a false result leaves the present view on screen, whether the user
    // declined, the download failed or the page did not load.
    if (mode_ == Mode::kAttachments)
        return true;
    if (!db->HasAttachments() || !EnsureSource())
        return false;
    const bool shown = LoadPage(Mode::kAttachments);
    UpdateIcons();
    return shown;
}

bool ArticleViewer::ShowSource() {
    if (SelectShown() == nullptr || !EnsureSource())
        return false;
    // db_ can be used directly because SelectShown succeeded above and EnsureSource keeps the same
    // record.
    ShowBody(QString::fromStdU16String(WithCrLf(db_->ArticleSource())), Mode::kSource);
    UpdateIcons();
    return true;
}

bool ArticleViewer::ShowText() {
    if (SelectShown() == nullptr)
        return false;
    // A text already on screen is not loaded again, so its scroll position stays.
    if (mode_ != Mode::kText)
        LoadText();
    UpdateIcons();
    return true;
}

// Call it only after SelectShown succeeded, because it uses db_ unchecked. False means either that
// the user declined or that the download failed, and a failure has then already been reported by
// Download.
bool ArticleViewer::EnsureSource() {
    if (db_->HasSource())
        return true;
    if (!host_->questions().Ask(QString::fromLatin1(kDownloadQuestion),
                                QString::fromLatin1(kDownloadCaption), MessageIcon::kQuestion))
        return false;
    return Download();
}

// Fetches the whole article again and stores it with its source. A failed or refused download
// leaves the stored article as it was.
bool ArticleViewer::Download() {
    // A running synchronization has the transport; the user is told to wait and nothing is
    // changed.
    if (!host_->TransportIdle()) {
        host_->questions().Inform(QString::fromLatin1(kBusyText), QString::fromLatin1(kBusyCaption),
                                  MessageIcon::kExclamation);
        return false;
    }
    groupdb::GroupDatabase* db = SelectShown();
    if (db == nullptr)
        return false;
    // Read before the reload, because a reload without markRead leaves the article unread.
    const bool wasRead = db->IsRead();
    settings::SettingsStore store;
    // The setting is stored for the whole program, so it is switched on only around this one
    // ArticleText call, to have the source kept. It is put back before the result is looked at, so
    // a failure restores it too.
    const int32_t saveBody = store.Read(settings::kSaveBodyToDatabase);
    store.Write(settings::kSaveBodyToDatabase, 1);
    db->SetDisplayReformatter(nullptr);
    db->SetTransportFactory(host_->transportFactory());
    groupdb::ArticleTextOptions options;
    options.reload = true;
    options.markRead = wasRead;  // a download keeps the read mark as it was
    groupdb::ArticleTextResult result = groupdb::ArticleTextResult::kNoArticle;
    db->ArticleText({}, options, &result);
    db->SetTransportFactory(nullptr);
    store.Write(settings::kSaveBodyToDatabase, saveBody);
    UpdateIcons();
    // With reload set, only kFetched is a success; any other result is reported with the
    // database's error, or a general sentence when it has none.
    if (result != groupdb::ArticleTextResult::kFetched) {
        QString error = QString::fromStdU16String(db->LastError());
        if (error.isEmpty())
            error = tr("The article could not be downloaded.");
        host_->questions().Inform(error, tr("Error"), MessageIcon::kStop);
        return false;
    }
    // The fetch worked, but callers go on to use the source, so the answer depends on whether it
    // was stored.
    return db->HasSource();
}

void ArticleViewer::DownloadAgain() {
    if (SelectShown() == nullptr)
        return;
    if (!host_->questions().Ask(QString::fromLatin1(kDownloadAgainQuestion),
                                QString::fromLatin1(kDownloadCaption), MessageIcon::kQuestion))
        return;
    // Fill reads the header lines again and chooses the view anew, so the page comes back if the
    // new article still has one. After a failure the old view stays.
    if (Download()) {
        mode_ = Mode::kText;
        Fill();
    }
}

// Each tapped link is classified before anything is done with it. Attachment links lead to SaveAs,
// outside addresses to a question, and the rest are refused.
void ArticleViewer::FollowLink(const QUrl& url) {
    const shell::ArticleLink link = shell::ClassifyArticleLink(LinkText(url), OutputFolderPath());
    switch (link.kind) {
        case shell::ArticleLinkKind::kSaveAs:
            SaveAs(link.target, link.sourcePath);
            return;
        case shell::ArticleLinkKind::kExternal: {
            const QString address = QString::fromStdU16String(link.target);
            // The desktop is called only after the user has seen the full address and agreed.
            if (host_->questions().Ask(QString::fromLatin1(kOpenQuestion).arg(address),
                                       QString::fromLatin1(kOpenCaption), MessageIcon::kQuestion))
                QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
            return;
        }
        case shell::ArticleLinkKind::kRefused:
            // A refused link within the page, such as "#top", is passed over without a message.
            // One with a scheme or a path, or a "#save_as_" link that did not classify as an
            // attachment, tells the user.
            if (!url.scheme().isEmpty() || !url.path().isEmpty() ||
                url.fragment().startsWith(QLatin1String("save_as_")))
                host_->questions().Inform(QString::fromLatin1(kRefusedText),
                                          QString::fromLatin1(kRefusedCaption),
                                          MessageIcon::kExclamation);
            return;
    }
}

void ArticleViewer::SaveAs(const std::u16string& name, const std::string& sourcePath) {
    const QString proposed = QString::fromStdU16String(name);
    QString target;
    if (pickSaveTarget_)
        target = pickSaveTarget_(proposed);
    else
        target = ChooseFile(
            this, {tr("Save as"), true, proposed, {}, DevicePlaces(), std::max(1, host_->scale())});
    if (target.isEmpty())
        return;
    const QString source = QString::fromStdString(sourcePath);
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return;
    // The copy replaces an existing file only once it is complete: a failed copy loses nothing.
    QFile in(source);
    QSaveFile out(target);
    bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (copied && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    if (!copied || !out.commit())
        host_->questions().Inform(QString::fromLatin1(kCreateFailed), tr("Error"),
                                  MessageIcon::kStop);
}

// ---- Keys and scrolling -----------------------------------------------------------------

bool ArticleViewer::HandleReturn() {
    // The result tells the caller whether the key was used; in the text and source views it is
    // free for something else.
    if (mode_ != Mode::kHtml && mode_ != Mode::kAttachments)
        return false;
    SendKeyToPage(Qt::Key_Return);
    return true;
}

void ArticleViewer::ScrollLine(int direction) {
    if (mode_ == Mode::kHtml || mode_ == Mode::kAttachments) {
        SendKeyToPage(direction > 0 ? Qt::Key_Down : Qt::Key_Up);
        return;
    }
    // The scroll bar of a QPlainTextEdit counts lines, not pixels, so a step of 1 is one line.
    // setValue keeps the value within the range at both ends.
    QScrollBar* bar = body_->verticalScrollBar();
    bar->setValue(bar->value() + (direction > 0 ? 1 : -1));
}

void ArticleViewer::ScrollPage(int direction) {
    if (mode_ == Mode::kHtml || mode_ == Mode::kAttachments) {
        // A page gets the same single arrow key as in ScrollLine; how far that moves is up to the
        // page widget.
        SendKeyToPage(direction > 0 ? Qt::Key_Down : Qt::Key_Up);
        return;
    }
    const int lineHeight = std::max(1, QFontMetrics(body_->font()).lineSpacing());
    // One line less than fits, so the last line read stays visible: a view of 300 pixels with
    // lines of 15 holds 20 and moves 19. A very low view still moves by one.
    const int lines = std::max(1, body_->viewport()->height() / lineHeight - 1);
    // Replaces what is left of an earlier scroll instead of adding to it, so repeated presses do
    // not pile up.
    pendingLines_ = direction > 0 ? lines : -lines;
    // The first line moves at once and the timer does the rest: 19 lines take 18 ticks of 10 ms,
    // about 180 ms.
    ScrollStep();
    scrollTimer_->start();
}

void ArticleViewer::ScrollStep() {
    // Reached when ScrollPage had just one line to move: the direct step used it up, and the timer
    // was started afterwards.
    if (pendingLines_ == 0) {
        scrollTimer_->stop();
        return;
    }
    const int direction = pendingLines_ > 0 ? 1 : -1;
    // The sign holds the direction, so the count moves towards 0 from either side.
    pendingLines_ -= direction;
    QScrollBar* bar = body_->verticalScrollBar();
    bar->setValue(bar->value() + direction);
    if (pendingLines_ == 0)
        scrollTimer_->stop();
}

// The page takes the key with the focus, which goes back where it was a moment later. The
// events are handed to the page itself, not sent through the application: a key the page does
// not use would otherwise travel up to the window, which hands it back here, without end.
void ArticleViewer::SendKeyToPage(int key) {
    if (forwardingKey_)
        return;
    forwardingKey_ = true;
    QPointer<QWidget> previous = QApplication::focusWidget();
    page_->setFocus(Qt::OtherFocusReason);
    QObject* page = page_;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    page->event(&press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    page->event(&release);
    forwardingKey_ = false;
    if (previous != nullptr && previous != page_) {
        QTimer::singleShot(kPageFocusMs, this, [previous] {
            if (previous != nullptr)
                previous->setFocus(Qt::OtherFocusReason);
        });
    }
}

// ---- Save to File -----------------------------------------------------------------------

QString ArticleViewer::SaveFileName() const {
    return QString::fromStdU16String(shell::SaveFileName(subject_.toStdU16String()));
}

// A source is saved exactly as shown, in UTF-8. The other views save the author, subject and date
// with the article's text, so from an HTML page the plain text is saved and not its markup.
QByteArray ArticleViewer::SaveFileText() const {
    std::string text;
    if (mode_ == Mode::kSource)
        text = platform::Utf16ToUtf8(shownText_);
    else
        text = shell::SaveFileText(author_.toStdU16String(), subject_.toStdU16String(),
                                   date_.toStdU16String(), shownText_);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- Looks ------------------------------------------------------------------------------

QString ArticleViewer::subjectShown() const {
    // Returns what the label holds at the moment, which is a shortened subject while it slides.
    return subjectLabel_->text();
}

QString ArticleViewer::bodyText() const {
    return body_->toPlainText();
}

QString ArticleViewer::pageHtml() const {
    return pageHtml_;
}

// An id without an entry counts as absent. For the thread icon the value is a picture number, not
// one of the three states.
int ArticleViewer::iconState(int id) const {
    const auto it = iconStates_.find(id);
    return it == iconStates_.end() ? kAbsent : it->second;
}

void ArticleViewer::UpdateIcons() {
    const int scale = std::max(1, host_->scale());
    groupdb::GroupDatabase* db = SelectShown();
    // For the page and the attachments, having them is not enough: they are made from the source,
    // so without it the state is kNotStored and a tap leads to the download question.
    auto presence = [db](bool present) {
        if (db == nullptr || !present)
            return kAbsent;
        return db->HasSource() ? kStored : kNotStored;
    };
    iconStates_[kIconLocked] = db != nullptr && db->IsLocked() ? kStored : kAbsent;
    iconStates_[kIconText] = db != nullptr && db->HasText() ? kStored : kAbsent;
    iconStates_[kIconSource] = db != nullptr && db->HasSource() ? kStored : kAbsent;
    iconStates_[kIconHtml] = presence(db != nullptr && db->HasHtml());
    iconStates_[kIconAttachments] = presence(db != nullptr && db->HasAttachments());
    const std::pair<int, QChar> letters[] = {
        {kIconLocked, QLatin1Char('L')},      {kIconText, QLatin1Char('T')},
        {kIconSource, QLatin1Char('S')},      {kIconHtml, QLatin1Char('H')},
        {kIconAttachments, QLatin1Char('A')},
    };
    for (const auto& [id, letter] : letters) {
        icons_[id]->setIcon(QIcon(StateIcon(letter, iconStates_[id], scale)));
        // Enabled whenever an article is shown, even for absent parts; the commands themselves
        // decline in that case.
        icons_[id]->setEnabled(db != nullptr);
        icons_[id]->setCheckable(false);
    }
    const int32_t position = db != nullptr ? host_->ThreadPositionBitmap() : 0;
    iconStates_[kIconThread] = position;
    // Position 0 means no picture; the null pixmap then clears the icon and hides the button.
    const QPixmap picture = position > 0 ? Picture(position, scale) : QPixmap();
    icons_[kIconThread]->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
    icons_[kIconThread]->setVisible(!picture.isNull());
}

void ArticleViewer::ApplyFonts() {
    const int scale = std::max(1, host_->scale());
    const int configured = Setting(settings::kViewerFontSize);
    const int size = configured > 0 ? configured : kDefaultViewerFontSize;
    QFont bodyFont = body_->font();
    bodyFont.setPixelSize(size * scale);
    bodyFont.setWeight(QFont::Normal);
    body_->setFont(bodyFont);

    // The page's zoom level: 0, 2 or 4 when the viewer's font size is the small, medium or
    // large one; the page's default otherwise.
    int level = kDefaultZoomLevel;
    if (configured == Setting(settings::kFontSizeSmall))
        level = 0;
    else if (configured == Setting(settings::kFontSizeMedium))
        level = 2;
    else if (configured == Setting(settings::kFontSizeLarge))
        level = 4;
    QFont pageFont = page_->font();
    pageFont.setPixelSize(std::max(1, kPageFontPixels * scale * kZoomPercent[level] / 100));
    if (pageFont != page_->font())
        page_->setFont(pageFont);
}

// ---- Subject sliding --------------------------------------------------------------------

bool ArticleViewer::eventFilter(QObject* watched, QEvent* event) {
    if (page_ != nullptr && watched == page_->viewport() &&
        TakeTapAndHold(page_, event, [this](const QPoint&, const QPoint&) { DownloadAgain(); }))
        return true;
    if (watched == subjectLabel_ && event->type() == QEvent::MouseButtonRelease) {
        ToggleSubjectScroll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ArticleViewer::ToggleSubjectScroll() {
    if (scrolling_) {
        StopSubjectScroll();
        return;
    }
    if (record_ < 0)
        return;
    // A short subject is not refused here: the first tick finds it below the minimum and stops the
    // sliding.
    scrolling_ = true;
    offset_ = 0;
    step_ = 1;
    pause_ = 0;
    const int configured = Setting(settings::kTaskTimeout);
    subjectTimer_->start(configured > 0 ? configured : kDefaultTickMs);
}

void ArticleViewer::StopSubjectScroll() {
    // When nothing slides the label is left alone; otherwise the full subject is put back.
    if (!scrolling_ && !subjectTimer_->isActive())
        return;
    subjectTimer_->stop();
    scrolling_ = false;
    offset_ = 0;
    subjectLabel_->setText(subject_);
}

// Slides by cutting characters off the front and giving them back. A subject of 22 characters goes
// through offsets 1, 2 and 3; at 3 only 19 are left, fewer than 20, so the direction turns and it
// goes 2, 1, 0. There it rests for 3 ticks and starts again.
void ArticleViewer::SubjectTick() {
    const int shown = static_cast<int>(subject_.size()) - offset_;
    // Too short at offset 0 means that the subject itself is below the minimum, so there is
    // nothing to slide.
    if (shown < kSubjectShownMinimum && offset_ == 0) {
        StopSubjectScroll();
        return;
    }
    if (pause_ > 0) {
        --pause_;
        return;
    }
    // Turns around at both ends, before the step is added: when too little is left to show, or
    // when it is back at the start and still moving backwards. The second test keeps the offset
    // from going below 0.
    if (shown < kSubjectShownMinimum || (step_ < 0 && offset_ == 0))
        step_ = -step_;
    offset_ += step_;
    if (offset_ == 0)
        pause_ = kSubjectRestTicks;
    subjectLabel_->setText(subject_.mid(offset_));
}

}  // namespace ui
