// The help window: our own help pages ("Pelorin3.htm", "TransportUsenet.htm",
// "TransportFeed.htm") shown at an anchor.
//
// GUI thread only.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// The folder the help pages are read from, ending with "/": by default the folder "help" beside
// the running program (QCoreApplication::applicationDirPath() + "/help/"), where the build puts
// them.
QString HelpFolder();

// Makes HelpFolder() answer `folder` (a "/" is appended when missing); an empty text goes back to
// the default. For tests, and for an installation that keeps the pages elsewhere.
void SetHelpFolder(const QString& folder);

// Shows the help at `link`, written as "file:PAGE#ANCHOR" (for example
// "file:Pelorin3.htm#subscrlist"; "file:" and the anchor may be left out, an empty page means
// "Pelorin3.htm"). The page is read from HelpFolder(); only its file name counts, so a link cannot
// reach outside that folder. There is one help window: the first call creates it (a separate,
// non-modal window, placed over `parent`'s window when one is given), later calls show the new
// page in it and bring it to the front. A missing page shows a short note in the window instead.
// Links between help pages are followed in the window; links to anywhere else are not opened,
// only their address is shown.
void ShowHelp(QWidget* parent, const QString& link);

}  // namespace ui
