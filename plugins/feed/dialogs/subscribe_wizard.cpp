#include "plugins/feed/dialogs/feed_dialogs.h"

namespace feed {

int32_t RunSubscribeWizard(QWidget* /*parent*/, groupdb::GroupDatabase* /*database*/,
                           FeedTransport* /*transport*/) {
    return 0;
}

void DrawSubscribePictures(int /*scale*/, const plugin_ui::PictureSink& /*sink*/) {}

}  // namespace feed
