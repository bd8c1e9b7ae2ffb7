#include "plugins/usenet/dialogs/usenet_dialogs.h"

namespace usenet {

int32_t RunSubscribeWizard(QWidget* /*parent*/, groupdb::GroupDatabase* /*database*/,
                           NntpTransport* /*transport*/) {
    return 0;
}

void DrawSubscribePictures(int /*scale*/, const plugin_ui::PictureSink& /*sink*/) {}

}  // namespace usenet
