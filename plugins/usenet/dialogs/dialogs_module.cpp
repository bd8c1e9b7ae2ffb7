// UsenetDialogs.so: the news transport's dialogs, loaded by TransportUsenet.DLL when the reader
// asks for one (plugins/dialogs/dialog_module.h). The group list is downloaded with a transport
// object of the wizard's own.
#include <cstdint>
#include <type_traits>

#include "plugins/dialogs/dialog_module.h"
#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/usenet/dialogs/usenet_dialogs.h"
#include "plugins/usenet/nntp_transport.h"

#define PELORIN_DIALOG_EXPORT extern "C" __attribute__((visibility("default")))

PELORIN_DIALOG_EXPORT int32_t PelorinSubscribe(void* parentWindow, void* groupDatabase,
                                               int32_t codePage) {
    if (!plugin_ui::WidgetsAvailable())
        return 0;
    usenet::NntpTransport transport(usenet::ReadTransportOptions(codePage));
    return usenet::RunSubscribeWizard(plugin_ui::ParentWidget(parentWindow),
                                      static_cast<groupdb::GroupDatabase*>(groupDatabase),
                                      &transport);
}

PELORIN_DIALOG_EXPORT int32_t PelorinProperty(void* parentWindow, void* groupDatabase,
                                              int32_t /*codePage*/) {
    if (!plugin_ui::WidgetsAvailable() || groupDatabase == nullptr)
        return 0;
    return usenet::RunPropertySheet(plugin_ui::ParentWidget(parentWindow),
                                    static_cast<groupdb::GroupDatabase*>(groupDatabase));
}

// The module's entry points have the loader's type.
static_assert(std::is_same_v<decltype(&PelorinSubscribe), plugin_ui::DialogEntry>);
static_assert(std::is_same_v<decltype(&PelorinProperty), plugin_ui::DialogEntry>);
