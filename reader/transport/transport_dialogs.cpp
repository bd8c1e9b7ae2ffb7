#include "reader/transport/transport_dialogs.h"

#include "reader/transport/transport_library.h"

namespace transport {

bool ShowTransportDialog(TransportDialog dialog, const std::u16string& fileName,
                         const std::string& folder, void* window, groupdb::GroupDatabase* db,
                         std::string* error) {
    TransportLibrary library(fileName, 0, folder);
    if (!library.loaded()) {
        *error = library.Error();
        return false;
    }
    const TransportDialogFn show =
        dialog == TransportDialog::kSubscribe ? library.api().Subscribe : library.api().Property;
    show(window, db);  // the dialog's own answer tells nothing the caller acts on
    return true;
}

}  // namespace transport
