#include "reader/ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/registry.h"
#include "reader/compose/article_source.h"
#include "reader/shell/command_bar.h"
#include "reader/shell/device_owner.h"
#include "reader/shell/group_rows.h"
#include "reader/shell/links.h"
#include "reader/shell/pages.h"
#include "reader/shell/resources.h"
#include "reader/shell/save_to_file.h"
#include "reader/shell/thread_tree.h"
#include "reader/transport/transport_dialogs.h"
#include "reader/transport/transport_library.h"
#include "reader/ui/after_paint.h"
#include "reader/ui/assets/file_chooser.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/help_window.h"
#include "reader/ui/assets/pictures.h"
#include "reader/ui/caption_bar.h"
#include "reader/ui/filter_dialog.h"
#include "reader/ui/page_view.h"
#include "reader/ui/progress_bar.h"
#include "reader/ui/questions.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/search_dialog.h"
#include "reader/ui/settings_sheet.h"
#include "reader/ui/start_view.h"
#include "reader/ui/text.h"
#include "reader/ui/virtual_key.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"
#include "shared/transport_abi/transport_abi.h"

namespace ui {

namespace {

// Why the window cannot keep anything when the settings store cannot be read.
QString SettingsUnreadableText() {
    return QStringLiteral(
               "The settings cannot be read: %1 is damaged or is not a settings file. The reader "
               "works with its defaults and can keep nothing, not even which group to open. Move "
               "that file away and start the reader again to begin with new settings.")
        .arg(QString::fromStdString(platform::RegistryFilePath()));
}

namespace cmd = shell::cmd;
namespace md = keymap::mode;
using Act = keymap::Action;

constexpr int kBannerHeight = 30;   // pixels at scale 1
constexpr int kListWaitTicks = 50;  // timer periods a remembered group waits for the list
constexpr int kAfterBuildMs = 300;  // the longest wait from a tree build to its first selection
constexpr int kFontPixels = 12;
constexpr int kStripIconPixels = 16;  // the strip buttons' pictures, at scale 1
constexpr char16_t kStopQuestion[] = u"Are you sure to terminate current process?";
constexpr char16_t kStopCaption[] = u"User break";
constexpr char16_t kNoMoreArticles[] = u"No more articles in group. Activate group list?";
constexpr char16_t kDeclineQuestion[] = u"Are you sure to decline entered article?";
constexpr char16_t kLeaveComposerQuestion[] =
    u"The article you are writing has not been posted or saved.\r\n\r\nPost it, save it to "
    u"Drafts, or discard it?";
constexpr char16_t kOpenGroupError[] =
    u"Selected group is broken or locked. If Sinchronization process active just wait. If Group "
    u"Database damaged you must resubscribe";
constexpr char16_t kOpenGroupCaption[] = u"Error open Group";
constexpr char16_t kNoTransportOfGroup[] =
    u"The group %1 belongs to a transport that is not installed: it cannot be opened.";
constexpr char16_t kRunningText[] =
    u"A synchronization is running. This can be done when it has ended.";

// Rows and menu items tall enough for a finger. Set on each list and menu itself: a style
// sheet on the window would stop the fonts of the scale from reaching its children.
void FingerSized(QWidget* widget, int scale) {
    widget->setFont(widget->font());  // keeps the widget's own font under its style sheet
    widget->setStyleSheet(FingerMenuSheet(scale) +
                          QStringLiteral("QTreeView::item { padding: %1px 0px; min-height: %2px; }")
                              .arg(4 * scale)
                              .arg((kFingerRowPixels - 8) * scale));
}

}  // namespace

// The synchronization driver's owner: its timer, its messages, and the rows it changes.
class MainFrame::SyncHost : public synchronization::SyncHost {
  public:
    explicit SyncHost(MainFrame* frame) : frame_(frame) {}
    void StartTimer(int32_t periodMs) override { frame_->syncTimer_.start(periodMs); }
    void StopTimer() override { frame_->syncTimer_.stop(); }
    // Once the user has asked to close, errors are dropped: a message box would hold up an exit
    // that waits only for the run to end.
    void ShowError(const std::u16string& text) override {
        if (!frame_->exitPending_)
            frame_->questions_->Inform(Text(text), QStringLiteral("Error"), MessageIcon::kStop);
    }
    // The name is copied into a QString before the call is queued, because the lambda runs later,
    // when the caller's string may be gone. The screen is tested inside the lambda for the same
    // reason: the user may have changed it in the meantime.
    void GroupSynchronizing(const std::u16string& baseName, bool) override {
        // On the worker's thread: the row is refreshed on the window's.
        QPointer<MainFrame> frame(frame_);
        const QString name = QString::fromStdU16String(baseName);
        QMetaObject::invokeMethod(
            frame_,
            [frame, name] {
                if (frame && frame->mode_ == md::kGroupList && frame->groups_)
                    frame->groups_->UpdateGroup(name);
            },
            Qt::QueuedConnection);
    }
    // A queued call lets the driver take its next step without waiting for the next timeout of
    // syncTimer_. The test of driver_ matters while the frame is being destroyed, since the
    // destructor resets the driver before anything else goes.
    void WorkerFinished() override {
        // On the worker's thread: the next step runs on the window's as soon as it is free.
        QPointer<MainFrame> frame(frame_);
        QMetaObject::invokeMethod(
            frame_,
            [frame] {
                if (frame && frame->driver_)
                    frame->driver_->Tick();
            },
            Qt::QueuedConnection);
    }
    // The buttons and counters are brought up to date before the signal is sent, so whoever
    // receives runEnded finds the frame in its state after the run.
    void RunEnded() override {
        frame_->RefreshCommandBar();
        frame_->WriteTodayCounters();
        emit frame_->runEnded();
        // A close put off by closeEvent() is repeated here. The zero timer lets the driver's
        // current call return first, so that closeEvent() does not ask Running() from inside the
        // driver.
        if (frame_->exitPending_)
            QTimer::singleShot(0, frame_, &QWidget::close);
    }

  private:
    MainFrame* frame_;
};

MainFrame::MainFrame(const FrameOptions& options, QWidget* parent)
    : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("mainFrame"));
    // Message boxes, dialogs and menus are windows of their own: the program's font and
    // control sizes are the scale's.
    ApplyScaleToApplication(options_.scale);
    setWindowTitle(QStringLiteral("Pelorin"));
    setWindowIcon(ApplicationIcon());
    // The plug-ins' dialogs read the scale from the window they are parented on.
    setProperty("pelorinScale", options_.scale);
    QApplication::instance()->installEventFilter(this);
    if (options_.questions) {
        questions_ = options_.questions;
    } else {
        ownQuestions_ = std::make_unique<MessageBoxQuestions>(this);
        questions_ = ownQuestions_.get();
    }
    if (options_.taskTimeoutMs <= 0)
        options_.taskTimeoutMs = kDefaultTaskTimeoutMs;

    // 1-2: the start page, the command bar, the caption and progress bars (hidden).
    BuildWindow();
    ApplyTextSmoothing(this);
    // 3: the version and the device owner.
    {
        settings::SettingsStore store;
        store.Write(settings::kCurrentVersion, shell::StringResource(shell::str::kBuild));
    }
    shell::AdoptDeviceOwner();
    // 4: the group list after the start page (unless something else was shown meanwhile).
    QTimer::singleShot(options_.startDelayMs, Qt::PreciseTimer, this, [this] {
        if (mode_ == md::kStartPage && firstLeave_)
            ArmModeTimer(md::kGroupList, 0);
    });
    // 5: the key map; a damaged file is not used, and the user is told once the window shows.
    if (keyMap_.Load() == keymap::KeyMap::LoadResult::kDamaged) {
        QTimer::singleShot(0, this, [this] {
            questions_->Inform(Text(keymap::kDamagedFileText), QStringLiteral("Keys"),
                               MessageIcon::kExclamation);
        });
    }
    // A settings store that cannot be read leaves the window on its defaults, unable to keep
    // anything (the group to open among it): the user is told why, once the window shows.
    if (!settings::SettingsStore().IsOpen()) {
        QTimer::singleShot(0, this, [this] {
            questions_->Inform(SettingsUnreadableText(), QStringLiteral("Error"),
                               MessageIcon::kStop);
        });
    }
    // 6: the transports.
    LoadTransports();

    syncHost_ = std::make_unique<SyncHost>(this);
    driver_ = std::make_unique<synchronization::SyncDriver>(syncHost_.get(), progress_.get());
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        driver_->Tick();
        RefreshCommandBar();
    });

    start_->ShowStartPage();
    SetFullScreen(true);
    InstallCommandBar();
    // The group list's rows are read behind the start page, once it shows, so that the list
    // shows at once when the start page ends.
    RunAfterPaint(start_, options_.taskTimeoutMs, [this] {
        if (mode_ == md::kStartPage && firstLeave_)
            loadedRows_ = GroupListView::ReadRows(CurrentSignature());
    });
}

// The timer stops first so that no tick can reach a driver that is going away. The driver goes
// before the views, since its worker may still report through the host until it has ended.
MainFrame::~MainFrame() {
    syncTimer_.stop();
    driver_.reset();  // waits for a worker still running
    // The views ask the frame as their host while they go: they go while it is still whole.
    delete reader_;
    reader_ = nullptr;
    delete groups_;
    groups_ = nullptr;
    delete outgoing_;
    outgoing_ = nullptr;
}

void MainFrame::BuildWindow() {
    const int scale = options_.scale;
    QFont font = this->font();
    font.setPixelSize(kFontPixels * scale);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    caption_ = new CaptionBar(scale, this);
    caption_->hide();
    connect(caption_, &CaptionBar::titleTapped, this, [this] { ExecuteAction(Act::kGroupList); });
    connect(caption_, &CaptionBar::counterTapped, this, [this] { ToggleFullScreen(); });
    connect(caption_, &CaptionBar::fullScreenTapped, this,
            [this] { ExecuteAction(Act::kToggleFullScreen); });
    modePopup_ = new QMenu(this);
    modePopup_->setObjectName(QStringLiteral("modePopup"));
    AddMenuItems(modePopup_, shell::PopupMenu(shell::Popup::kMode));
    caption_->menuButton()->setMenu(modePopup_);
    layout->addWidget(caption_);

    banner_ = new PageView(scale, this);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setFixedHeight(kBannerHeight * scale);
    banner_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    banner_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    banner_->hide();
    layout->addWidget(banner_);

    stack_ = new QStackedWidget(this);
    // The screen decides the views' height: each fits into what the bars leave (a view's own
    // wish, the article viewer's header above the thread tree, would push the window past the
    // bottom of a 320-pixel screen).
    stack_->setMinimumSize(1, 1);
    start_ = new StartView(scale, stack_);
    stack_->addWidget(start_);
    connect(start_, &StartView::closeRequested, this, [this] { BackToPreviousMode(); });
    connect(start_, &StartView::externalLink, this, [this](const QString& target) {
        const QUrl url(target);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto")) {
            if (questions_->Ask(QStringLiteral("Open this address outside the reader?\n") +
                                    url.toDisplayString(),
                                QStringLiteral("Open"), MessageIcon::kQuestion))
                QDesktopServices::openUrl(url);
        }
        BackToPreviousMode();
    });
    layout->addWidget(stack_, 1);

    progressBar_ = new ProgressBar(scale, this);
    progressBar_->hide();
    connect(progressBar_, &ProgressBar::iconTapped, this, &MainFrame::AskStop);
    layout->addWidget(progressBar_);
    progressView_ = std::make_unique<QtProgressView>(
        progressBar_, [this](bool shown) { ShowBar(shown); },
        [this] {
            if (mode_ == md::kGroupList && groups_)
                groups_->Reload();
            // Outgoing folders: a run or a pack may have changed the store.
            if (shell::IsOutgoingMode(mode_) && outgoing_)
                outgoing_->Refill();
            RefreshCommandBar();
        });
    progress_ = std::make_unique<progress::Progress>(progressView_.get());

    commandBar_ = new QToolBar(this);
    commandBar_->setObjectName(QStringLiteral("commandBar"));
    commandBar_->setIconSize(QSize(kStripIconPixels * scale, kStripIconPixels * scale));
    commandBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolsMenu_ = new QMenu(this);
    toolsMenu_->setObjectName(QStringLiteral("toolsMenu"));
    toolsButton_ = new QToolButton(commandBar_);
    toolsButton_->setText(QStringLiteral("Tools"));
    toolsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolsButton_->setPopupMode(QToolButton::InstantPopup);
    toolsButton_->setMenu(toolsMenu_);
    commandBar_->addWidget(toolsButton_);
    transportMenu_ = new QMenu(this);
    transportMenu_->setObjectName(QStringLiteral("transportMenu"));
    transportButton_ = new QToolButton(commandBar_);
    transportButton_->setText(QStringLiteral("Transport"));
    transportButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    transportButton_->setPopupMode(QToolButton::InstantPopup);
    transportButton_->setMenu(transportMenu_);
    transportButtonAction_ = commandBar_->addWidget(transportButton_);
    layout->addWidget(commandBar_);

    groupPopup_ = new QMenu(this);
    groupPopup_->setObjectName(QStringLiteral("groupPopup"));
    AddMenuItems(groupPopup_, shell::PopupMenu(shell::Popup::kGroupList));
    articlePopup_ = new QMenu(this);
    articlePopup_->setObjectName(QStringLiteral("articlePopup"));
    AddMenuItems(articlePopup_, shell::PopupMenu(shell::Popup::kArticles));

    // Pop-up menus are windows of their own: they take the frame's font of the scale here.
    for (QMenu* menu : {modePopup_, toolsMenu_, transportMenu_, groupPopup_, articlePopup_}) {
        menu->setFont(font);
        FingerSized(menu, scale);
    }
    resize(kScreenWidth * scale, kScreenHeight * scale);
}

void MainFrame::CreateViews() {
    groups_ = new GroupListView(this, stack_);
    groups_->SetLoadDelay(options_.listLoadDelayMs);
    if (loadedRows_)
        groups_->TakeLoadedRows(std::move(*loadedRows_));
    loadedRows_.reset();
    groups_->Setup();
    FingerSized(groups_, options_.scale);
    stack_->addWidget(groups_);
    reader_ = new ReaderView(this, stack_);
    FingerSized(reader_->tree(), options_.scale);
    stack_->addWidget(reader_);
    // Outgoing folders.
    outgoing_ = new OutgoingView(this, stack_);
    FingerSized(outgoing_->tree(), options_.scale);
    FingerSized(outgoing_->groupList(), options_.scale);
    connect(outgoing_, &OutgoingView::selectionChanged, this, [this] { RefreshCommandBar(); });
    stack_->addWidget(outgoing_);
    ApplyTextSmoothing(this);
}

void MainFrame::ApplyTextSmoothing(QWidget* root) {
    // "Use Cleartype": the window's text smoothed (antialiased) when set, drawn without
    // smoothing otherwise.
    settings::SettingsStore store;
    const QFont::StyleStrategy strategy =
        store.Read(settings::kUseCleartype) != 0 ? QFont::PreferAntialias : QFont::NoAntialias;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        QFont font = widget->font();
        if (font.styleStrategy() == strategy)
            continue;
        font.setStyleStrategy(strategy);
        widget->setFont(font);
    }
}

// The signature saved by the last selection is passed to the table so that it can choose the same
// transport again.
void MainFrame::LoadTransports() {
    settings::SettingsStore store;
    const std::string folder = transportFolder();
    transports_.Build(store.Read(settings::kLastSelectedTransport), folder);
}

// Gives -1 when no transport is selected; PostingSignature() gives 0 in that case, so the two are
// not interchangeable.
int32_t MainFrame::CurrentSignature() const {
    const transport::TransportEntry* entry = transports_.selected();
    return entry ? entry->signature : -1;
}

QString MainFrame::CurrentTransportTitle() const {
    return QString::fromStdU16String(transports_.SelectedTitle());
}

// The driver is not the only sign of background work: the progress display can be held by the
// background owner while the driver itself is idle. Both count, and both lock the transport
// commands.
bool MainFrame::runActive() const {
    return driver_->Running() || progress_->OwnerOf() == progress::kOwnerBackground;
}

// ---- Commands ---------------------------------------------------------------------------------

void MainFrame::AddMenuItems(QMenu* menu, const std::vector<shell::MenuItem>& items) {
    for (const shell::MenuItem& item : items) {
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(Text(item.text));
            AddMenuItems(sub, item.submenu);
        } else if (item.command == 0) {
            menu->addSeparator();
        } else {
            QAction* action = menu->addAction(Text(item.text));
            const int32_t command = item.command;
            // RefreshCommandBar() reads this number back to enable or disable the item. Separators
            // and submenu titles carry no data, which is how it tells them apart.
            action->setData(command);
            connect(action, &QAction::triggered, this, [this, command] { Execute(command); });
        }
    }
}

void MainFrame::FillMenu(QMenu* menu, int32_t menuNumber) {
    menu->clear();
    AddMenuItems(menu, shell::ToolsMenu(menuNumber));
}

void MainFrame::InstallCommandBar() {
    const transport::TransportEntry* entry = transports_.selected();
    const bool posting = entry && entry->postingEnabled != 0;
    const int32_t menu = shell::MenuOfMode(mode_, posting, transports_.count());
    if (menu != 0 && menu != installedMenu_) {
        FillMenu(toolsMenu_, menu);
        installedMenu_ = menu;
    }
    if (menu != 0 || installedMenu_ == kNoMenu) {
        for (QAction* action : stripItems_) {
            commandBar_->removeAction(action);
            action->deleteLater();
        }
        stripItems_.clear();
        strip_.clear();
        for (int32_t command : shell::StripOfMode(mode_)) {
            if (command == 0) {
                stripItems_.append(commandBar_->addSeparator());
                continue;
            }
            QAction* action = commandBar_->addAction(QIcon(CommandPicture(command, options_.scale)),
                                                     Text(shell::CommandText(command)));
            action->setToolTip(Text(shell::CommandText(command)));
            action->setData(command);
            action->setObjectName(QStringLiteral("strip%1").arg(command));
            connect(action, &QAction::triggered, this, [this, command] {
                Execute(command);
                RefreshCommandBar();
            });
            stripItems_.append(action);
            strip_.insert(command, action);
        }
        transportButtonAction_->setVisible(shell::HasTransportMenu(menu));
    }
    RefreshCommandBar();
}

shell::CommandBarInputs MainFrame::CommandInputs() const {
    settings::SettingsStore store;
    shell::CommandBarInputs in;
    const transport::TransportEntry* entry = transports_.selected();
    in.postingEnabled = entry && entry->postingEnabled != 0;
    in.structuredView = store.Read(settings::kArtListViewMode) != 0;
    in.reformatDisabled = store.Read(settings::kReformatDisable) != 0;
    in.unreadOnly = store.Read(settings::kShowUnreadOnly) != 0;
    in.lockedScreen = store.Read(settings::kHideLocked) == -1;
    in.runActive = runActive();
    in.groupSelected = groups_ && !groups_->SelectedGroup().isEmpty();
    in.filterSet = reader_ && !reader_->tree()->filter().isEmpty();
    in.groupOpen = reader_ && reader_->groupOpen();
    in.itemSelected = SelectedOutgoingItem() >= 0;
    in.searchResults = searchHits_.size() > 1;
    return in;
}

// Applies the current state to the strip and to the menus without rebuilding them, apart from the
// transport menu. Called after nearly every command and before a pop-up opens, because the state
// may have changed since the menu was filled.
void MainFrame::RefreshCommandBar() {
    const shell::CommandBarInputs in = CommandInputs();
    for (const shell::ButtonState& state : shell::CommandBarState(mode_, in)) {
        QAction* action = strip_.value(state.command, nullptr);
        if (!action)
            continue;
        action->setVisible(state.visible);
        // An action shows no checked state unless it is checkable, so this comes before
        // setChecked(). Once checkable it stays so, and the button can later be shown released.
        // setChecked() does not emit triggered, so the refresh runs no command.
        action->setCheckable(state.pressed || action->isCheckable());
        action->setChecked(state.pressed);
        action->setEnabled(state.enabled);
    }
    // A std::function is used because the lambda calls itself for submenus. Help has an extra
    // condition: it is disabled in a screen that has no help anchor.
    const std::function<void(QMenu*)> enable = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                enable(action->menu());
            } else if (action->data().isValid()) {
                const int32_t command = action->data().toInt();
                action->setEnabled(
                    shell::CommandEnabled(command, mode_, in) &&
                    (command != cmd::kHelp || !shell::HelpAnchorOfMode(mode_).empty()));
            }
        }
    };
    enable(toolsMenu_);
    enable(groupPopup_);
    enable(articlePopup_);
    enable(modePopup_);
    if (mode_ == md::kGroupList)
        RebuildTransportMenu();
}

void MainFrame::RebuildTransportMenu() {
    transportMenu_->clear();
    // The loop stops at the table's limit so that each item's number stays in the range set aside
    // for transports. The third entry gets kTransportFirst + 2, and Execute() subtracts
    // kTransportFirst to get index 2 back.
    for (int i = 0; i < transports_.count() && i < transport::TransportTable::kMaxEntries; ++i) {
        QAction* action =
            transportMenu_->addAction(QString::fromStdU16String(transports_.at(i).title));
        action->setCheckable(true);
        action->setChecked(i == transports_.selectedIndex());
        const int32_t command = cmd::kTransportFirst + i;
        action->setData(command);
        action->setEnabled(!runActive());
        connect(action, &QAction::triggered, this, [this, command] { Execute(command); });
    }
}

// Returns true when the command was refused and the user has been told why, so a caller stops on
// true. Commands that need neither an idle transport nor the outbox pass even during a run.
bool MainFrame::ExplainWhileRunning(int32_t command) {
    if (!runActive() || !(shell::NeedsIdleTransport(command) || shell::WritesOutbox(command)))
        return false;
    questions_->Inform(Text(kRunningText), QStringLiteral("Wait"), MessageIcon::kInformation);
    return true;
}

bool MainFrame::Execute(int32_t command) {
    return Dispatch(shell::RouteOfCommand(command, mode_));
}

bool MainFrame::ExecuteAction(keymap::Action action) {
    if (!keymap::ActionApplies(action, mode_))
        return false;
    Dispatch(shell::RouteOfAction(action, mode_));
    return true;
}

bool MainFrame::Dispatch(const shell::Route& route) {
    if (route.command != 0 && ExplainWhileRunning(route.command))
        return false;
    const bool throughAction = route.action != keymap::Action::kNone;
    if (throughAction && !keymap::ActionApplies(route.action, mode_))
        return false;
    const bool done = Carry(route);
    // What goes through a key action answers as the action does: it applied.
    return throughAction || done;
}

bool MainFrame::Carry(const shell::Route& route) {
    using shell::Effect;
    const int32_t value = route.value;
    switch (route.effect) {
        case Effect::kNone:
            return false;
        case Effect::kToggleFullScreen:
            ToggleFullScreen();
            return true;
        case Effect::kShowMode:
            return SetMode(value);
        case Effect::kToggleGroupList:
            return mode_ != md::kGroupList ? SetMode(md::kGroupList) : BackToPreviousMode();
        case Effect::kLastReaderScreen: {
            settings::SettingsStore store;
            const int32_t last = settings::ReadLastReaderViewMode(store);
            return last != mode_ && SetMode(last);
        }
        case Effect::kNextGroup:
            if (groups_)
                groups_->NextGroup();
            return true;
        case Effect::kPreviousGroup:
            if (groups_)
                groups_->PreviousGroup();
            return true;
        case Effect::kSubscribe:
            SetMode(md::kSubscribe);
            return true;
        case Effect::kMoveArticle:
            MoveArticle(static_cast<shell::Move>(value));
            return true;
        case Effect::kScroll:
            ScrollText(static_cast<shell::Scroll>(value));
            return true;
        case Effect::kOpenArticle:
            ArmModeTimer(md::kArticle, options_.taskTimeoutMs);
            return true;
        case Effect::kCompose:
            if (!shell::CommandEnabled(route.command, mode_, CommandInputs()))
                return false;
            return value != mode_ && SetMode(value);
        case Effect::kFileComposer:
            return shell::IsComposerMode(mode_) && FileComposer(value != 0);
        case Effect::kDecline:
            if (!shell::IsComposerMode(mode_))
                return false;
            if (questions_->Ask(Text(kDeclineQuestion), QStringLiteral("Decline"),
                                MessageIcon::kQuestion)) {
                composerSettled_ = true;
                BackToPreviousMode();
            }
            return true;
        case Effect::kToggleUnreadOnly:
            ToggleSetting(settings::kShowUnreadOnly, 1, 0);
            if (shell::IsReaderMode(mode_) && reader_)
                ReopenGroup();
            return true;
        case Effect::kToggleStructured:
            if (shell::IsReaderMode(mode_) && reader_ && reader_->groupOpen())
                reader_->tree()->ToggleStructuredView();
            else
                ToggleSetting(settings::kArtListViewMode, 1, 0);
            RefreshCommandBar();
            return true;
        case Effect::kToggleLocked:
            if (shell::IsReaderMode(mode_) && reader_ && reader_->groupOpen())
                reader_->tree()->ToggleLockedView();
            else
                ToggleSetting(settings::kHideLocked, -1, 0);
            RefreshCommandBar();
            return true;
        case Effect::kToggleAutoformat:
            ToggleSetting(settings::kReformatDisable, 1, 0);
            RefreshShownTexts();
            return true;
        case Effect::kSetFilter:
            return shell::IsReaderMode(mode_) && AskFilter();
        case Effect::kSearch:
            return (mode_ == md::kGroupList || shell::IsReaderMode(mode_)) && AskSearch();
        case Effect::kWalkSearch: {
            const int count = static_cast<int>(searchHits_.size());
            if (!shell::IsReaderMode(mode_) || count < 2)
                return false;
            searchPosition_ = (searchPosition_ + value + count) % count;
            OpenSearchHit();
            return true;
        }
        case Effect::kSaveToFile:
            return shell::IsReaderMode(mode_) && SaveShownArticle();
        case Effect::kTreeCommand:
            if (!shell::IsReaderMode(mode_) || !reader_ || !reader_->tree()->RunCommand(value))
                return false;
            if (value == cmd::kToggleLocking)
                reader_->viewer()->Refresh();
            return true;
        case Effect::kFont:
            ChooseViewerFont(value);
            RefreshShownTexts();
            return true;
        case Effect::kProperties:
            if (reader_ && reader_->groupOpen()) {
                GroupProperties(reader_->group().baseName());
                ReopenGroup();  // the properties may change what the tree shows
            }
            return true;
        case Effect::kStartRun:
            switch (static_cast<shell::RunKind>(value)) {
                case shell::RunKind::kSynchronize:
                    return StartRun(synchronization::RunMode::kSynchronize, u"", false);
                case shell::RunKind::kSendOnly:
                    return StartRun(synchronization::RunMode::kSynchronize, u"", true);
                case shell::RunKind::kPackOnly:
                    return StartRun(synchronization::RunMode::kPackOnly, u"", false);
            }
            return false;
        case Effect::kSettings:
            return OpenSettings(shell::SettingsPage::kUser);
        case Effect::kHelp: {
            const std::u16string_view anchor = shell::HelpAnchorOfMode(mode_);
            if (!anchor.empty())
                ShowHelp(this, Text(anchor));
            return !anchor.empty();
        }
        case Effect::kAbout:
            if (shell::IsComposerMode(mode_))
                return false;  // the composer keeps the screen
            SetMode(md::kStartPage);
            start_->ShowAbout();
            return true;
        case Effect::kExit:
            close();
            return true;
        case Effect::kEditCommand:
            ForwardEditCommand(value);
            return true;
        case Effect::kGroupCommand:
            return RunGroupCommand(value);
        case Effect::kOutgoingCommand:
            // Refused by Dispatch while a run is active.
            return RunOutgoingCommand(value);
        case Effect::kGroupListCommand:
            if (mode_ != md::kGroupList || !groups_)
                return false;
            groups_->RunCommand(value);
            RefreshCommandBar();
            return true;
        case Effect::kSelectTransport:
            if (runActive())
                return false;
            SelectTransport(value);
            return true;
        case Effect::kStepTransport:
            if (runActive() || transports_.count() == 0)
                return true;
            if (value > 0)
                transports_.SelectNext();
            else
                transports_.SelectPrevious();
            SelectTransport(transports_.selectedIndex());
            return true;
    }
    return false;
}

void MainFrame::MoveArticle(shell::Move move) {
    using shell::Move;
    if (shell::IsOutgoingMode(mode_) && outgoing_) {
        // Outgoing folders: the view's selection moves; nothing is asked at the end.
        if (move == Move::kNext)
            outgoing_->NextItem();
        else if (move == Move::kPrevious)
            outgoing_->PreviousItem();
        return;
    }
    if (!shell::IsReaderMode(mode_))
        return;
    ThreadTreeView* tree = reader_->tree();
    bool moved = false;
    if (move == Move::kNext)
        moved = tree->NextArticle();
    else if (move == Move::kNextCollapsed)
        moved = tree->NextCollapsed();
    else
        moved = tree->PreviousArticle();
    if (!moved &&
        questions_->Ask(Text(kNoMoreArticles), QStringLiteral("Next"), MessageIcon::kQuestion))
        SetMode(md::kGroupList);
}

void MainFrame::ScrollText(shell::Scroll scroll) {
    using shell::Scroll;
    const int direction = scroll == Scroll::kLineDown || scroll == Scroll::kPageDown ? 1 : -1;
    const bool page = scroll == Scroll::kPageUp || scroll == Scroll::kPageDown;
    if (shell::IsOutgoingMode(mode_) && outgoing_) {
        // Outgoing folders: the shown item's body.
        if (page)
            outgoing_->ScrollPage(direction);
        else
            outgoing_->ScrollLine(direction);
        return;
    }
    if (!shell::IsReaderMode(mode_) || !reader_)
        return;
    if (page)
        reader_->viewer()->ScrollPage(direction);
    else
        reader_->viewer()->ScrollLine(direction);
}

bool MainFrame::RunGroupCommand(int32_t command) {
    if (mode_ != md::kGroupList || !groups_)
        return false;
    const std::u16string base = groups_->SelectedGroup().toStdU16String();
    if (base.empty())
        return false;
    if (groupdb::GroupDatabase::IsBusy(base)) {
        questions_->Inform(Text(shell::kGroupBusyMessage), Text(shell::kGroupBusyCaption),
                           MessageIcon::kInformation);
        return false;
    }
    if (command == cmd::kGroupProperties) {
        GroupProperties(base);
        return true;
    }
    return StartRun(command == cmd::kPackGroup ? synchronization::RunMode::kPackOnly
                                               : synchronization::RunMode::kSynchronize,
                    base, false);
}

void MainFrame::RefreshShownTexts() {
    if (reader_)
        reader_->viewer()->Refresh();
    if (outgoing_)
        outgoing_->RefreshItem();
}

void MainFrame::ToggleSetting(const settings::IntSetting& setting, int32_t on, int32_t off) {
    settings::SettingsStore store;
    store.Write(setting, store.Read(setting) == on ? off : on);
    RefreshCommandBar();
}

void MainFrame::ChooseViewerFont(int32_t size) {
    // The viewer's font size becomes the size the settings give small, medium or large.
    settings::SettingsStore store;
    const settings::IntSetting sizes[] = {settings::kFontSizeSmall, settings::kFontSizeMedium,
                                          settings::kFontSizeLarge};
    if (size >= 0 && size < static_cast<int32_t>(std::size(sizes)))
        store.Write(settings::kViewerFontSize, store.Read(sizes[size]));
}

// The command goes to whatever has the keyboard, not to the current screen, so it works in the
// composer's fields as well as in a read-only article.
void MainFrame::ForwardEditCommand(int32_t command) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    const char* slot = nullptr;
    switch (command) {
        case cmd::kCopy:
            slot = "copy";
            break;
        case cmd::kCut:
            slot = "cut";
            break;
        case cmd::kPaste:
            slot = "paste";
            break;
        case cmd::kClear:
            slot = "clear";
            break;
        case cmd::kSelectAll:
            slot = "selectAll";
            break;
        case cmd::kUndo:
            slot = "undo";
            break;
        default:
            return;
    }
    // The three editor classes share no base class with these slots, but all of them have slots of
    // these names, so one call by name serves them all. Another kind of widget is skipped, since
    // it may not have the slot.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        QMetaObject::invokeMethod(focus, slot);
}

void MainFrame::SelectTransport(int index) {
    if (!transports_.SelectIndex(index))
        return;
    settings::SettingsStore store;
    store.Write(settings::kLastSelectedTransport, transports_.selected()->signature);
    installedMenu_ = kNoMenu;
    InstallCommandBar();
    if (groups_) {
        groups_->Setup();
        if (mode_ == md::kGroupList)
            groups_->Reload();
    }
}

bool MainFrame::DispatchKey(uint32_t key) {
    // In the split and article screens the viewer takes Return first when it shows a page of
    // its own.
    if (key == keymap::key::kReturn && (mode_ == md::kSplit || mode_ == md::kArticle) && reader_ &&
        reader_->viewer()->HandleReturn())
        return true;
    return keyMap_.Dispatch(key, mode_,
                            [this](keymap::Action action) { return ExecuteAction(action); });
}

// Entry point for keys already translated to virtual key numbers; 0 means that there was no
// translation.
bool MainFrame::OnHardwareKey(uint32_t key) {
    if (key == 0)
        return false;
    // Focus is moved to the current view first, so keys keep working after a tap on a bar or
    // button. The fifth application key is the exception and leaves the focus alone.
    if (key != keymap::key::kApp5 && (shell::IsReaderMode(mode_) || shell::IsOutgoingMode(mode_))) {
        // Those screens dispatch the keys their view receives.
        if (QWidget* view = stack_->currentWidget())
            view->setFocus();
    }
    return DispatchKey(key);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const uint32_t key = VirtualKeyOf(press);
        if (key != 0 && !press->isAutoRepeat()) {
            if (static_cast<QWidget*>(watched)->window() == this)
                pressedHere_[key] = mode_;
            else
                pressedHere_.erase(key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainFrame::keyReleaseEvent(QKeyEvent* event) {
    const uint32_t key = VirtualKeyOf(event);
    if (key == 0 || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Keys are dispatched when released, and only when they were pressed in this window: the
    // Return that answers a message box or closes a dialog comes back here when it is released.
    // Nor when the screen changed in between: the Return that opened a group (with a short
    // timer period the reader is up before the key is released) is not the reader's.
    const auto pressed = pressedHere_.find(key);
    if (pressed == pressedHere_.end() || pressed->second != mode_) {
        if (pressed != pressedHere_.end())
            pressedHere_.erase(pressed);
        QWidget::keyReleaseEvent(event);
        return;
    }
    pressedHere_.erase(pressed);
    // A text field keeps its own keys (a read-only one, such as the article's body, does not).
    QWidget* focus = QApplication::focusWidget();
    const auto* line = qobject_cast<QLineEdit*>(focus);
    const auto* text = qobject_cast<QTextEdit*>(focus);
    const auto* plain = qobject_cast<QPlainTextEdit*>(focus);
    if ((line && !line->isReadOnly()) || (text && !text->isReadOnly()) ||
        (plain && !plain->isReadOnly())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    OnHardwareKey(key);
}

// ---- Modes ------------------------------------------------------------------------------------

void MainFrame::ArmModeTimer(int32_t target, int delayMs) {
    QTimer::singleShot(delayMs, this, [this, target] {
        // A dialog opened during a mode change runs its own event loop, in which this timer can
        // fire. The request is then not lost but tried again each period until the change is
        // complete.
        if (switching_) {
            ArmModeTimer(target, options_.taskTimeoutMs);
            return;
        }
        SetMode(target);
    });
}

// There is only one step of history. Going back stores the screen just left as the previous one,
// so from the outbox, reached from the group list, two calls end in the outbox again.
bool MainFrame::BackToPreviousMode() {
    return SetMode(previousMode_);
}

void MainFrame::OpenRememberedGroup() {
    settings::SettingsStore store;
    const QString group = QString::fromStdU16String(store.Read(settings::kLastOpenedGroup));
    if (group.isEmpty())
        return;
    // The list shows the groups of the current transport only: a group of another one (a file
    // of it opened from the desktop) makes its own transport current first.
    const int32_t signature = shell::ReadGroupRow(group.toStdU16String()).signature;
    const transport::TransportEntry* current = transports_.selected();
    if (signature >= 0 && current != nullptr && current->signature != signature) {
        int index = -1;
        for (int i = 0; i < transports_.count() && index < 0; ++i) {
            if (transports_.at(i).signature == signature)
                index = i;
        }
        if (index < 0) {
            questions_->Inform(Text(kNoTransportOfGroup).arg(group), QStringLiteral("Error"),
                               MessageIcon::kExclamation);
            return;
        }
        if (runActive()) {  // the transport does not change under a run
            questions_->Inform(Text(kRunningText), QStringLiteral("Wait"),
                               MessageIcon::kInformation);
            return;
        }
        SelectTransport(index);
    }
    if (mode_ == md::kGroupList && groups_)
        groups_->Reload();
    else
        SetMode(md::kGroupList);
    // The list selects the remembered group when it has loaded; opening it from there goes
    // through the list's busy check.
    OpenWhenListed(group, kListWaitTicks);
}

// Checks once per period until the list is on screen and loaded. With 50 ticks and a period of 200
// ms it looks 51 times, about 10 seconds, and then gives up silently. If the loaded list has a
// different group selected, the wait ends there, so a choice made by the user wins.
void MainFrame::OpenWhenListed(const QString& group, int ticksLeft) {
    QTimer::singleShot(options_.taskTimeoutMs, this, [this, group, ticksLeft] {
        if (groups_ && mode_ == md::kGroupList && !groups_->loading()) {
            if (groups_->SelectedGroup() == group)
                OpenGroupRequested(group);
            return;
        }
        if (ticksLeft > 0)
            OpenWhenListed(group, ticksLeft - 1);
    });
}

void MainFrame::OpenLink(const QString& text) {
    if (mode_ == md::kGroupList && groups_ && !groups_->loading()) {
        OpenLinkNow(text);
        return;
    }
    // Before the group list is shown (the start page): once it is.
    QTimer::singleShot(options_.taskTimeoutMs, this, [this, text] { OpenLink(text); });
}

void MainFrame::OpenLinkNow(const QString& text) {
    const std::string given = text.toStdString();
    shell::Link link = shell::ParseLink(given);
    if (link.kind == shell::LinkKind::kNone)
        link = shell::ClassifyLinkFile(given);
    const QString caption = QStringLiteral("Open Link");
    if (link.kind == shell::LinkKind::kNone || !link.error.empty()) {
        const QString why = link.error.empty() ? QStringLiteral(
                                                     "It is neither a news or feed link "
                                                     "nor a feed or OPML file.")
                                               : QString::fromStdU16String(link.error);
        questions_->Inform(QStringLiteral("%1 cannot be opened here. %2").arg(text, why), caption,
                           MessageIcon::kExclamation);
        return;
    }
    if (ExplainWhileRunning(cmd::kSubscribe))
        return;
    const bool news =
        link.kind == shell::LinkKind::kNewsGroup || link.kind == shell::LinkKind::kNewsArticle;
    const int32_t signature = news ? transport::kSignatureNntp : transport::kSignatureFeed;
    if (!transports_.SelectSignature(signature)) {
        questions_->Inform(QStringLiteral("No transport for %1 is installed.")
                               .arg(news ? QStringLiteral("news") : QStringLiteral("feeds")),
                           caption, MessageIcon::kExclamation);
        return;
    }
    SelectTransport(transports_.selectedIndex());
    settings::SettingsStore store;
    switch (link.kind) {
        case shell::LinkKind::kNewsGroup: {
            const std::u16string base = shell::SubscribedGroupOf(link);
            if (!base.empty()) {
                store.Write(settings::kLastOpenedGroup, base);
                OpenRememberedGroup();
                return;
            }
            const QString group = QString::fromStdU16String(link.group);
            const QString server = QString::fromStdU16String(link.host);
            const QString question =
                server.isEmpty()
                    ? QStringLiteral("You are not subscribed to %1. Subscribe to it?").arg(group)
                    : QStringLiteral("You are not subscribed to %1 on %2. Subscribe to it?")
                          .arg(group, server);
            if (questions_->Ask(question, QStringLiteral("Subscribe"), MessageIcon::kQuestion))
                SubscribeAsLinked(transport::kSubscribeServerProperty,
                                  QString::fromStdU16String(link.serverKey),
                                  transport::kSubscribeGroupProperty, group);
            return;
        }
        case shell::LinkKind::kNewsArticle: {
            std::u16string base;
            int32_t record = -1;
            if (!shell::FindLinkedArticle(link, &base, &record)) {
                questions_->Inform(
                    QStringLiteral("The article %1 is in none of the subscribed groups.")
                        .arg(QString::fromStdString(link.messageId)),
                    caption, MessageIcon::kInformation);
                return;
            }
            shell::RememberArticle(base, record);
            store.Write(settings::kLastOpenedGroup, base);
            OpenRememberedGroup();
            return;
        }
        case shell::LinkKind::kFeed:
            if (questions_->Ask(QStringLiteral("Subscribe to the feed %1?")
                                    .arg(QString::fromStdString(link.feedUrl)),
                                QStringLiteral("Subscribe"), MessageIcon::kQuestion))
                SubscribeAsLinked(transport::kSubscribeFeedProperty,
                                  QString::fromStdString(link.feedUrl));
            return;
        case shell::LinkKind::kOpmlFile:
            if (questions_->Ask(QStringLiteral("Import the feeds listed in %1?")
                                    .arg(QString::fromStdString(link.hostPath)),
                                QStringLiteral("Subscribe"), MessageIcon::kQuestion))
                SubscribeAsLinked(transport::kSubscribeOpmlProperty,
                                  QString::fromStdString(link.hostPath));
            return;
        case shell::LinkKind::kNone:
            return;
    }
}

void MainFrame::SubscribeAsLinked(const char* name, const QString& value, const char* second,
                                  const QString& secondValue) {
    setProperty(name, value);
    if (second != nullptr)
        setProperty(second, secondValue);
    Execute(cmd::kSubscribe);
    setProperty(name, QVariant());
    if (second != nullptr)
        setProperty(second, QVariant());
}

// Runs while mode_ is still the old screen; target is used only to see whether the group list is
// being left for a reader.
void MainFrame::LeaveMode(int32_t target) {
    if (shell::IsReaderMode(mode_)) {
        settings::SettingsStore store;
        // The last reader screen is stored here, whatever way it is left, and is the one that
        // OpenGroupRequested() and the last-reader command return to.
        store.Write(settings::kLastReaderViewMode, mode_);
        if (mode_ == md::kSplit && reader_)
            reader_->SaveLayout();
    } else if (shell::IsComposerMode(mode_)) {
        if (composer_) {
            stack_->removeWidget(composer_);
            // Deleted later because the mode change may have been started by the composer itself,
            // whose handler would still be running. The pointer is cleared at once so that no
            // other code uses the old composer.
            composer_->deleteLater();
            composer_ = nullptr;
        }
        SetFullScreen(fullScreenBeforeComposer_);
    } else if (mode_ == md::kGroupList) {
        if (shell::IsReaderMode(target) && groups_)
            groups_->HandOverSelection();
    } else if (mode_ == md::kStartPage && firstLeave_) {
        CreateViews();
        firstLeave_ = false;
    }
}

void MainFrame::EnterMode(int32_t target, bool changed) {
    if (shell::IsReaderMode(target)) {
        caption_->show();
        stack_->setCurrentWidget(reader_);
        reader_->setFocus();
        if (!shell::IsReaderMode(previousMode_) && !shell::IsComposerMode(previousMode_)) {
            bool failed = false;
            if (reader_->OpenGroup(&failed)) {
                const std::u16string name = reader_->group().baseName();
                if (transports_.SelectSignature(reader_->group().transportSignature())) {
                    settings::SettingsStore store;
                    store.Write(settings::kLastSelectedTransport,
                                transports_.selected()->signature);
                }
                SetTitle(QString::fromStdU16String(name));
            } else {
                if (failed)
                    questions_->Inform(Text(kOpenGroupError), Text(kOpenGroupCaption),
                                       MessageIcon::kExclamation);
                ArmModeTimer(md::kGroupList, options_.taskTimeoutMs);
            }
        }
        if (target == md::kSplit && changed)
            reader_->RestoreLayout();
        else if (target == md::kArticle && changed)
            reader_->ShowViewerOnly();
        else if (target == md::kThreadList && changed)
            reader_->ShowTreeOnly();
        if (target == md::kSplit || target == md::kThreadList)
            reader_->tree()->SelectItem();
        // The article and split screens show the selected article, which the thread list did
        // not.
        if ((target == md::kArticle || target == md::kSplit) && reader_->tree()->listReady()) {
            const int32_t record = reader_->tree()->SelectedRecord();
            if (record >= 0 && reader_->group().SelectByNumber(record)) {
                shell::RememberArticle(reader_->group().baseName(), record);
                reader_->viewer()->ShowArticle(reader_->group());
            }
        }
    } else if (shell::IsComposerMode(target)) {
        if (changed) {
            fullScreenBeforeComposer_ = fullScreen_;
            SetFullScreen(false);
            caption_->hide();
            composer_ = new ComposerView(this, stack_);
            composer_->setObjectName(QStringLiteral("composerView"));
            composerSettled_ = false;
            stack_->addWidget(composer_);
            stack_->setCurrentWidget(composer_);
            ApplyTextSmoothing(composer_);
            composer_->LayOut();
            FillComposer(target);
        }
    } else if (target == md::kGroupList) {
        if (changed) {
            caption_->show();
            reader_->CloseGroup();
            stack_->setCurrentWidget(groups_);
            groups_->Reload();
            groups_->setFocus();
        }
    } else if (target == md::kStartPage) {
        if (changed) {
            caption_->hide();
            stack_->setCurrentWidget(start_);
            SetFullScreen(true);
        }
    } else if (shell::IsOutgoingMode(target)) {
        // Outgoing folders: the view lists the folder (and sets the title); it holds no store.
        if (changed) {
            caption_->show();
            stack_->setCurrentWidget(outgoing_);
            outgoing_->ShowFolder(target);
            outgoing_->setFocus();
        }
    }
}

// The central change of screen. Returns true only if the screen changed; a refused composer, an
// unknown number, the subscribe dialog and the current screen all give false. A negative target
// stands for the current screen, which is then refreshed.
bool MainFrame::SetMode(int32_t target) {
    if (target < 0)
        target = mode_;
    if (!shell::IsScreenMode(target) && target != md::kSubscribe)
        return false;
    const bool changed = target != mode_;
    // Asked before anything is touched, so when the user cancels, the composer and all state stay
    // exactly as they were.
    if (changed && shell::IsComposerMode(mode_) && !SettleComposer())
        return false;
    // Stays set until the end so that a timer from ArmModeTimer() firing inside a nested event
    // loop waits instead of starting a second change within this one.
    switching_ = true;
    if (changed && target != md::kSubscribe)
        LeaveMode(target);
    // Subscribing is a dialog, not a screen: mode_ and previousMode_ are not changed and no screen
    // is left, so the user returns to the same place.
    if (target == md::kSubscribe) {
        RunSubscribe();
        switching_ = false;
        return false;
    }
    previousMode_ = mode_;
    mode_ = target;
    EnterMode(target, changed);
    UpdateBanner();
    if (target != md::kStartPage)
        InstallCommandBar();
    // The start page always runs in full-screen state, so leaving it has to bring the command bar
    // back. This comes after mode_ is updated because SetFullScreen() treats the start page
    // differently.
    if (previousMode_ == md::kStartPage && target != md::kStartPage)
        SetFullScreen(false);
    RefreshCounter();
    switching_ = false;
    return changed;
}

void MainFrame::RunSubscribe() {
    if (transports_.count() == 0)
        return;
    const bool wasFull = fullScreen_;
    SetFullScreen(false);
    commandBar_->hide();
    {
        groupdb::GroupDatabase context;
        ShowTransportDialog(transport::TransportDialog::kSubscribe, &context);
    }
    commandBar_->show();
    SetFullScreen(wasFull);
    InstallCommandBar();
    if (mode_ == md::kGroupList && groups_)
        groups_->Reload();
}

void MainFrame::GroupProperties(const std::u16string& baseName) {
    if (transports_.count() == 0)
        return;
    groupdb::GroupDatabase own;
    groupdb::GroupDatabase* db = &own;
    if (reader_ && reader_->groupOpen() && reader_->group().baseName() == baseName) {
        db = &reader_->group();
    } else if (!own.Open(baseName)) {
        questions_->Inform(Text(kOpenGroupError), Text(kOpenGroupCaption),
                           MessageIcon::kExclamation);
        return;
    }
    ShowTransportDialog(transport::TransportDialog::kProperties, db);
    own.Close();
    if (mode_ == md::kGroupList && groups_)
        groups_->UpdateGroup(QString::fromStdU16String(baseName));
}

void MainFrame::ShowTransportDialog(transport::TransportDialog dialog, groupdb::GroupDatabase* db) {
    std::string why;
    if (!transport::ShowTransportDialog(dialog, transports_.selected()->fileName, transportFolder(),
                                        static_cast<QWidget*>(this), db, &why)) {
        questions_->Inform(QStringLiteral("The transport %1 cannot be loaded: %2")
                               .arg(CurrentTransportTitle(), QString::fromStdString(why)),
                           QStringLiteral("Error"), MessageIcon::kStop);
    }
}

void MainFrame::ToggleFullScreen() {
    SetFullScreen(!fullScreen_);
}

// fullScreen_ is what the user or a screen asked for, and systemFullScreen_ is what the window
// really does. The start page and phones have the first without the second. Calling it again with
// the same value is harmless and reapplies the bars.
void MainFrame::SetFullScreen(bool on) {
    fullScreen_ = on;
    commandBar_->setVisible(!on);
    caption_->ShowClock(on);
    UpdateBanner();
    // The user's full screen covers the whole screen; the start page's stays in the window.
    const bool system = on && mode_ != md::kStartPage && !options_.phone;
    if (system && !systemFullScreen_) {
        // Recorded only on the way in. Recording it on a repeated call would store the full-screen
        // size, and the window could not return to its old place.
        windowRect_ = geometry();
        showFullScreen();
        systemFullScreen_ = true;
    } else if (!system && systemFullScreen_) {
        showNormal();
        setGeometry(windowRect_);
        systemFullScreen_ = false;
    }
    // The bar may have kept the contents of an earlier screen while it was hidden, so it is
    // brought up to date when it shows again.
    if (!on && mode_ != md::kStartPage)
        InstallCommandBar();
    if (on && mode_ == md::kThreadList && reader_)
        reader_->ShowTreeOnly();
}

void MainFrame::UpdateBanner() {
    // The banner appears only above the two lists, and only outside full screen. The page is built
    // again each time it is shown, because the title, the transport or the screen may have
    // changed.
    const bool shown = (mode_ == md::kThreadList || mode_ == md::kGroupList) && !fullScreen_;
    banner_->setVisible(shown);
    if (shown) {
        banner_->ShowPage(QString::fromStdU16String(shell::BannerHtml(
            title_.toStdU16String(), transports_.count() ? transports_.SelectedTitle() : u"",
            options_.scale)));
    }
}

void MainFrame::SetTitle(const QString& title) {
    title_ = title;
    caption_->SetCaptionTitle(title);
    UpdateBanner();
}

// Shows the position and number of rows as, for instance, "3/12". A screen without a list, such as
// the start page or the composer, gives "0/0".
void MainFrame::RefreshCounter() {
    int position = 0, count = 0;
    if (mode_ == md::kGroupList && groups_) {
        position = groups_->SelectedPosition();
        count = groups_->RowCount();
    } else if (shell::IsReaderMode(mode_) && reader_) {
        position = reader_->tree()->SelectedPosition();
        count = reader_->tree()->ItemCount();
    } else if (shell::IsOutgoingMode(mode_) && outgoing_) {
        position = outgoing_->SelectedPosition();
        count = outgoing_->ItemCount();
    }
    caption_->SetCaptionCounter(QString::asprintf("%d/%d", position, count));
}

// ---- Reader ----------------------------------------------------------------------------------

bool MainFrame::structuredTransport() const {
    const transport::TransportEntry* entry = transports_.selected();
    return entry != nullptr && entry->structured != 0;
}

std::u16string MainFrame::transportFile() const {
    const transport::TransportEntry* entry = transports_.selected();
    return entry ? entry->fileName : std::u16string();
}

// A folder given in the options takes precedence; otherwise the transports are looked for beside
// the program.
std::string MainFrame::transportFolder() const {
    return options_.transportFolder.empty() ? transport::ProgramFolder() : options_.transportFolder;
}

void MainFrame::TreeBuilt() {
    // The after-load step: the first article, the counter, and the thread list's full height,
    // once the built list has been painted.
    RunAfterPaint(reader_, kAfterBuildMs, [this] {
        if (mode_ == md::kGroupList || !reader_ || !reader_->groupOpen())
            return;
        reader_->tree()->SelectInitialArticle(-1);
        RefreshCounter();
        if (mode_ == md::kThreadList)
            reader_->ShowTreeOnly();
    });
}

void MainFrame::ArticlePopupRequested(const QPoint& globalPos) {
    RefreshCommandBar();
    if (reader_)
        reader_->tree()->UpdateRuleEntries(articlePopup_);
    articlePopup_->popup(globalPos);
}

// ---- Outgoing folders ---------------------------------------------------------------------------

void MainFrame::OutgoingPopupRequested(const QPoint& globalPos) {
    // The outgoing screens have no pop-up of their own: tap-and-hold offers the screen's Tools
    // menu, whose commands work on the item just selected.
    RefreshCommandBar();
    toolsMenu_->popup(globalPos);
}

// Returns whether the view reports the work as done. The counters and buttons are refreshed even
// when it was not, because a command may have stopped partway.
bool MainFrame::RunOutgoingCommand(int32_t command) {
    if (!shell::IsOutgoingMode(mode_) || !outgoing_)
        return false;
    bool done = false;
    switch (command) {
        case cmd::kDeleteSelected:
            done = outgoing_->DeleteSelected();
            break;
        case cmd::kDeleteAllOutgoing:
            done = outgoing_->DeleteAll();
            break;
        case cmd::kDeleteRead:
            done = outgoing_->DeleteRead();
            break;
        case cmd::kPackOutgoing:
            done = outgoing_->Pack();  // the view is listed anew when the display is released
            break;
        default:
            return false;
    }
    WriteTodayCounters();
    RefreshCommandBar();
    RefreshCounter();
    return done;
}

// Goes through Execute() so that a request from a view gets the same checks and the same redraw of
// the article as the menu command.
void MainFrame::ToggleLockRequested() {
    Execute(cmd::kToggleLocking);
}

// ---- Composer ---------------------------------------------------------------------------------

int16_t MainFrame::PostingSignature() const {
    const transport::TransportEntry* entry = transports_.selected();
    return entry ? static_cast<int16_t>(entry->signature) : 0;
}

// An editor supplied by the caller replaces the settings sheet; either way the result tells
// whether the user accepted the change.
bool MainFrame::EditIdentity() {
    if (identityEditor_)
        return identityEditor_();
    return OpenSettings(shell::SettingsPage::kUser);
}

// ---- Settings ---------------------------------------------------------------------------------

bool MainFrame::OpenSettings(shell::SettingsPage page) {
    SettingsContext context;
    context.scale = options_.scale;
    context.questions = questions_;
    context.keyMap = &keyMap_;  // OK replaces it: the new keys are dispatched at once
    context.mayMoveDatabase = [this] { return mode_ == md::kGroupList; };
    SettingsSheet sheet(context, page, this);
    sheet.setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()));
    settingsSheet_ = &sheet;
    const bool accepted = sheet.exec() == QDialog::Accepted;
    settingsSheet_ = nullptr;
    if (!accepted)
        return false;
    ApplyTextSmoothing(this);
    // The viewer's fonts and scroll bar; the list of a database that moved.
    if (reader_)
        reader_->viewer()->Refresh();
    if (mode_ == md::kGroupList && groups_)
        groups_->Reload();
    if (composer_)
        composer_->UpdateAddress();  // the sender line of a group article
    if (outgoing_ && shell::IsOutgoingMode(mode_))
        outgoing_->RefreshItem();
    RefreshCommandBar();
    return true;
}

SettingsSheet* MainFrame::settingsSheet() const {
    return settingsSheet_;
}

void MainFrame::ComposerPopupRequested(const QPoint& globalPos) {
    RefreshCommandBar();
    modePopup_->popup(globalPos);
}

bool MainFrame::FillComposer(int32_t target) {
    if (target == md::kEditOutgoing)
        return FillEditedItem();
    const compose::Kind kind = target == md::kNewArticle   ? compose::Kind::kNewArticle
                               : target == md::kReplyGroup ? compose::Kind::kGroupReply
                                                           : compose::Kind::kEmailReply;
    groupdb::GroupDatabase original;
    groupdb::GroupDatabase* db = nullptr;
    if (previousMode_ == md::kCarbons && kind != compose::Kind::kNewArticle) {
        if (!OpenOriginal(&original))
            return false;
        db = &original;
    } else if (reader_ && reader_->groupOpen()) {
        db = &reader_->group();
        const int32_t record = reader_->tree()->SelectedRecord();
        if (kind != compose::Kind::kNewArticle && (record < 0 || !db->SelectByNumber(record)))
            return false;
    } else {
        return false;
    }
    composer_->Compose(kind, db);
    return true;
}

// Returns false when no outgoing item is selected or its original cannot be opened; db is then not
// to be used.
bool MainFrame::OpenOriginal(groupdb::GroupDatabase* db) {
    const int32_t item = SelectedOutgoingItem();
    if (item < 0 || !compose::OpenOriginal(item, db))
        return false;
    // The reply is posted by the group's own transport.
    transports_.SelectSignature(db->transportSignature());
    return true;
}

bool MainFrame::FillEditedItem() {
    const int32_t item = SelectedOutgoingItem();
    return item >= 0 && composer_->EditOutgoing(item);
}

// Gives -1 when no outgoing folder is involved. The second condition is needed because mode_ has
// already changed to the composer when FillEditedItem() and OpenOriginal() ask for the item.
int32_t MainFrame::SelectedOutgoingItem() const {
    // The outgoing screen, or the composer it opened.
    const bool shown = shell::IsOutgoingMode(mode_) ||
                       (shell::IsComposerMode(mode_) && shell::IsOutgoingMode(previousMode_));
    return outgoing_ && shown ? outgoing_->SelectedRecord() : -1;
}

// Returns true if the composer may be left. Nothing is asked when there is no composer, when the
// article has already been dealt with or when its text was not changed.
bool MainFrame::SettleComposer() {
    if (!composer_ || composerSettled_ || !composer_->Changed())
        return true;
    const QStringList buttons = {QStringLiteral("Post"), QStringLiteral("Save to Drafts"),
                                 QStringLiteral("Discard"), QStringLiteral("Cancel")};
    // The answer is the position in the list of buttons, so the cases must follow its order.
    // Cancel, or any other answer, leaves composerSettled_ false and the user stays. The same
    // holds when posting or saving fails, so the text is not lost.
    switch (questions_->Choose(Text(kLeaveComposerQuestion), QStringLiteral("Post"),
                               MessageIcon::kQuestion, buttons)) {
        case 0:
            composerSettled_ = composer_->Post();
            break;
        case 1:
            composerSettled_ = composer_->SaveToDrafts();
            break;
        case 2:
            composerSettled_ = true;
            break;
        default:
            break;
    }
    return composerSettled_;
}

// Posts or saves, and leaves the composer only if that worked. On failure the screen stays and the
// text can be tried again.
bool MainFrame::FileComposer(bool drafts) {
    if (!composer_ || !(drafts ? composer_->SaveToDrafts() : composer_->Post()))
        return false;
    composerSettled_ = true;
    BackToPreviousMode();
    return true;
}

bool MainFrame::AskSearch() {
    SearchDialog dialog(searchQuery_, searchHits_, options_.scale, this);
    if (searchChooser_) {
        if (!searchChooser_(&dialog))
            return false;
    } else if (dialog.exec() != QDialog::Accepted) {
        searchQuery_ = dialog.query();
        searchHits_ = dialog.hits();
        return false;
    }
    searchQuery_ = dialog.query();
    searchHits_ = dialog.hits();
    if (dialog.chosen() < 0 || static_cast<size_t>(dialog.chosen()) >= searchHits_.size())
        return false;
    searchPosition_ = dialog.chosen();
    OpenSearchHit();
    return true;
}

void MainFrame::OpenSearchHit() {
    const search::SearchHit& hit = searchHits_[static_cast<size_t>(searchPosition_)];
    // The group opens at the article, as it opens at the one last read.
    shell::RememberArticle(hit.baseName, hit.record);
    settings::SettingsStore store;
    store.Write(settings::kLastOpenedGroup, hit.baseName);
    OpenRememberedGroup();
    RefreshCommandBar();
}

bool MainFrame::AskFilter() {
    if (!reader_ || !reader_->groupOpen())
        return false;
    QString text = reader_->tree()->filter();
    bool set = false;
    if (filterChooser_) {
        set = filterChooser_(&text);
    } else {
        FilterDialog dialog(text, this);
        set = dialog.exec() == QDialog::Accepted;
        text = dialog.text();
    }
    if (!set)
        return false;
    reader_->tree()->SetFilter(text);
    ReopenGroup();
    RefreshCommandBar();
    return true;
}

void MainFrame::ReopenGroup() {
    bool failed = false;
    if (reader_->OpenGroup(&failed))
        return;
    // The group went away or became busy (a run of the companion took it): the reader screens
    // have nothing to show, so say so and go back to the group list, as opening does.
    if (failed)
        questions_->Inform(Text(kOpenGroupError), Text(kOpenGroupCaption),
                           MessageIcon::kExclamation);
    ArmModeTimer(md::kGroupList, options_.taskTimeoutMs);
}

bool MainFrame::SaveShownArticle() {
    if (!reader_ || reader_->viewer()->shownRecord() < 0)
        return false;
    const QString proposed = reader_->viewer()->SaveFileName();
    QString path;
    if (saveFileChooser_) {
        path = saveFileChooser_(proposed);
    } else {
        path = ChooseFile(this, {QStringLiteral("Save to File"),
                                 true,
                                 proposed,
                                 {QStringLiteral("txt")},
                                 DevicePlaces(),
                                 options_.scale});
    }
    if (path.isEmpty())
        return false;
    const QByteArray text = reader_->viewer()->SaveFileText();
    if (!shell::WriteSaveFile(
            QFile::encodeName(path).toStdString(),
            std::string_view(text.constData(), static_cast<size_t>(text.size())))) {
        questions_->Inform(QStringLiteral("Can't create file"), QStringLiteral("Error"),
                           MessageIcon::kStop);
        return false;
    }
    return true;
}

void MainFrame::ShowBar(bool shown) {
    progressBar_->setVisible(shown);
}

// ---- Group list -------------------------------------------------------------------------------

void MainFrame::ListLoaded() {
    // The after-load step: the list gets the keyboard.
    QTimer::singleShot(options_.taskTimeoutMs, this, [this] {
        if (mode_ == md::kGroupList && groups_)
            groups_->setFocus();
    });
}

void MainFrame::OpenGroupRequested(const QString& baseName) {
    if (baseName.isEmpty())
        return;
    // The group to open goes through the settings: without them nothing can be opened.
    if (!settings::SettingsStore().IsOpen()) {
        questions_->Inform(SettingsUnreadableText(), QStringLiteral("Error"), MessageIcon::kStop);
        return;
    }
    if (groupdb::GroupDatabase::IsBusy(baseName.toStdU16String())) {
        questions_->Inform(Text(shell::kGroupBusyMessage), Text(shell::kGroupBusyCaption),
                           MessageIcon::kInformation);
        return;
    }
    if (progress_->running() && progress_->OwnerOf() == progress::kOwnerInterface)
        progress_->End(progress::kOwnerInterface);
    settings::SettingsStore store;
    store.Write(settings::kLastOpenedGroup, baseName.toStdU16String());
    // Out of the tap's handler, once the list has painted the tapped row.
    const int32_t target = settings::ReadLastReaderViewMode(store);
    RunAfterPaint(groups_ ? groups_->viewport() : static_cast<QWidget*>(this),
                  options_.taskTimeoutMs, [this, target] { ArmModeTimer(target, 0); });
}

void MainFrame::GroupPopupRequested(const QPoint& globalPos) {
    RefreshCommandBar();
    groupPopup_->popup(globalPos);
}

// ---- Runs -------------------------------------------------------------------------------------

bool MainFrame::StartRun(synchronization::RunMode runMode, const std::u16string& group,
                         bool sendOnly) {
    const transport::TransportEntry* entry = transports_.selected();
    if (!entry)
        return false;
    const synchronization::SelectedTransport selected =
        synchronization::SelectedFrom(*entry, transportFolder());
    // A list still loading gives the display up to the run (the load goes on without it).
    if (progress_->running() && progress_->OwnerOf() == progress::kOwnerInterface)
        progress_->End(progress::kOwnerInterface);
    const bool started = driver_->StartRun(runMode, group, sendOnly, selected);
    RefreshCommandBar();
    return started;
}

void MainFrame::AskStop() {
    // Leaving full screen first brings the command bar back, and it stays there whatever the
    // answer is.
    SetFullScreen(false);
    if (questions_->Ask(Text(kStopQuestion), Text(kStopCaption), MessageIcon::kQuestion))
        RequestStop();
}

void MainFrame::RequestStop() {
    progress_->RequestStop();
}

void MainFrame::WriteTodayCounters() {
    synchronization::WriteTodayCounters();
}

void MainFrame::WriteTodayCounters(const synchronization::TodayGroupTotals& groups) {
    synchronization::WriteTodayCounters(groups);
}

// Closing passes two gates. The user may keep an unfinished article, which refuses the close, and
// an active run only puts it off. The reader's group is closed and the counters written once
// neither stands in the way.
void MainFrame::closeEvent(QCloseEvent* event) {
    if (shell::IsComposerMode(mode_) && !SettleComposer()) {
        event->ignore();
        return;
    }
    // Marks the question as answered, so that the second close, sent by RunEnded() after a run,
    // does not ask it again.
    composerSettled_ = true;
    if (driver_->Running()) {
        // The run stops at its next step; the window closes when it has ended.
        exitPending_ = true;
        progress_->RequestStop();
        event->ignore();
        return;
    }
    if (reader_)
        reader_->CloseGroup();
    WriteTodayCounters();
    event->accept();
}

void MainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The active view gets the keys again, unless a control of it has them already (the
        // composer's text field, which the activation gave its focus back).
        QTimer::singleShot(options_.taskTimeoutMs, this, [this] {
            QWidget* view = stack_->currentWidget();
            QWidget* focus = QApplication::focusWidget();
            if (view && !(focus && (focus == view || view->isAncestorOf(focus))))
                view->setFocus();
        });
    }
    QWidget::changeEvent(event);
}

}  // namespace ui
