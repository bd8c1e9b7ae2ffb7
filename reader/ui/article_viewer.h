// The article viewer below the thread tree: a header (author, subject, date), a row of state
// icons that are also buttons, and the body in one of four forms: the reformatted text, the HTML
// page, the raw source, or the page of attachments. The pages are written into the output folder
// by the message model; when the raw source they need is not stored, the viewer offers to
// download it through the group's transport.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class QUrl;

namespace groupdb {
class GroupDatabase;
class TransportFactory;
}  // namespace groupdb

namespace ui {

class EditMeasurer;
class PageView;
class Questions;

class ViewerHost {
  public:
    virtual ~ViewerHost() = default;
    virtual Questions& questions() = 0;
    virtual int scale() const = 0;
    // Whether a download may use the transport plug-in now (no synchronization run holds it).
    virtual bool TransportIdle() const = 0;
    // The factory that loads the group's transport for downloads on demand; may be null (no
    // transport).
    virtual groupdb::TransportFactory* transportFactory() = 0;
    // The shown article was marked read (the thread tree gives its item the read icon).
    virtual void ArticleMarkedRead(int32_t record) = 0;
    // The lock icon (command 1020) was tapped: the frame toggles the lock and calls Refresh.
    virtual void ToggleLockRequested() = 0;
    // Resource number of the thread-position picture of the shown article (201-204 / 233-236).
    virtual int32_t ThreadPositionBitmap() = 0;
};

class ArticleViewer : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { kText, kHtml, kSource, kAttachments };

    // State icons and buttons by control number.
    static constexpr int kIconHtml = 1014;
    static constexpr int kIconAttachments = 1017;
    static constexpr int kIconSource = 1018;
    static constexpr int kIconText = 1019;
    static constexpr int kIconLocked = 1020;
    static constexpr int kIconThread = 1021;
    // Icon states: absent (or not set), present but not stored, stored (or set).
    enum IconState { kAbsent = 0, kNotStored = 1, kStored = 2 };

    // Picks the target path of a "Save as" for the proposed file name; an empty answer cancels.
    // The default asks with a save-file dialog.
    using SaveTargetPicker = std::function<QString(const QString& proposedName)>;

    ArticleViewer(ViewerHost* host, QWidget* parent = nullptr);
    ~ArticleViewer() override;

    void Clear();
    // Shows the current article of `db` (positioned with SelectByNumber); nothing when it is the
    // one shown.
    void ShowArticle(groupdb::GroupDatabase& db);
    void Refresh();  // shows the same article again (reformat toggle, font size, lock)
    Mode mode() const { return mode_; }
    bool ShowHtml();                 // 1014
    bool ShowAttachments();          // 1017
    bool ShowSource();               // 1018
    bool ShowText();                 // 1019
    bool HandleReturn();             // true when a page of its own took the Return key
    void ScrollLine(int direction);  // +1 down, -1 up
    void ScrollPage(int direction);
    QString SaveFileName() const;     // proposed name for Save to File
    QByteArray SaveFileText() const;  // UTF-8, as Save to File writes it
    int32_t shownRecord() const { return record_; }

    // A link of the page was followed (32819): "#save_as_" links of the attachment page save a
    // file of the output folder, web and mail addresses open outside after a question, anything
    // else is refused.
    void FollowLink(const QUrl& url);
    // Tap-and-hold in the page: downloads the source again after a question and refills.
    void DownloadAgain();
    // Starts or stops the sliding of a long subject (1002, a tap on the subject).
    void ToggleSubjectScroll();
    bool subjectScrolling() const { return scrolling_; }
    // One tick of the subject's timer (every TaskTimeout milliseconds while it slides).
    void SubjectTick();

    void SetSaveTargetPicker(SaveTargetPicker picker) { pickSaveTarget_ = std::move(picker); }

    // What is shown, for the frame and tests.
    QString author() const { return author_; }
    QString subject() const { return subject_; }
    QString date() const { return date_; }
    QString subjectShown() const;  // the subject label's text (a part while it slides)
    QString bodyText() const;      // the text or source as the body edit shows it
    QString pageHtml() const;      // the page as given to the page view (HTML modes)
    int iconState(int id) const;
    PageView* page() const { return page_; }
    QPlainTextEdit* body() const { return body_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    groupdb::GroupDatabase* SelectShown();
    void Fill();
    bool LoadText();
    bool LoadPage(Mode mode);
    bool EnsureSource();
    bool Download();
    void ShowBody(const QString& text, Mode mode);
    void UpdateIcons();
    void ApplyFonts();
    void StopSubjectScroll();
    void SendKeyToPage(int key);
    void ScrollStep();
    void SaveAs(const std::u16string& name, const std::string& sourcePath);
    QToolButton* MakeIcon(int id, const QString& tip);

    ViewerHost* host_;
    groupdb::GroupDatabase* db_ = nullptr;
    int32_t record_ = -1;
    Mode mode_ = Mode::kText;
    QString author_;
    QString subject_;
    QString date_;
    std::u16string shownText_;  // the body as loaded (CR LF line ends)
    QString pageHtml_;

    QLabel* authorLabel_;
    QLabel* subjectLabel_;
    QLabel* dateLabel_;
    std::map<int, QToolButton*> icons_;
    std::map<int, int> iconStates_;
    QStackedWidget* stack_;
    QPlainTextEdit* body_;
    PageView* page_ = nullptr;
    std::unique_ptr<EditMeasurer> measurer_;

    bool scrolling_ = false;
    int offset_ = 0;
    int step_ = 1;
    int pause_ = 0;
    QTimer* subjectTimer_;
    QTimer* scrollTimer_;
    int pendingLines_ = 0;
    bool forwardingKey_ = false;  // a key is on its way to the page
    SaveTargetPicker pickSaveTarget_;
};

}  // namespace ui
