// FeedDialogs.so: the feed transport's dialogs, loaded by TransportFeed.DLL when the reader asks
// for one (plugins/dialogs/dialog_module.h).
#include <cstdint>
#include <type_traits>

#include "plugins/dialogs/dialog_module.h"
#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/feed/dialogs/feed_dialogs.h"
#include "plugins/feed/feed_transport.h"

PELORIN_DIALOG_EXPORT int32_t PelorinSubscribe(void* parentWindow, void* groupDatabase,
                                               int32_t codePage) {
    return plugin_ui::RunWithWidgets(
        parentWindow, groupDatabase, [codePage](QWidget* parent, groupdb::GroupDatabase* database) {
            // A transport for this one call: it lives on the stack until the wizard has returned,
            // so the wizard may use it throughout but must not keep it.
            feed::FeedTransport transport(codePage);
            return feed::RunSubscribeWizard(parent, database, &transport);
        });
}

PELORIN_DIALOG_EXPORT int32_t PelorinProperty(void* parentWindow, void* groupDatabase,
                                              int32_t /*codePage*/) {
    return plugin_ui::RunWithWidgets(parentWindow, groupDatabase, feed::RunPropertySheet);
}

// Entry points looked up by name in a loaded library carry no type, so a changed signature would
// show only as a bad call at run time; here it stops the build.
static_assert(std::is_same_v<decltype(&PelorinSubscribe), plugin_ui::DialogEntry>);
static_assert(std::is_same_v<decltype(&PelorinProperty), plugin_ui::DialogEntry>);
