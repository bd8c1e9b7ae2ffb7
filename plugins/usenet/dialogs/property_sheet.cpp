#include "plugins/usenet/dialogs/usenet_dialogs.h"

namespace usenet {

int32_t RunPropertySheet(QWidget* /*parent*/, groupdb::GroupDatabase* /*database*/) {
    return 0;
}

void DrawPropertyPictures(int /*scale*/, groupdb::GroupDatabase* /*database*/,
                          const plugin_ui::PictureSink& /*sink*/) {}

}  // namespace usenet
