// UsenetDialogs.so: the news transport's dialogs, loaded by TransportUsenet.DLL when the reader
// asks for one (plugins/dialogs/dialog_module.h). The group list is downloaded with a transport
// object of the wizard's own.
#include <cstdint>
#include <type_traits>

#include "plugins/dialogs/dialog_module.h"
#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/usenet/dialogs/usenet_dialogs.h"
#include "plugins/usenet/nntp_transport.h"

PELORIN_DIALOG_EXPORT int32_t PelorinSubscribe(void* parentWindow, void* groupDatabase,
                                               int32_t codePage) {
    return plugin_ui::RunWithWidgets(
        parentWindow, groupDatabase, [codePage](QWidget* parent, groupdb::GroupDatabase* database) {
            usenet::NntpTransport transport(usenet::ReadTransportOptions(codePage));
            return usenet::RunSubscribeWizard(parent, database, &transport);
        });
}

PELORIN_DIALOG_EXPORT int32_t PelorinProperty(void* parentWindow, void* groupDatabase,
                                              int32_t /*codePage*/) {
    return plugin_ui::RunWithWidgets(parentWindow, groupDatabase, usenet::RunPropertySheet);
}

static_assert(std::is_same_v<decltype(&PelorinSubscribe), plugin_ui::DialogEntry>);
static_assert(std::is_same_v<decltype(&PelorinProperty), plugin_ui::DialogEntry>);
