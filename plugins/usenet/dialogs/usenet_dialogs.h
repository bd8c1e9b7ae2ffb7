// The news transport's dialogs: the subscription wizard "NNTP:Subscribe" with the "Host list"
// dialog and the group list of a server, and the property sheet "NNTP:Property" of a group.
// Run on the GUI thread with a QApplication (the entry points check for one).
#pragma once

#include <cstdint>

#include "plugins/dialogs/plugin_dialogs.h"

class QWidget;

namespace groupdb {
class GroupDatabase;
}

namespace usenet {

class NntpTransport;

// Runs the wizard over the reader's window `parent`; groups are created through `database`, the
// server's group list is downloaded with `transport`. 1 when it ended with "Finish" after a
// subscription or from the list page, 2 for "Cancel".
int32_t RunSubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database,
                           NntpTransport* transport);

// Runs the property sheet of the open group `database`: 1 for OK (what the user changed
// is written; a write that fails is reported), 2 for Cancel (nothing written).
int32_t RunPropertySheet(QWidget* parent, groupdb::GroupDatabase* database);

// Pictures of every page of the wizard (and of the dialogs it opens) and of the property sheet
// at `scale`, over the groups and settings of the current device, for the documentation.
void DrawSubscribePictures(int scale, const plugin_ui::PictureSink& sink);
void DrawPropertyPictures(int scale, groupdb::GroupDatabase* database,
                          const plugin_ui::PictureSink& sink);

}  // namespace usenet
