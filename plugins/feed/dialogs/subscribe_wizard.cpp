// The feed subscription wizard "RSS:Subscribe": the feed's URL (prefilled from the clipboard),
// the channel name (the feed's title unless another is typed), and the channels the feed
// lists. The feed is downloaded on a worker thread with a transport object of its own, so that
// the window keeps painting and Back or Cancel work at once; a result that arrives after the
// user left the page is dropped. Page 1 also imports an OPML subscription list.
#include <QClipboard>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/feed/dialogs/feed_dialogs.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/feed/feed_transport.h"
#include "plugins/feed/opml.h"
#include "reader/ui/assets/file_chooser.h"
#include "reader/ui/assets/finger.h"
#include "shared/groupdb/group_database.h"
#include "shared/transport_abi/transport_abi.h"

namespace feed {

namespace {

using plugin_ui::Icon;
using plugin_ui::Text;
using plugin_ui::Wide;

constexpr int kClipboardChars = 259;  // what the URL field takes from the clipboard
constexpr int kChannelChars = 256;    // what the channel name takes from a list item
// Failed feeds named one by one in the import summary; the rest are counted.
constexpr int kListedFailures = 8;

// The sheet's property that names the OPML file to import instead of asking with a file
// dialog (tests set it).
constexpr char kOpmlFileProperty[] = "pelorinOpmlFile";

const QString kHelpFile = QStringLiteral("file:TransportFeed.htm");

bool IsBareScheme(const QString& url) {
    return url.compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0 ||
           url.compare(QStringLiteral("https://"), Qt::CaseInsensitive) == 0;
}

// The URL field's first text: a web address on the clipboard, else "http://".
QString ClipboardUrl() {
    QString text;
    if (const QClipboard* clipboard = QGuiApplication::clipboard())
        text = clipboard->text().left(kClipboardChars);
    const QString lower = text.toLower();
    if (!lower.startsWith(QStringLiteral("http:/")) && !lower.startsWith(QStringLiteral("https:/")))
        text.clear();
    return text.isEmpty() ? QStringLiteral("http://") : text;
}

// The channels of one download, handed from the worker to the list page.
struct ChannelList {
    bool connected = false;
    QStringList titles;
};

// One download on a worker thread with a transport object of its own (the plug-in's object
// stays free for the reader). Stop ends a download that is waiting for the network.
class Download {
  public:
    explicit Download(int32_t codePage) : transport_(codePage) {}
    ChannelList Run(const std::u16string& url) {
        ChannelList list;
        list.connected = transport_.Connect(url.c_str());
        if (list.connected && transport_.QueryGroups()) {
            while (const char16_t* title = transport_.articles().FetchGroups())
                list.titles << Text(title);
        }
        return list;
    }
    void Stop() { transport_.Stop(); }

  private:
    FeedTransport transport_;
};

class FeedWizard;

// Page 1, "Feed": the URL, and importing an OPML list.
class FeedPage : public plugin_ui::WizardPage {
  public:
    FeedPage(FeedWizard* wizard, int scale);
    QLineEdit* url() const { return url_; }

  private:
    QLineEdit* url_;
};

// Page 2, "Channel": the channel name. The page proposes the URL's host; a feed subscribed
// with that proposal untouched is named after its channel's title instead (the feed is
// downloaded for it on Finish), so that feeds of one host do not all get the host's name.
class ChannelPage : public plugin_ui::WizardPage {
  public:
    ChannelPage(FeedWizard* wizard, int scale);
    void Activate() override;
    // Forgets a download under way: its result will not be used.
    void Leave();
    QLineEdit* name() const { return name_; }

  private:
    void Finish();
    void Named(int generation, const ChannelList& result);

    FeedWizard* wizard_;
    QLineEdit* name_;
    QPushButton* finish_ = nullptr;
    QLabel* status_;
    QString proposed_;  // the host the page proposed
    int generation_ = 0;
    bool downloading_ = false;
};

// Page 3, "List": the feed's channels.
class ListPage : public plugin_ui::WizardPage {
  public:
    ListPage(FeedWizard* wizard, int scale);
    void Activate() override;
    // Forgets a download under way: its result will not be shown.
    void Leave();
    void ShowChannels(const QStringList& titles);
    QTreeWidget* list() const { return list_; }

  private:
    void StartDownload();
    void Finished(int generation, const ChannelList& result);
    void SubscribeSelected();

    FeedWizard* wizard_;
    QTreeWidget* list_;
    QLabel* status_;
    int generation_ = 0;
    bool downloading_ = false;
};

class FeedWizard : public plugin_ui::WizardSheet {
  public:
    FeedWizard(QWidget* parent, groupdb::GroupDatabase* database, FeedTransport* transport);
    ~FeedWizard() override;

    QString url() const { return feed_->url()->text().trimmed(); }
    ChannelPage* channelPage() const { return channel_; }
    ListPage* listPage() const { return list_; }
    // Pictures show the pages without asking anything.
    void SetDrawing() { drawing_ = true; }
    bool drawing() const { return drawing_; }

    // Subscribes the feed as the channel `name`; true when the group was made (the wizard is
    // then closed with OK).
    bool SubscribeChannel(const QString& name);
    void ImportOpml();
    // Starts `download` of the current URL on a worker thread; `done` runs on this thread
    // with the result, unless the wizard has gone by then.
    void StartDownload(std::function<void(const ChannelList&)> done);

    void reject() override;

  private:
    groupdb::GroupDatabase* database_;
    int32_t codePage_;
    FeedPage* feed_;
    ChannelPage* channel_;
    ListPage* list_;
    bool drawing_ = false;

    std::mutex downloadsMutex_;
    std::vector<std::shared_ptr<Download>> downloads_;
    std::vector<std::thread> workers_;
};

// ---- Page 1 -----------------------------------------------------------------------------------

FeedPage::FeedPage(FeedWizard* wizard, int scale)
    : WizardPage(QStringLiteral("CSubscribe1"), kHelpFile + QStringLiteral("#feed"), scale) {
    AddText(QStringLiteral("Enter the complete URL of RSS feed:"));
    url_ = new QLineEdit(ClipboardUrl(), this);
    url_->setObjectName(QStringLiteral("1004"));
    url_->setMinimumHeight(ui::kFingerRowPixels * scale);
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    url_->setCursorPosition(0);  // the scheme and host in view
    column()->addWidget(url_);
    column()->addStretch(1);
    QPushButton* import = NewButton(QStringLiteral("Import OPML file..."), 1005);
    column()->addWidget(import);
    const std::vector<QPushButton*> buttons = AddWizardButtons(QStringLiteral("Next >"));
    buttons[0]->setEnabled(false);
    connect(import, &QPushButton::clicked, wizard, [wizard] { wizard->ImportOpml(); });
    connect(buttons[1], &QPushButton::clicked, wizard, [wizard] { wizard->ShowPage(1); });
    connect(buttons[2], &QPushButton::clicked, wizard, &QDialog::reject);
}

// ---- Page 2 -----------------------------------------------------------------------------------

ChannelPage::ChannelPage(FeedWizard* wizard, int scale)
    : WizardPage(QStringLiteral("CSubscribe2"), kHelpFile + QStringLiteral("#channel"), scale),
      wizard_(wizard) {
    AddText(QStringLiteral("Enter Channel name or tap \"...\" button for select from list"));
    auto* row = new QHBoxLayout;
    row->setSpacing(2 * scale);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("1000"));
    name_->setMinimumHeight(ui::kFingerRowPixels * scale);
    QPushButton* pick = NewButton(QStringLiteral("..."), 1004);
    pick->setFixedWidth(ui::kFingerRowPixels * scale * 3 / 2);
    row->addWidget(name_, 1);
    row->addWidget(pick);
    column()->addLayout(row);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("1017"));
    status_->setWordWrap(true);
    status_->hide();
    column()->addWidget(status_);
    column()->addStretch(1);
    const std::vector<QPushButton*> buttons = AddWizardButtons(QStringLiteral("Finish"));
    finish_ = buttons[1];
    connect(pick, &QPushButton::clicked, wizard, [this, wizard] {
        Leave();
        wizard->ShowPage(2);
    });
    connect(buttons[0], &QPushButton::clicked, wizard, [this, wizard] {
        Leave();
        wizard->ShowPage(0);
    });
    connect(buttons[1], &QPushButton::clicked, this, [this] { Finish(); });
    connect(buttons[2], &QPushButton::clicked, wizard, &QDialog::reject);
}

void ChannelPage::Activate() {
    const QString url = wizard_->url();
    if (name_->text().isEmpty() && !IsBareScheme(url)) {
        proposed_ = Text(HostOfUrl(Wide(url)));
        name_->setText(proposed_);
    }
}

void ChannelPage::Leave() {
    ++generation_;
    downloading_ = false;
    status_->hide();
    name_->setEnabled(true);
    finish_->setEnabled(true);
}

void ChannelPage::Finish() {
    if (downloading_)
        return;
    // A name typed by the user, or a URL that cannot be subscribed (which the subscription
    // then says), needs no download.
    if (proposed_.isEmpty() || name_->text() != proposed_ ||
        !CheckFeedUrl(Wide(wizard_->url())).empty()) {
        wizard_->SubscribeChannel(name_->text());
        return;
    }
    const int generation = ++generation_;
    downloading_ = true;
    name_->setEnabled(false);
    finish_->setEnabled(false);
    status_->setText(QStringLiteral("Downloading the feed for its name..."));
    status_->show();
    QPointer<ChannelPage> self(this);
    wizard_->StartDownload([self, generation](const ChannelList& result) {
        if (self)
            self->Named(generation, result);
    });
}

void ChannelPage::Named(int generation, const ChannelList& result) {
    if (generation != generation_ || !downloading_)
        return;  // the user went back or left
    Leave();
    // The feed's first channel is the one read; without a title (or a feed), the host.
    QString title = result.titles.isEmpty() ? QString() : result.titles.front().trimmed();
    if (title.isEmpty())
        title = proposed_;
    const QString name = Text(FreeChannelName(Wide(title.left(kChannelChars))));
    name_->setText(name);
    proposed_ = name;  // still the page's own choice, should the subscription be refused
    wizard_->SubscribeChannel(name);
}

// ---- Page 3 -----------------------------------------------------------------------------------

ListPage::ListPage(FeedWizard* wizard, int scale)
    : WizardPage(QStringLiteral("CSubscribe3"), kHelpFile + QStringLiteral("#clist"), scale),
      wizard_(wizard) {
    AddText(QStringLiteral("Available channels:"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1026"));
    list_->setColumnCount(1);
    list_->setHeaderLabels({QStringLiteral("Channels in Feed")});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformRowHeights(true);
    list_->setTextElideMode(Qt::ElideRight);
    list_->header()->setStretchLastSection(true);
    list_->setIconSize(QSize(16 * scale, 16 * scale));
    // The page is made before it joins the sheet: the list takes the font of the scale
    // itself, since its style sheet keeps the font it has.
    QFont listFont = list_->font();
    listFont.setPixelSize(ui::kDialogFontPixels * scale);
    list_->setFont(listFont);
    list_->setStyleSheet(
        QStringLiteral("QTreeView::item { min-height: %1px; }").arg(ui::kFingerRowPixels * scale));
    column()->addWidget(list_, 1);
    ui::ScaleScrollBars(this, scale);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("1017"));
    status_->setWordWrap(true);
    status_->hide();
    column()->addWidget(status_);
    const std::vector<QPushButton*> buttons = AddWizardButtons(QStringLiteral("Finish"));
    connect(list_, &QTreeWidget::itemActivated, this, [this] { SubscribeSelected(); });
    connect(buttons[0], &QPushButton::clicked, wizard, [this, wizard] {
        Leave();
        wizard->ShowPage(1);
    });
    connect(buttons[1], &QPushButton::clicked, this, [this] { SubscribeSelected(); });
    connect(buttons[2], &QPushButton::clicked, wizard, &QDialog::reject);
}

void ListPage::Activate() {
    if (wizard_->drawing())
        return;
    if (!plugin_ui::Ask(this,
                        QStringLiteral("Channel list will be downloaded from selected server. You "
                                       "have to be connected to Internet. Continue?"),
                        QStringLiteral("Refresh"), Icon::kExclamation)) {
        return;
    }
    StartDownload();
}

void ListPage::Leave() {
    ++generation_;
    downloading_ = false;
    status_->hide();
}

void ListPage::ShowChannels(const QStringList& titles) {
    list_->clear();
    for (const QString& title : titles)
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{title}));
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

void ListPage::StartDownload() {
    const int generation = ++generation_;
    downloading_ = true;
    list_->clear();
    status_->setText(QStringLiteral("Downloading the feed..."));
    status_->show();
    QPointer<ListPage> self(this);
    wizard_->StartDownload([self, generation](const ChannelList& result) {
        if (self)
            self->Finished(generation, result);
    });
}

void ListPage::Finished(int generation, const ChannelList& result) {
    if (generation != generation_ || !downloading_)
        return;  // the user went back or started another download
    downloading_ = false;
    status_->hide();
    if (!result.connected) {
        plugin_ui::Inform(this, QStringLiteral("Error connecting to host"), QStringLiteral("Error"),
                          Icon::kStop);
        return;
    }
    ShowChannels(result.titles);
    if (result.titles.isEmpty()) {
        status_->setText(QStringLiteral("The feed lists no channel."));
        status_->show();
    }
}

void ListPage::SubscribeSelected() {
    if (downloading_)
        return;
    const QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr || !item->isSelected())
        return;
    const QString name = item->text(0).left(kChannelChars);
    wizard_->channelPage()->name()->setText(name);
    wizard_->SubscribeChannel(name);
}

// ---- The wizard -------------------------------------------------------------------------------

FeedWizard::FeedWizard(QWidget* parent, groupdb::GroupDatabase* database, FeedTransport* transport)
    : WizardSheet(parent, QStringLiteral("CSubscribe"), QStringLiteral("RSS:Subscribe")),
      database_(database),
      codePage_(transport != nullptr ? static_cast<int32_t>(transport->articles().codePage()) : 0) {
    feed_ = new FeedPage(this, scale());
    channel_ = new ChannelPage(this, scale());
    list_ = new ListPage(this, scale());
    AddPage(feed_);
    AddPage(channel_);
    AddPage(list_);
    // A link or file the reader was handed: the feed's address, or a list to import at once.
    const QString feed = plugin_ui::RequestedBy(parent, transport::kSubscribeFeedProperty);
    if (!feed.isEmpty()) {
        feed_->url()->setText(feed);
        feed_->url()->setCursorPosition(0);
    }
    const QString opml = plugin_ui::RequestedBy(parent, transport::kSubscribeOpmlProperty);
    if (!opml.isEmpty()) {
        setProperty(kOpmlFileProperty, opml);
        QTimer::singleShot(0, this, [this] { ImportOpml(); });
    }
}

FeedWizard::~FeedWizard() {
    // Downloads still under way end within about a second once stopped; their results are
    // dropped (the queued calls die with their page).
    {
        std::lock_guard<std::mutex> lock(downloadsMutex_);
        for (const std::shared_ptr<Download>& download : downloads_)
            download->Stop();
    }
    for (std::thread& worker : workers_)
        worker.join();
}

void FeedWizard::reject() {
    channel_->Leave();
    list_->Leave();
    WizardSheet::reject();
}

void FeedWizard::StartDownload(std::function<void(const ChannelList&)> done) {
    auto download = std::make_shared<Download>(codePage_);
    {
        std::lock_guard<std::mutex> lock(downloadsMutex_);
        downloads_.push_back(download);
    }
    const std::u16string url = Wide(this->url());
    // The queued call's context is the wizard, which joins this thread before it goes.
    workers_.emplace_back([this, download, url, done = std::move(done)] {
        ChannelList result = download->Run(url);
        QMetaObject::invokeMethod(
            this, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

bool FeedWizard::SubscribeChannel(const QString& name) {
    const QString unable = QString::fromLatin1(kUnableToCreateChannel);
    if (name.isEmpty()) {
        plugin_ui::Inform(this, unable, QStringLiteral("Error"), Icon::kStop);
        return false;
    }
    FeedSubscription subscription;
    subscription.url = Wide(url());
    subscription.channel = Wide(name);
    subscription.database = database_;
    SubscribeResult made = SubscribeFeed(subscription);
    if (made.status == SubscribeStatus::kExists) {
        if (!plugin_ui::Ask(
                this,
                QStringLiteral("Group %1 already exists in subscription. Overwrite?").arg(name),
                QStringLiteral("Subscribe"), Icon::kQuestion)) {
            return false;
        }
        subscription.overwrite = true;
        made = SubscribeFeed(subscription);
    }
    const QString reason = QString::fromStdString(made.error);
    switch (made.status) {
        case SubscribeStatus::kOk:
            done(QDialog::Accepted);
            return true;
        case SubscribeStatus::kInUse:
            plugin_ui::Inform(this, QStringLiteral("Selected group is busy. Please wait."),
                              QStringLiteral("Wait"), Icon::kInformation);
            return false;
        case SubscribeStatus::kBadUrl:
            // Never cut to fit: a shortened URL would name another feed.
            plugin_ui::Inform(this,
                              QStringLiteral("This feed URL cannot be subscribed: %1.").arg(reason),
                              QStringLiteral("Error"), Icon::kStop);
            return false;
        case SubscribeStatus::kBadName:
            plugin_ui::Inform(this, unable + QStringLiteral("\n\nThe ") + reason + QLatin1Char('.'),
                              QStringLiteral("Error"), Icon::kStop);
            return false;
        case SubscribeStatus::kExists:  // the group came back between the two calls
        case SubscribeStatus::kFailed:
            plugin_ui::Inform(this, unable, QStringLiteral("Error"), Icon::kStop);
            return false;
    }
    return false;
}

void FeedWizard::ImportOpml() {
    const QString caption = QStringLiteral("Import OPML file");
    QString path = property(kOpmlFileProperty).toString();
    if (path.isEmpty()) {
        path = ui::ChooseFile(this, {caption,
                                     false,
                                     QString(),
                                     {QStringLiteral("opml"), QStringLiteral("xml")},
                                     ui::DevicePlaces(),
                                     plugin_ui::ScaleOf(this)});
    }
    if (path.isEmpty())
        return;
    OpmlDocument document;
    std::string error;
    switch (ReadOpmlFile(QFile::encodeName(path).toStdString(), &document, &error)) {
        case OpmlFileStatus::kRead:
            break;
        case OpmlFileStatus::kUnreadable:
            plugin_ui::Inform(this,
                              QStringLiteral("Cannot read %1: %2")
                                  .arg(path, QString::fromLocal8Bit(error.c_str())),
                              caption, Icon::kStop);
            return;
        case OpmlFileStatus::kTooLarge:
            plugin_ui::Inform(
                this, QStringLiteral("%1 is larger than 16 MiB: no subscription list.").arg(path),
                caption, Icon::kStop);
            return;
        case OpmlFileStatus::kNotOpml:
            plugin_ui::Inform(this,
                              QStringLiteral("%1 is %2").arg(path, QString::fromStdString(error)),
                              caption, Icon::kStop);
            return;
    }
    FeedSubscription defaults;
    defaults.database = database_;
    int subscribed = 0;
    int known = 0;
    QStringList failures;
    for (const OpmlProblem& problem : document.problems) {
        failures << QStringLiteral("line %1, '%2': %3")
                        .arg(problem.line)
                        .arg(QString::fromStdString(problem.outline),
                             QString::fromStdString(problem.reason));
    }
    for (const ImportedFeed& outcome : ImportFeeds(document, defaults)) {
        switch (outcome.outcome) {
            case ImportedFeed::Outcome::kSubscribed:
                ++subscribed;
                break;
            case ImportedFeed::Outcome::kAlreadySubscribed:
                ++known;
                break;
            case ImportedFeed::Outcome::kFailed: {
                const QString title = QString::fromStdString(outcome.feed.title);
                failures << QStringLiteral("'%1' <%2>: %3")
                                .arg(title, QString::fromStdString(outcome.feed.url),
                                     QString::fromStdString(outcome.reason));
                break;
            }
        }
    }
    QString summary = QStringLiteral("%1 subscribed, %2 already subscribed, %3 not taken.")
                          .arg(subscribed)
                          .arg(known)
                          .arg(failures.size());
    for (int i = 0; i < failures.size() && i < kListedFailures; ++i)
        summary += QStringLiteral("\n") + failures[i];
    if (failures.size() > kListedFailures)
        summary += QStringLiteral("\n... and %1 more.").arg(failures.size() - kListedFailures);
    plugin_ui::Inform(this, summary, caption,
                      failures.isEmpty() ? Icon::kInformation : Icon::kExclamation);
    if (subscribed > 0)
        done(QDialog::Accepted);
}

}  // namespace

int32_t RunSubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database,
                           FeedTransport* transport) {
    FeedWizard wizard(parent, database, transport);
    wizard.ShowPage(0);
    return wizard.exec() == QDialog::Accepted ? 1 : 2;
}

void DrawSubscribePictures(int scale, const plugin_ui::PictureSink& sink) {
    QWidget screen;
    screen.setProperty("pelorinScale", scale);
    screen.resize(240 * scale, 320 * scale);
    FeedWizard wizard(&screen, nullptr, nullptr);
    wizard.SetDrawing();
    wizard.findChild<QLineEdit*>(QStringLiteral("1004"))
        ->setText(QStringLiteral("https://planet.example.org/rss.xml"));
    wizard.findChild<QLineEdit*>(QStringLiteral("1004"))->setCursorPosition(0);
    wizard.ShowPage(0);
    sink(QStringLiteral("feed-subscribe-feed"), &wizard);
    wizard.ShowPage(1);
    sink(QStringLiteral("feed-subscribe-channel"), &wizard);
    wizard.ShowPage(2);
    wizard.listPage()->ShowChannels({QStringLiteral("Planet Example"),
                                     QStringLiteral("Planet Example: Photo of the Day"),
                                     QStringLiteral("Example Weekly Digest")});
    sink(QStringLiteral("feed-subscribe-list"), &wizard);
}

}  // namespace feed
