// "RSS:Property": the Summary, Purge and Format pages every transport shows, for a channel (no
// keywords, no headers-only download, no outgoing encoding, no Reset page).
#include <QTabWidget>
#include <QUrl>
#include <memory>

#include "plugins/dialogs/group_property_pages.h"
#include "plugins/feed/dialogs/feed_dialogs.h"
#include "shared/groupdb/group_database.h"

namespace feed {

namespace {

using plugin_ui::GroupPropertySheet;

// Each page appends its own anchor after the "#", such as "summary".
const QString kHelp = QStringLiteral("file:TransportFeed.htm#");

// The feed's URL as shown: a password written into it is left out.
QString UrlForDisplay(const std::u16string& key) {
    const QString text = plugin_ui::Text(key);
    const QUrl url(text);
    if (url.isValid() && !url.password().isEmpty())
        return url.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
    return text;
}

// Shared by the running sheet and the pictures, so both show the same pages. The sheet works on
// the caller's database, which must stay open as long as the sheet exists.
std::unique_ptr<GroupPropertySheet> MakeSheet(QWidget* parent, groupdb::GroupDatabase* database) {
    auto sheet =
        std::make_unique<GroupPropertySheet>(parent, QStringLiteral("RSS:Property"), database);
    plugin_ui::SummaryLayout summary;
    summary.server = UrlForDisplay(database->serverKey());
    summary.nameLabel = QStringLiteral("Channel");
    summary.keywords = false;
    summary.flags = {
        {groupdb::kGroupKeepSources, 1030, "Download HTML content"},
        {groupdb::kGroupShowHtml, 1029, "Show HTML when present"},
        {groupdb::kGroupOnlineImages, 1033, "Show Online Images"},
        {groupdb::kGroupReformat, 1031, "Autoformat"},
    };
    GroupPropertySheet* s = sheet.get();
    // The order of the AddPage calls is the order of the tabs, and DrawPropertyPictures names its
    // pictures in that same order.
    s->AddPage(new plugin_ui::SummaryPage(s, kHelp + QStringLiteral("summary"), summary),
               QStringLiteral("Summary"));
    s->AddPage(new plugin_ui::PurgePage(s, kHelp + QStringLiteral("purge")),
               QStringLiteral("Purge"));
    s->AddPage(new plugin_ui::FormatPage(s, kHelp + QStringLiteral("format"),
                                         QStringLiteral("Default Codepage for channel"), false),
               QStringLiteral("Format"));
    return sheet;
}

}  // namespace

int32_t RunPropertySheet(QWidget* parent, groupdb::GroupDatabase* database) {
    // Without an open database no sheet appears, and the caller gets the same 2 as for Cancel.
    if (database == nullptr || !database->IsOpen())
        return 2;
    return MakeSheet(parent, database)->Run();
}

void DrawPropertyPictures(int scale, groupdb::GroupDatabase* database,
                          const plugin_ui::PictureSink& sink) {
    if (database == nullptr || !database->IsOpen())
        return;
    // The frame is declared before the sheet and so destroyed after it; a parent that went first
    // would delete a sheet the unique_ptr still owns.
    QWidget frame;
    frame.setProperty("pelorinScale", scale);
    frame.resize(240 * scale, 320 * scale);
    std::unique_ptr<GroupPropertySheet> sheet = MakeSheet(&frame, database);
    // One name for each page, in tab order: a page added in MakeSheet needs its name at the same
    // place here.
    sheet->DrawPages(
        {QStringLiteral("feed-property-summary"), QStringLiteral("feed-property-purge"),
         QStringLiteral("feed-property-format")},
        sink);
}

}  // namespace feed
