#include "plugins/feed/dialogs/feed_dialogs.h"

namespace feed {

int32_t RunPropertySheet(QWidget* /*parent*/, groupdb::GroupDatabase* /*database*/) {
    return 0;
}

void DrawPropertyPictures(int /*scale*/, groupdb::GroupDatabase* /*database*/,
                          const plugin_ui::PictureSink& /*sink*/) {}

}  // namespace feed
