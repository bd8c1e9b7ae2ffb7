// The property pages both transports show for a group, made once here so that the news and
// the feed sheets cannot drift apart: Summary (the source and name shown only, the keywords and a
// chosen set of flag check boxes), Purge (article limit and keep days) and Format (the group's
// code page, with or without the outgoing encoding). The sheet edits the header of the group
// the reader has open, through its setters, only when it is closed with OK.
//
// Every page sits inside a scroll area that a finger can drag, so the pages stay usable on a
// 240x320 screen.
//
// GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "plugins/dialogs/plugin_dialogs.h"
#include "shared/groupdb/format.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace groupdb {
class GroupDatabase;
}

namespace plugin_ui {

// The keep-days value of "Keep all articles" (the header's "keep every article").
inline constexpr int32_t kKeepAllDays = groupdb::kKeepForever;
inline constexpr int kMaxArticleLimit = 32767;  // the header keeps the limit in 16 bits
inline constexpr char16_t kArticleLimitRefused[] =
    u"The article limit must be a number from 0 (no limit) to 32767.";
inline constexpr char16_t kHeaderWriteFailed[] =
    u"The group's properties could not be saved: the group database cannot be written.";

// A property sheet over the header of one open group. Pages report each setter's answer to
// it; Run tells the user when a write failed rather than closing as if all was well.
class GroupPropertySheet : public PropertySheet {
  public:
    GroupPropertySheet(QWidget* parent, const QString& title, groupdb::GroupDatabase* database);
    groupdb::GroupDatabase* database() const { return database_; }
    // Records the answer of a header setter.
    void Wrote(bool ok) { failed_ = failed_ || !ok; }
    // Runs the sheet: 1 for OK, 2 for Cancel.
    int32_t Run();
    // Hands every page, shown in turn, to `sink` under the stem of its place.
    void DrawPages(const std::vector<QString>& stems, const PictureSink& sink);

  private:
    groupdb::GroupDatabase* database_;
    bool failed_ = false;
};

// A page of a group's sheet whose controls sit in a column inside a scroll area.
class GroupPage : public PropertyPage {
  public:
    GroupPage(GroupPropertySheet* sheet, const QString& className, const QString& helpLink);

  protected:
    GroupPropertySheet* sheet() const { return sheet_; }
    groupdb::GroupDatabase* database() const { return sheet_->database(); }
    // The column inside the scroll area.
    QVBoxLayout* content() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    int row() const;

    QLabel* AddLabel(const QString& text, bool bold = false);
    QLineEdit* AddEdit(int id);
    QCheckBox* AddCheck(const QString& text, int id);
    // Check boxes and radio buttons whose texts wrap; a tap anywhere on the row clicks them.
    // A radio button's `description` goes under its text.
    QRadioButton* AddRadio(const QString& text, int id, QButtonGroup* group, bool bold = false,
                           const QString& description = QString());
    QComboBox* AddCombo(int id);

  private:
    GroupPropertySheet* sheet_;
    QWidget* contentWidget_;
    QVBoxLayout* content_;
};

// One flag check box of the Summary page.
struct FlagBox {
    groupdb::GroupFlag flag;
    int id;
    const char* text;
};

struct SummaryLayout {
    QString server;     // the source as shown (never with a password)
    QString nameLabel;  // "Group" or "Channel"
    bool keywords = true;
    std::vector<FlagBox> flags;  // in the order shown
};

// The pages are "CProperty1" (Summary), "CProperty2" (Purge) and "CProperty3" (Format).
class SummaryPage : public GroupPage {
  public:
    SummaryPage(GroupPropertySheet* sheet, const QString& helpLink, const SummaryLayout& layout);
    void Store() override;

  private:
    std::vector<FlagBox> flags_;
    std::vector<QCheckBox*> boxes_;
    QLineEdit* keywords_ = nullptr;
};

// One item of the keep-days list.
struct KeepPeriod {
    const char* text;
    int32_t days;
};
// The periods the list always offers, in list order ("Keep all articles" last).
const std::vector<KeepPeriod>& KeepPeriods();

class PurgePage : public GroupPage {
  public:
    PurgePage(GroupPropertySheet* sheet, const QString& helpLink);
    // Refuses a limit that the header cannot hold (only when the user changed it).
    bool Check() override;
    // Writes the limit and the keep days only when the user changed them.
    void Store() override;

  private:
    QLineEdit* limit_;
    QComboBox* period_;
    QString shownLimit_;
    int32_t shownDays_;
};

class FormatPage : public GroupPage {
  public:
    // `codePageLabel`: "Default Codepage for group" or "... for channel"; with `encoding` the
    // outgoing encoding's radio buttons follow.
    FormatPage(GroupPropertySheet* sheet, const QString& helpLink, const QString& codePageLabel,
               bool encoding);
    // Writes the code page of the selected entry (so a group without one gets the one it was
    // shown with) and the outgoing encoding of the set radio button.
    void Store() override;

  private:
    QComboBox* codePage_;
    QButtonGroup* encoding_ = nullptr;
};

}  // namespace plugin_ui
