// The feed transport's dialogs: the subscription wizard "RSS:Subscribe" with the channel list of
// a feed, and the property sheet "RSS:Property" of a channel. Run on the GUI thread with a
// QApplication (the entry points check for one).
#pragma once

#include <cstdint>

#include "plugins/dialogs/plugin_dialogs.h"

class QWidget;

namespace groupdb {
class GroupDatabase;
}

namespace feed {

class FeedTransport;

// Runs the wizard over the reader's window `parent`; the channel is created through `database`,
// the feed's channels are read with `transport`. 1 when it ended after a subscription, 2 for
// "Cancel".
int32_t RunSubscribeWizard(QWidget* parent, groupdb::GroupDatabase* database,
                           FeedTransport* transport);

// Runs the property sheet of the open channel `database`: 1 for OK (what the user changed
// is written; a write that fails is reported), 2 for Cancel (nothing written).
int32_t RunPropertySheet(QWidget* parent, groupdb::GroupDatabase* database);

// Pictures of every page of the wizard (and of the dialogs it opens) and of the property sheet
// at `scale`, over the groups and settings of the current device, for the documentation.
void DrawSubscribePictures(int scale, const plugin_ui::PictureSink& sink);
void DrawPropertyPictures(int scale, groupdb::GroupDatabase* database,
                          const plugin_ui::PictureSink& sink);

}  // namespace feed
