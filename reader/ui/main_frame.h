// The reader's one window: the screen modes, the command bar, the caption and progress bars,
// the banner, the transports, synchronization runs and the Today counters. Every command and key
// action goes through one dispatcher over the shell's table (reader/shell/commands.h): menus,
// strip buttons, pop-ups, keys and tests alike call Execute(command) or ExecuteAction(action).
#pragma once

#include <QAction>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader/keymap/key_map.h"
#include "reader/shell/command_bar.h"
#include "reader/shell/commands.h"
#include "reader/sync/sync_driver.h"
#include "reader/transport/transport_dialogs.h"
#include "reader/transport/transport_table.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/group_list_view.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/reader_view.h"
#include "shared/progress/progress.h"
#include "shared/search/search_index.h"
#include "shared/settings/settings_store.h"

class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace shell {
struct MenuItem;
enum class SettingsPage;
}  // namespace shell
namespace groupdb {
class GroupDatabase;
}

namespace ui {

class SearchDialog;

class CaptionBar;
class PageView;
class PlaceholderView;
class ProgressBar;
class QtProgressView;
class ReaderView;
class SettingsSheet;
class StartView;
class Questions;

// The handheld's screen at scale 1; scale 2 doubles it.
inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;
// The timer period of the window's steps unless the settings give one (TaskTimeout).
inline constexpr int32_t kDefaultTaskTimeoutMs = 200;

struct FrameOptions {
    int scale = 1;  // 1: 240x320, 2: 480x640
    int32_t taskTimeoutMs = kDefaultTaskTimeoutMs;
    int startDelayMs = 2000;         // the start page, then the group list
    int listLoadDelayMs = 100;       // the group list is drawn empty first, then loaded (at most)
    std::string transportFolder;     // where "Transport*.DLL" are found; empty: the program's
    Questions* questions = nullptr;  // borrowed; null: message boxes
    bool phone = false;              // the window fills the screen; full screen is the system's
};

class MainFrame : public QWidget,
                  private GroupListHost,
                  private ReaderHost,
                  private ComposerHost,
                  private OutgoingHost {
    Q_OBJECT
  public:
    explicit MainFrame(const FrameOptions& options, QWidget* parent = nullptr);
    ~MainFrame() override;

    // Runs a command by number; false when it is unknown here or not allowed now.
    bool Execute(int32_t command);
    // A key action of the key map; false when it does not apply to the current mode.
    bool ExecuteAction(keymap::Action action);
    // A released hardware key (virtual-key code).
    bool OnHardwareKey(uint32_t key);

    bool SetMode(int32_t mode);
    // Opens the group named by LastOpenedGroup in the screen LastReaderViewMode names, through
    // the group list (a group file from the command line, or handed over by a second start).
    void OpenRememberedGroup();
    // A link or file the desktop handed over (shell::ParseLink, shell::ClassifyLinkFile): a
    // news group is opened, or after asking subscribed to through the news wizard filled in
    // from the link; an article link opens the group that holds it; a feed or an OPML list opens
    // the feed wizard after asking. Waits for the group list when it is not shown yet. Anything
    // that cannot be used is said in a message.
    void OpenLink(const QString& text);
    bool BackToPreviousMode();
    void ToggleFullScreen();
    void SetFullScreen(bool on);
    void RefreshCommandBar() override;
    shell::CommandBarInputs CommandInputs() const;
    void RefreshCounter() override;
    void SetTitle(const QString& title) override;
    void WriteTodayCounters() override;
    void WriteTodayCounters(const synchronization::TodayGroupTotals& groups) override;

    int32_t mode() const { return mode_; }
    int32_t previousMode() const { return previousMode_; }
    bool fullScreen() const { return fullScreen_; }
    int scale() const override { return options_.scale; }

    // For tests and pictures.
    GroupListView* groupList() const { return groups_; }
    StartView* startView() const { return start_; }
    ReaderView* readerView() const { return reader_; }
    ComposerView* composer() const { return composer_; }
    OutgoingView* outgoingView() const { return outgoing_; }
    CaptionBar* captionBar() const { return caption_; }
    ProgressBar* progressBar() const { return progressBar_; }
    PageView* banner() const { return banner_; }
    QToolBar* commandBar() const { return commandBar_; }
    QMenu* toolsMenu() const { return toolsMenu_; }
    QMenu* transportMenu() const { return transportMenu_; }
    QToolButton* transportButton() const { return transportButton_; }
    // The strip button of a command in the current mode; null when the strip has none.
    QAction* StripAction(int32_t command) const { return strip_.value(command, nullptr); }
    const transport::TransportTable& transports() const { return transports_; }
    synchronization::SyncDriver& driver() { return *driver_; }
    progress::Progress& progressDisplay() override { return *progress_; }
    bool runActive() const;
    // Asks the running task to stop, as the progress icon's question does on Yes.
    void RequestStop();
    // Where Save to File writes: asks the user by default; tests answer with a path (empty:
    // cancelled). The argument is the proposed file name.
    void SetSaveFileChooser(std::function<QString(const QString&)> chooser) {
        saveFileChooser_ = std::move(chooser);
    }
    // The text of the Filter dialog (tests answer it; empty: the dialog is shown).
    void SetFilterChooser(std::function<bool(QString*)> chooser) {
        filterChooser_ = std::move(chooser);
    }
    // The search dialog while it is up (tests drive it, answering whether it was accepted);
    // empty: it is shown.
    void SetSearchChooser(std::function<bool(SearchDialog*)> chooser) {
        searchChooser_ = std::move(chooser);
    }
    // The matches of the last search and the one shown (for tests).
    const std::vector<search::SearchHit>& searchHits() const { return searchHits_; }
    int searchPosition() const { return searchPosition_; }
    // The dialog that asks the user's name and address (tests answer it; empty: the settings
    // sheet on its User page).
    void SetIdentityEditor(std::function<bool()> editor) { identityEditor_ = std::move(editor); }
    // Shows the settings sheet at `page` until it is closed; true when it was closed with OK.
    bool OpenSettings(shell::SettingsPage page);
    // The settings sheet while it is shown (tests drive it from a timer); null otherwise.
    SettingsSheet* settingsSheet() const;

  signals:
    // A synchronization, sending or pack run has ended (after its messages).
    void runEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Notes which keys were pressed in this window (see keyReleaseEvent).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class SyncHost;

    // GroupListHost.
    Questions& questions() override { return *questions_; }
    int32_t CurrentSignature() const override;
    QString CurrentTransportTitle() const override;
    void ListLoaded() override;
    void OpenGroupRequested(const QString& baseName) override;
    void GroupPopupRequested(const QPoint& globalPos) override;
    bool DispatchKey(uint32_t key) override;

    // ReaderHost.
    int32_t taskTimeoutMs() const override { return options_.taskTimeoutMs; }
    int32_t currentMode() const override { return mode_; }
    bool structuredTransport() const override;
    std::u16string transportFile() const override;
    std::string transportFolder() const override;
    bool TransportIdle() const override { return !runActive(); }
    void TreeBuilt() override;
    void RequestMode(int32_t mode) override { ArmModeTimer(mode, options_.taskTimeoutMs); }
    void ArticlePopupRequested(const QPoint& globalPos) override;
    void ToggleLockRequested() override;
    bool AskFilter();
    bool AskSearch();
    void OpenSearchHit();  // the match at searchPosition_, in its group
    // Opens the reader's group again (its list changed); on failure says why and returns to
    // the group list.
    void ReopenGroup();
    bool SaveShownArticle();

    // ComposerHost.
    int16_t PostingSignature() const override;
    bool EditIdentity() override;
    void ComposerPopupRequested(const QPoint& globalPos) override;
    // Fills the new composer for its mode; false when there is nothing to compose.
    bool FillComposer(int32_t target);
    // Editing an outgoing item: the item selected in the outgoing view.
    bool FillEditedItem();
    // Replying from the carbon copies: opens the group of the selected copy at the article it
    // copies; false (and nothing open) when either is gone.
    bool OpenOriginal(groupdb::GroupDatabase* db);
    // The record of the item the outgoing view shows; -1 when none.
    int32_t SelectedOutgoingItem() const;
    // Before the composer goes: with unsaved text the user posts it, saves it or discards it;
    // false when it stays (the user cancelled, or filing failed).
    bool SettleComposer();
    // Post or Save to Drafts, then back to the screen before the composer.
    bool FileComposer(bool drafts);

    // OutgoingHost (the rest it shares with the hosts above).
    void OutgoingPopupRequested(const QPoint& globalPos) override;
    bool RunOutgoingCommand(int32_t command);

    void BuildWindow();
    void CreateViews();  // the first leave of the start page
    // Gives `root` and every widget in it the text smoothing of the UseCleartype setting.
    static void ApplyTextSmoothing(QWidget* root);
    void LoadTransports();
    void InstallCommandBar();
    void FillMenu(QMenu* menu, int32_t menuNumber);
    void AddMenuItems(QMenu* menu, const std::vector<shell::MenuItem>& items);
    void RebuildTransportMenu();
    void SelectTransport(int index);
    void ShowBar(bool shown);
    void LeaveMode(int32_t target);
    void EnterMode(int32_t target, bool changed);
    void RunSubscribe();
    void ArmModeTimer(int32_t mode, int delayMs);
    void OpenWhenListed(const QString& group, int ticksLeft);
    void OpenLinkNow(const QString& text);
    // Runs the current transport's subscription wizard with what it is asked to start with.
    void SubscribeAsLinked(const char* name, const QString& value, const char* second = nullptr,
                           const QString& secondValue = QString());
    bool StartRun(synchronization::RunMode mode, const std::u16string& group, bool sendOnly);
    void AskStop();
    void GroupProperties(const std::u16string& baseName);
    // A dialog of the selected transport over the window; a plug-in that does not load is said.
    void ShowTransportDialog(transport::TransportDialog dialog, groupdb::GroupDatabase* db);
    void ToggleSetting(const settings::IntSetting& setting, int32_t on, int32_t off);
    void ChooseViewerFont(int32_t size);  // 0 small, 1 medium, 2 large
    // The commands' dispatcher: Execute and ExecuteAction route their number (shell/commands.h),
    // Dispatch applies the route's rules and Carry does its effect.
    bool Dispatch(const shell::Route& route);
    bool Carry(const shell::Route& route);
    void MoveArticle(shell::Move move);
    void ScrollText(shell::Scroll scroll);
    bool RunGroupCommand(int32_t command);  // on the group selected in the list
    void RefreshShownTexts();               // the article's and the outgoing item's
    void ForwardEditCommand(int32_t command);
    void UpdateBanner();
    bool ExplainWhileRunning(int32_t command);

    static constexpr int32_t kNoMenu = -1;  // installedMenu_ before the first bar

    FrameOptions options_;
    std::unique_ptr<Questions> ownQuestions_;
    Questions* questions_ = nullptr;

    keymap::KeyMap keyMap_;
    transport::TransportTable transports_;
    std::unique_ptr<QtProgressView> progressView_;
    std::unique_ptr<progress::Progress> progress_;
    std::unique_ptr<SyncHost> syncHost_;
    std::unique_ptr<synchronization::SyncDriver> driver_;
    QTimer syncTimer_;

    CaptionBar* caption_ = nullptr;
    PageView* banner_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ProgressBar* progressBar_ = nullptr;
    QToolBar* commandBar_ = nullptr;
    QToolButton* toolsButton_ = nullptr;
    QToolButton* transportButton_ = nullptr;
    QAction* transportButtonAction_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* transportMenu_ = nullptr;
    QMenu* modePopup_ = nullptr;
    QMenu* groupPopup_ = nullptr;
    QMenu* articlePopup_ = nullptr;
    std::function<QString(const QString&)> saveFileChooser_;
    std::function<bool(QString*)> filterChooser_;
    std::function<bool()> identityEditor_;
    QPointer<SettingsSheet> settingsSheet_;
    QMap<int32_t, QAction*> strip_;
    QList<QAction*> stripItems_;

    StartView* start_ = nullptr;
    GroupListView* groups_ = nullptr;
    ReaderView* reader_ = nullptr;
    OutgoingView* outgoing_ = nullptr;
    ComposerView* composer_ = nullptr;
    bool composerSettled_ = false;  // its text was filed or declined: it may go unasked

    int32_t mode_ = keymap::mode::kStartPage;
    // Virtual keys pressed in this window and not yet released, with the screen mode they
    // were pressed in.
    std::map<uint32_t, int32_t> pressedHere_;
    // The last search: its query, its matches and the one shown.
    QString searchQuery_;
    std::vector<search::SearchHit> searchHits_;
    int searchPosition_ = -1;
    std::function<bool(SearchDialog*)> searchChooser_;
    int32_t previousMode_ = keymap::mode::kStartPage;
    int32_t installedMenu_ = kNoMenu;
    bool fullScreen_ = false;
    bool systemFullScreen_ = false;
    bool fullScreenBeforeComposer_ = false;
    QRect windowRect_;
    bool firstLeave_ = true;
    std::optional<LoadedGroupRows> loadedRows_;  // read behind the start page
    bool switching_ = false;
    bool exitPending_ = false;
    QString title_;
};

}  // namespace ui
