// "NNTP:Property": the Summary, Purge and Format pages every transport shows, and the Reset page
// of the read pointer.
#include <QButtonGroup>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "plugins/dialogs/group_property_pages.h"
#include "plugins/usenet/dialogs/usenet_dialogs.h"
#include "plugins/usenet/server_key.h"
#include "shared/groupdb/group_database.h"

namespace usenet {

namespace {

using plugin_ui::GroupPropertySheet;

// Each page appends its own anchor, so the Reset page opens "file:TransportUsenet.htm#reset".
const QString kHelp = QStringLiteral("file:TransportUsenet.htm#");

// Read pointers the Reset page stores (0 leaves the pointer as it is).
constexpr int32_t kKeepPointer = 0;
// Stored for "Reset to old messages", button 1024.
constexpr int32_t kFromOldest = -1;
// Stored for "Reset to new messages", button 1025.
constexpr int32_t kFromNewest = -2;

// Nothing is written while the user chooses; Store turns the checked button into a pointer value
// when the sheet asks the page to save.
class ResetPage : public plugin_ui::GroupPage {
  public:
    ResetPage(GroupPropertySheet* sheet)
        : GroupPage(sheet, QStringLiteral("CProperty4"), kHelp + QStringLiteral("reset")) {
        AddLabel(
            QStringLiteral("You can reset read pointers for next synchronization. Select "
                           "reset mode below:"));
        modes_ = new QButtonGroup(this);
        // The ids tie this table to Store, which tests for 1024 and 1025. An id changed in one
        // place only would make its choice act as "keep".
        const struct {
            const char* mode;
            const char* description;
            int id;
        } modes[] = {
            {"Keep last read pointer as is", "Don't change anything", 1023},
            {"Reset to old messages", "Read pointer will set to first article on server.", 1024},
            {"Reset to new messages",
             "Read pointer will set to last article on server minus number of articles "
             "downloading during session.",
             1025},
        };
        for (const auto& mode : modes) {
            AddRadio(QString::fromUtf8(mode.mode), mode.id, modes_, true,
                     QString::fromUtf8(mode.description));
        }
        // Keep is the starting choice, so saving a sheet whose Reset page was not touched leaves
        // the read pointer alone.
        modes_->button(1023)->setChecked(true);
        content()->addStretch(1);
    }

    void Store() override {
        int32_t pointer = kKeepPointer;
        if (modes_->checkedId() == 1024)
            pointer = kFromOldest;
        else if (modes_->checkedId() == 1025)
            pointer = kFromNewest;
        // Keep skips the write altogether; the 0 never reaches the database. Otherwise the outcome
        // of SetReadPointer is passed on to the sheet.
        if (pointer != kKeepPointer)
            sheet()->Wrote(database()->SetReadPointer(pointer));
    }

  private:
    QButtonGroup* modes_;
};

// Builds the sheet for both the dialog and the pictures, so the two show the same pages. The
// database must be non-null and open, which both callers check first, since its server key is read
// here.
std::unique_ptr<GroupPropertySheet> MakeSheet(QWidget* parent, groupdb::GroupDatabase* database) {
    auto sheet =
        std::make_unique<GroupPropertySheet>(parent, QStringLiteral("NNTP:Property"), database);
    plugin_ui::SummaryLayout summary;
    // The display form of the key, which leaves out the password.
    summary.server = plugin_ui::Text(ServerKeyForDisplay(database->serverKey()));
    summary.nameLabel = QStringLiteral("Group");
    summary.keywords = true;
    summary.flags = {
        {groupdb::kGroupHeadersOnly, 1032, "Download only headers"},
        {groupdb::kGroupKeepSources, 1030, "Download HTML and Attaches"},
        {groupdb::kGroupShowHtml, 1029, "Show HTML when present"},
        {groupdb::kGroupOnlineImages, 1033, "Show Online Images"},
        {groupdb::kGroupReformat, 1031, "Autoformat"},
    };
    GroupPropertySheet* s = sheet.get();
    // The order of the AddPage calls is the order of the tabs, and DrawPropertyPictures lists its
    // picture names in the same order: summary, purge, format, reset.
    s->AddPage(new plugin_ui::SummaryPage(s, kHelp + QStringLiteral("summary"), summary),
               QStringLiteral("Summary"));
    s->AddPage(new plugin_ui::PurgePage(s, kHelp + QStringLiteral("purge")),
               QStringLiteral("Purge"));
    s->AddPage(new plugin_ui::FormatPage(s, kHelp + QStringLiteral("format"),
                                         QStringLiteral("Default Codepage for group"), true),
               QStringLiteral("Format"));
    s->AddPage(new ResetPage(s), QStringLiteral("Reset"));
    return sheet;
}

}  // namespace

// Without an open database no sheet appears and the result is 2, the number the subscription
// wizard returns for "Cancel".
int32_t RunPropertySheet(QWidget* parent, groupdb::GroupDatabase* database) {
    if (database == nullptr || !database->IsOpen())
        return 2;
    return MakeSheet(parent, database)->Run();
}

void DrawPropertyPictures(int scale, groupdb::GroupDatabase* database,
                          const plugin_ui::PictureSink& sink) {
    if (database == nullptr || !database->IsOpen())
        return;
    QWidget frame;
    // Has to be set before MakeSheet, since the sheet is built on this frame. At scale 2 the frame
    // is 480 by 640 pixels.
    frame.setProperty("pelorinScale", scale);
    frame.resize(240 * scale, 320 * scale);
    // Declared after the frame so that it is destroyed first. In the reverse order the parent
    // would delete its child and the unique_ptr would delete it again.
    std::unique_ptr<GroupPropertySheet> sheet = MakeSheet(&frame, database);
    sheet->DrawPages(
        {QStringLiteral("nntp-property-summary"), QStringLiteral("nntp-property-purge"),
         QStringLiteral("nntp-property-format"), QStringLiteral("nntp-property-reset")},
        sink);
}

}  // namespace usenet
