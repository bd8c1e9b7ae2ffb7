// The transports' dialogs as the window opens them: the plug-in of the transport is loaded for
// the dialog (it loads its own dialog module, which carries the widgets) and dropped after it.
// The window needs nothing else of the plug-in's library to show them.
#pragma once

#include <string>

namespace groupdb {
class GroupDatabase;
}

namespace transport {

enum class TransportDialog {
    kSubscribe,   // the subscription wizard; the group database is a scratch context
    kProperties,  // the property sheet of the open group `db`
};

// Shows `dialog` of the transport plug-in `fileName` (a bare name found in `folder`) over
// `window` (a QWidget, the dialog's parent) until it is closed. False, with `*error` saying why,
// when the plug-in cannot be loaded: nothing was shown.
[[nodiscard]] bool ShowTransportDialog(TransportDialog dialog, const std::u16string& fileName,
                                       const std::string& folder, void* window,
                                       groupdb::GroupDatabase* db, std::string* error);

}  // namespace transport
