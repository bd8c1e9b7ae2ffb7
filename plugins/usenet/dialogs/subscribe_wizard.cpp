// The subscription wizard "NNTP:Subscribe": the server (page 1), a group name (page 2) or a
// group picked from the server's cached list (page 3), which is downloaded on request behind the
// "Wait..." dialog on a worker thread.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/device.h"
#include "plugins/usenet/dialogs/group_list_model.h"
#include "plugins/usenet/dialogs/host_list_dialog.h"
#include "plugins/usenet/dialogs/usenet_dialogs.h"
#include "plugins/usenet/dialogs/wait_dialog.h"
#include "plugins/usenet/group_list_cache.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/server_key.h"
#include "reader/ui/assets/finger.h"
#include "shared/groupdb/subscription.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/transport_abi/transport_abi.h"

namespace usenet {

namespace {

using plugin_ui::Icon;
using plugin_ui::Text;
using plugin_ui::Wide;

constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;

// The edits on all three pages get the same object name, so a search by name has to start from a
// page, not from the wizard.
QLineEdit* NewEdit(QWidget* parent, int scale) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("1000"));
    edit->setMinimumHeight(ui::kFingerRowPixels * scale);
    return edit;
}

// The edit with the "..." button (1004) on its right.
QPushButton* AddEditRow(plugin_ui::SheetPage* page, QLineEdit* edit) {
    QPushButton* more = page->NewButton(QStringLiteral("..."), 1004);
    more->setFixedWidth(ui::kFingerRowPixels * page->scale());
    auto* row = new QHBoxLayout;
    row->setSpacing(2 * page->scale());
    row->addWidget(edit, 1);
    row->addWidget(more);
    page->column()->addLayout(row);
    return more;
}

// The server key as the wizard keeps it: the stored key (its password protected) stays behind
// the page's edit, which shows it without the password; a text the user types replaces it.
class ServerKeyField {
  public:
    explicit ServerKeyField(QLineEdit* edit) : edit_(edit) {}

    // Keeps the full key and shows the form without the password. Get relies on both being set
    // together.
    void Set(const std::u16string& key) {
        key_ = key;
        edit_->setText(Text(ServerKeyForDisplay(key)));
        edit_->setCursorPosition(0);  // the start of a long key, where the user and host are
    }
    // While the edit still shows the display form of key_, the full key with its password is
    // returned; any other text is returned as typed. Typing the shown text back therefore brings
    // the stored password back too. Spaces around the text do not count as a change.
    std::u16string Get() const {
        const std::u16string shown = Wide(edit_->text().trimmed());
        return shown == ServerKeyForDisplay(key_) ? key_ : shown;
    }

  private:
    QLineEdit* edit_;
    std::u16string key_;
};

}  // namespace

class SubscribeWizard : public plugin_ui::WizardSheet {
  public:
    SubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database, NntpTransport* transport);

    // What the pictures show and tests look at.
    void SetFilter(const QString& text) { filter_->setText(text); }
    GroupListModel* model() const { return model_; }

  private:
    void BuildServerPage();
    void BuildGroupPage();
    void BuildListPage();

    void SaveLastServer();
    std::u16string ServerKey() const { return serverKey_->Get(); }
    // Subscribes to `name` with the page 1 server; false after telling the user why (or after
    // the user declined to replace an existing group).
    bool SubscribeTo(const std::u16string& name);
    void FillList();  // from the cached list file
    void Download();
    void Picked(const QModelIndex& index);

    // Not owned, and null when pictures are drawn.
    groupdb::GroupDatabase* database_;
    // Not owned. Null is allowed: Download then reports that there is no connection.
    NntpTransport* transport_;
    // Created in BuildServerPage around that page's edit. The two other pages read the server
    // through it, so page 1 has to be built first.
    std::unique_ptr<ServerKeyField> serverKey_;
    QLineEdit* groupEdit_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* listTitle_ = nullptr;
    QListView* list_ = nullptr;
    GroupListModel* model_ = nullptr;
    QTimer fillTimer_;
    QTimer downloadTimer_;
    std::u16string lastError_;

    friend void DrawSubscribePictures(int scale, const plugin_ui::PictureSink& sink);
};

namespace {

class Page : public plugin_ui::WizardPage {
  public:
    Page(const QString& className, const QString& helpLink, int scale,
         std::function<void()> onActivate = {})
        : WizardPage(className, helpLink, scale), onActivate_(std::move(onActivate)) {}
    void Activate() override {
        // Calling an empty std::function throws, and only the list page passes one.
        if (onActivate_)
            onActivate_();
    }

  private:
    std::function<void()> onActivate_;
};

}  // namespace

SubscribeWizard::SubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database,
                                 NntpTransport* transport)
    : WizardSheet(parent, QStringLiteral("CSubscribe"), QStringLiteral("NNTP:Subscribe")),
      database_(database),
      transport_(transport) {
    fillTimer_.setSingleShot(true);
    fillTimer_.setInterval(100);
    connect(&fillTimer_, &QTimer::timeout, this, [this] { FillList(); });
    downloadTimer_.setSingleShot(true);
    downloadTimer_.setInterval(100);
    connect(&downloadTimer_, &QTimer::timeout, this, [this] { Download(); });
    BuildServerPage();
    BuildGroupPage();
    BuildListPage();
    // A link the reader was handed names the server (else the last one stays) and the group.
    const QString server = plugin_ui::RequestedBy(parent, transport::kSubscribeServerProperty);
    if (!server.isEmpty())
        serverKey_->Set(Wide(server));
    const QString group = plugin_ui::RequestedBy(parent, transport::kSubscribeGroupProperty);
    if (!group.isEmpty())
        groupEdit_->setText(group);
    ShowPage(0);
}

void SubscribeWizard::BuildServerPage() {
    auto* page = new Page(QStringLiteral("CSubscribe1"),
                          QStringLiteral("file:TransportUsenet.htm#server"), scale());
    page->AddText(QStringLiteral(
        "Enter your NNTP server name. Tap on \"...\" button for more server settings."));
    QLineEdit* edit = NewEdit(page, scale());
    QPushButton* more = AddEditRow(page, edit);
    page->column()->addStretch(1);
    // The buttons come back as an array in which 0 goes back, 1 goes on or finishes and 2 cancels.
    // The first page has nothing to go back to, hence the disabled button.
    const auto buttons = page->AddWizardButtons(QStringLiteral("Next >"));
    buttons[0]->setEnabled(false);
    serverKey_ = std::make_unique<ServerKeyField>(edit);
    serverKey_->Set(settings::SettingsStore().Read(settings::kLastServerName));

    // The server is saved before the host list opens. A key chosen there, its password clear, only
    // goes into the field, and is saved in protected form by the next button that calls
    // SaveLastServer.
    connect(more, &QPushButton::clicked, this, [this] {
        SaveLastServer();
        std::u16string key = ServerKey();
        if (RunHostList(this, &key))
            serverKey_->Set(key);
    });
    // The key is not checked here; an empty one is turned down by SubscribeTo.
    connect(buttons[1], &QPushButton::clicked, this, [this] {
        SaveLastServer();
        ShowPage(1);
    });
    // The server is remembered even when the user cancels, so the wizard opens with it next time.
    connect(buttons[2], &QPushButton::clicked, this, [this] {
        SaveLastServer();
        done(kResultCancel);
    });
    AddPage(page);
}

void SubscribeWizard::BuildGroupPage() {
    auto* page = new Page(QStringLiteral("CSubscribe2"),
                          QStringLiteral("file:TransportUsenet.htm#group"), scale());
    page->AddText(
        QStringLiteral("Enter group name. Tap on \"...\" button to select group from list."));
    groupEdit_ = NewEdit(page, scale());
    QPushButton* more = AddEditRow(page, groupEdit_);
    page->column()->addStretch(1);
    const auto buttons = page->AddWizardButtons(QStringLiteral("Finish"));
    connect(more, &QPushButton::clicked, this, [this] { ShowPage(2); });
    connect(buttons[0], &QPushButton::clicked, this, [this] { ShowPage(0); });
    // The wizard closes only after a successful subscription. Otherwise it stays on this page,
    // where the name can be corrected.
    connect(buttons[1], &QPushButton::clicked, this, [this] {
        if (SubscribeTo(Wide(groupEdit_->text().trimmed())))
            done(kResultOk);
    });
    connect(buttons[2], &QPushButton::clicked, this, [this] { done(kResultCancel); });
    AddPage(page);
}

void SubscribeWizard::BuildListPage() {
    const int s = scale();
    auto* page = new Page(QStringLiteral("CSubscribe3"),
                          QStringLiteral("file:TransportUsenet.htm#glist"), s, [this] {
                              const ServerAddress address = ParseServerKey(ServerKey());
                              listTitle_->setText(Text(address.host));
                              FillList();
                          });
    // The list's single column, titled with the server's host.
    listTitle_ = new QLabel(page);
    listTitle_->setFrameShape(QFrame::StyledPanel);
    listTitle_->setMargin(2 * s);
    QFont bold = listTitle_->font();
    bold.setWeight(QFont::Bold);
    listTitle_->setFont(bold);
    page->column()->addWidget(listTitle_);

    model_ = new GroupListModel(ui::kFingerRowPixels * s, page);
    list_ = new QListView(page);
    list_->setObjectName(QStringLiteral("1026"));
    ConfigureGroupListView(list_);
    list_->setModel(model_);
    ui::SetEmptyHint(list_, QStringLiteral("No groups listed.\nTap \u21BB to download the "
                                           "server's list, or change the filter."));
    page->column()->addWidget(list_, 1);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(2 * s);
    filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), page));
    filter_ = NewEdit(page, s);
    filter_->setText(QStringLiteral("*"));
    filterRow->addWidget(filter_, 1);
    QPushButton* apply = page->NewButton(QStringLiteral("Go"), 1004);
    apply->setToolTip(QStringLiteral("Apply the filter"));
    QPushButton* refresh = page->NewButton(QStringLiteral("\u21BB"), 1006);
    refresh->setToolTip(QStringLiteral("Download the list from the server"));
    for (QPushButton* button : {apply, refresh}) {
        button->setFixedWidth(ui::kFingerRowPixels * s);
        filterRow->addWidget(button);
    }
    page->column()->addLayout(filterRow);

    const auto buttons = page->AddWizardButtons(QStringLiteral("Finish"));
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->SetFilter(Wide(text)); });
    connect(apply, &QPushButton::clicked, this, [this] { fillTimer_.start(); });
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (plugin_ui::Ask(this,
                           QStringLiteral("Group list will be downloaded from selected server. You "
                                          "have to be connected to Internet. Continue?"),
                           QStringLiteral("Refresh"), Icon::kExclamation))
            downloadTimer_.start();
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { Picked(index); });
    connect(buttons[0], &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { done(kResultOk); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { done(kResultCancel); });
    AddPage(page);
}

void SubscribeWizard::SaveLastServer() {
    // Only ever stored with its password protected; a key whose password cannot be protected
    // is not remembered.
    std::u16string sealed;
    // The reason for a failure is dropped on purpose of the flow: the setting keeps its earlier
    // value and the user is not interrupted.
    std::string ignored;
    if (ProtectServerKey(ServerKey(), &sealed, &ignored))
        settings::SettingsStore().Write(settings::kLastServerName, sealed);
}

bool SubscribeWizard::SubscribeTo(const std::u16string& name) {
    const std::u16string key = ServerKey();
    const QString unable = QStringLiteral("Unable to create Group database.");
    // Checked before GroupNameTaken, so that an empty name never leads to a question about
    // overwriting.
    if (key.empty() || name.empty()) {
        plugin_ui::Inform(this, unable, QStringLiteral("Error"), Icon::kStop);
        return false;
    }
    NewsgroupSubscription subscription;
    subscription.serverKey = key;
    subscription.group = name;
    subscription.database = database_;
    // The overwrite flag is set only after the user agrees. Declining returns false with no
    // further message from here.
    if (groupdb::GroupNameTaken(name)) {
        if (!plugin_ui::Ask(this,
                            QStringLiteral("Group %1 already exists in subscription. Overwrite?")
                                .arg(Text(name)),
                            QStringLiteral("Subscribe"), Icon::kQuestion))
            return false;
        subscription.overwrite = true;
    }
    const groupdb::NewGroupResult result = SubscribeNewsgroup(subscription);
    switch (result.status) {
        case groupdb::NewGroupStatus::kOk:
            return true;
        // A busy group has its own message, since waiting can help; other failures share the
        // general one, with the error text of the result as detail.
        case groupdb::NewGroupStatus::kInUse:
            plugin_ui::Inform(this, QStringLiteral("Selected group is busy. Please wait."),
                              QStringLiteral("Wait"), Icon::kInformation);
            return false;
        default:
            plugin_ui::Inform(this, unable, QStringLiteral("Error"), Icon::kStop,
                              QString::fromStdString(result.error));
            return false;
    }
}

// Reads the whole cached list with a default filter and leaves the user's filter to the model,
// which needs the full list to show more rows again when the filter is loosened.
void SubscribeWizard::FillList() {
    std::u16string error;
    std::vector<std::u16string> names = ReadGroupList(ServerKey(), GroupFilter(), &error);
    // The model is updated even when there is an error, so that the names of a server shown
    // earlier do not stay under the new title. The message comes afterwards.
    model_->SetNames(std::move(names), Wide(filter_->text()));
    if (!error.empty())
        plugin_ui::Inform(this, Text(error), QStringLiteral("Error"), Icon::kStop);
}

// Runs the transfer on a worker thread while the GUI thread stays in the wait dialog's event loop.
// The worker fills `result`, which the GUI thread reads only after join, so no lock is needed. At
// the end the model gets the new names, or the cached file is read again.
void SubscribeWizard::Download() {
    const std::u16string key = ServerKey();
    lastError_.clear();
    GroupListResult result;
    if (transport_ == nullptr) {
        result.error = kErrorConnectingToNetwork + std::u16string(kErrorNotConnected);
    } else {
        // The dialog and its progress adapter are declared before the worker and used by it, so
        // they must outlive it; the join at the end of this block guarantees that.
        WaitDialog wait(this, QStringLiteral("Receiving groups..."));
        WaitProgress progress(&wait);
        wait.SetServer(Text(ParseServerKey(key).host));
        wait.SetStatus(QStringLiteral("Connecting..."));
        NntpTransport* transport = transport_;
        // Breaks a read that blocks on the server; the worker then fails at once.
        wait.SetOnAbort([transport] { transport->Disconnect(); });
        std::thread worker([&] {
            // Aborting disconnects the transport, which makes Connect fail like a network error;
            // the aborted flag tells the two apart. The second test catches an abort that arrives
            // once the connection stands but before the download starts.
            if (!transport->Connect(key)) {
                result.error = wait.aborted() ? std::u16string(kGroupListAborted)
                                              : kErrorConnectingToNetwork + transport->error();
            } else if (wait.aborted()) {
                result.error = kGroupListAborted;
            } else {
                result = DownloadGroupList(*transport, key, progress);
            }
            // Widgets may be touched only on the GUI thread, so Finish is queued to the dialog's
            // own thread. If the worker ends before exec has started, the call waits in the queue
            // and closes the dialog once its loop runs.
            QMetaObject::invokeMethod(
                &wait, [&wait] { wait.Finish(); }, Qt::QueuedConnection);
        });
        wait.exec();
        // Needed on each way out of exec: destroying a std::thread that is still joinable ends the
        // program.
        worker.join();
    }
    lastError_ = result.error;
    if (!lastError_.empty())
        plugin_ui::Inform(this, Text(lastError_), QStringLiteral("Error"), Icon::kStop);
    // Fresh names are shown straight from memory, without reading the file back.
    if (result.ok) {
        model_->SetNames(std::move(result.names), Wide(filter_->text()));
    } else {
        FillList();  // the previous list, which a failed download keeps
    }
}

void SubscribeWizard::Picked(const QModelIndex& index) {
    // A copy, not a reference: the questions below run their own event loop, in which the fill
    // timer can fire and replace the model's names.
    const std::u16string name = model_->NameAt(index.row());
    if (name.empty())
        return;
    // Done before the question, so that page 2 holds the name even when the user declines here.
    groupEdit_->setText(Text(name));
    if (!plugin_ui::Ask(this,
                        QStringLiteral("Are you sure to subscribe for group %1?").arg(Text(name)),
                        QStringLiteral("Subscribe"), Icon::kInformation))
        return;
    // Follows the more exact message that SubscribeTo has shown. On success the wizard stays open
    // on the list for another pick.
    if (!SubscribeTo(name))
        plugin_ui::Inform(this, QStringLiteral("Group %1 subscription error.").arg(Text(name)),
                          QStringLiteral("Subscribe"), Icon::kExclamation);
}

int32_t RunSubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database,
                           NntpTransport* transport) {
    SubscribeWizard wizard(parent, database, transport);
    // Closing the dialog by other means than its buttons can give QDialog's own 0, so whatever is
    // not 1 becomes 2.
    return wizard.exec() == kResultOk ? kResultOk : kResultCancel;
}

// ---- Pictures ---------------------------------------------------------------------------------

namespace {

// Also one of the keys stored below, and the key for the last server and the list file. That way
// the wizard finds the cached list, and the host list finds a slot to select.
constexpr char16_t kPictureServer[] = u"reader:secret@news.example.org:563,SSL";

// Writes through the normal settings, host list and database folder, so it replaces the last
// server name and the cached list of the picture server wherever the program is running.
void StorePictureData() {
    std::string ignored;
    for (const char16_t* key :
         {u"news.example.org", u"reader:secret@news.example.org:563,SSL",
          u"jsmith:hunter2@news.example-isp.com:8119", u"news.uni-example.de"})
        RememberHostKey(key, &ignored);
    std::u16string sealed;
    if (ProtectServerKey(kPictureServer, &sealed, &ignored))
        settings::SettingsStore().Write(settings::kLastServerName, sealed);
    // A cached list as a download leaves it: sorted, one name per line.
    std::vector<std::u16string> names;
    for (const char16_t* name :
         {u"comp.os.handhelds", u"comp.os.linux.announce", u"comp.os.linux.misc",
          u"comp.os.linux.networking", u"comp.os.linux.setup", u"comp.os.ms-windows.ce",
          u"comp.os.palmos.programmer", u"comp.lang.c++", u"comp.lang.python",
          u"comp.sys.handhelds", u"comp.sys.palmtops", u"de.comp.os.unix.linux.misc",
          u"news.announce.newgroups", u"rec.arts.books", u"sci.physics"})
        names.emplace_back(name);
    SortGroupNames(&names);
    // An ofstream creates a file but not the folder it lies in.
    platform::CreateFolder(settings::DatabaseFolder());
    // Binary mode keeps each '\n' a single byte, also where text mode would write CR LF.
    std::ofstream out(platform::HostPath(GroupListPath(kPictureServer)), std::ios::binary);
    for (const std::u16string& name : names)
        out << platform::Utf16ToUtf8(name) << '\n';
}

}  // namespace

void DrawSubscribePictures(int scale, const plugin_ui::PictureSink& sink) {
    // Must run before the wizard is constructed, as page 1 reads the last server name while it is
    // built.
    StorePictureData();
    QWidget frame;
    frame.setProperty("pelorinScale", scale);
    frame.resize(240 * scale, 320 * scale);
    {
        // No database or transport is needed, because the pictures neither subscribe nor download.
        SubscribeWizard wizard(&frame, nullptr, nullptr);
        sink(QStringLiteral("nntp-subscribe-server"), &wizard);
        wizard.groupEdit_->setText(QStringLiteral("comp.os.handhelds"));
        wizard.ShowPage(1);
        sink(QStringLiteral("nntp-subscribe-group"), &wizard);
        // Set while the model is still empty; showing page 2 then loads the names and applies the
        // filter in one pass.
        wizard.SetFilter(QStringLiteral("comp.os"));
        wizard.ShowPage(2);
        sink(QStringLiteral("nntp-subscribe-list"), &wizard);
        wizard.hide();
    }
    {
        HostListDialog hosts(&frame, kPictureServer);
        sink(QStringLiteral("nntp-host-list"), &hosts);
        hosts.hide();
    }
    {
        WaitDialog wait(&frame, QStringLiteral("Receiving groups..."));
        wait.SetServer(QStringLiteral("news.example.org"));
        wait.SetStatus(QStringLiteral("Reading group list (1236)..."));
        // Sample values: position 24 in a range of 0 to 100 draws the bar about a quarter full.
        wait.SetRange(0, 100);
        wait.SetPosition(24);
        sink(QStringLiteral("nntp-wait"), &wait);
        wait.hide();
    }
}

}  // namespace usenet
