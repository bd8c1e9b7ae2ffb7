// A stand-in for ZarventoSetup.dll that records each call of the installer protocol, with what
// the device holds at that moment, as a line of the file named by $PELORIN_SETUP_RECORD:
//   <entry point> <arguments> reader=<present|absent> item=<registered|none> marker=<0|1>
// Test code only.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "setup/core/post_setup.h"
#include "today/core/today_items.h"

namespace {

void Record(const std::string& call) {
    const char* file = std::getenv("PELORIN_SETUP_RECORD");
    // Without the variable nothing is written, and the entry points still return 0.
    if (file == nullptr)
        return;
    // Present means the file opens for reading; the temporary stream closes at once, so no handle
    // outlives the check.
    const bool reader =
        std::ifstream(platform::HostPath(u"\\Program Files\\Pelorin\\Pelorin3.exe")).good();
    // Append mode keeps earlier lines, and the temporary stream is flushed and closed when this
    // statement ends, before the entry point returns. Any listed item counts as registered,
    // whichever it is.
    std::ofstream(file, std::ios::app)
        << call << " reader=" << (reader ? "present" : "absent")
        << " item=" << (today::ListTodayItems().empty() ? "none" : "registered")
        << " marker=" << (setup::InstallMarkerSet() ? 1 : 0) << "\n";
}

// Null is tested before the conversion and written as "(null)", which keeps it distinct from an
// empty folder.
std::string Text(const char16_t* text) {
    return text != nullptr ? platform::Utf16ToUtf8(text) : "(null)";
}

}  // namespace

// C linkage keeps the entry point names unmangled for lookup by name; default visibility exports
// them even in a build that hides symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT int32_t Install_Init(void*, int32_t firstCall, int32_t previouslyInstalled,
                                    const char16_t* folder) {
    Record("Install_Init first=" + std::to_string(firstCall) +
           " previously=" + std::to_string(previouslyInstalled) + " folder=" + Text(folder));
    return 0;
}

STANDIN_EXPORT int32_t Install_Exit(void*, const char16_t* folder, uint16_t failedFolders,
                                    uint16_t failedFiles, uint16_t failedKeys,
                                    uint16_t failedValues, uint16_t failedShortcuts) {
    // The counts follow parameter order, so a single failed file gives "failed=0,1,0,0,0".
    Record("Install_Exit folder=" + Text(folder) + " failed=" + std::to_string(failedFolders) +
           "," + std::to_string(failedFiles) + "," + std::to_string(failedKeys) + "," +
           std::to_string(failedValues) + "," + std::to_string(failedShortcuts));
    return 0;
}

STANDIN_EXPORT int32_t Uninstall_Init(void*, const char16_t* folder) {
    Record("Uninstall_Init folder=" + Text(folder));
    return 0;
}

STANDIN_EXPORT int32_t Uninstall_Exit(void*) {
    Record("Uninstall_Exit");
    return 0;
}
