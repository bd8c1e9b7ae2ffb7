#include "plugins/dialogs/dialog_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace plugin_ui {
namespace {

// Qt 6 keeps this name for all its versions; every window of the reader has it loaded.
constexpr char kWidgetsLibrary[] = "libQt6Widgets.so.6";

// The folder of the library this code is linked into, with its final slash.
std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RunDialog), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int32_t RunDialog(const char* moduleFile, const char* entry, void* parentWindow,
                  void* groupDatabase, int32_t codePage) {
    void* widgets = dlopen(kWidgetsLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (widgets == nullptr)
        return 0;      // no widgets in this process: no dialog can be shown
    dlclose(widgets);  // only looked at; the process holds it anyway
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "%s: the plug-in's own folder is not known\n", moduleFile);
        return 0;
    }
    void* module = dlopen((folder + moduleFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "%s\n", why != nullptr ? why : moduleFile);
        return 0;
    }
    void* symbol = dlsym(module, entry);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s: no entry point %s\n", moduleFile, entry);
        return 0;
    }
    return reinterpret_cast<DialogEntry>(symbol)(parentWindow, groupDatabase, codePage);
}

}  // namespace plugin_ui
