/*
 * Turns a plug-in file into a table of callable functions and pairs each Create with a Drop.
 * Loading resolves every name before the first call into the module, and unloading only drops the
 * transport object. Enumeration is two steps: FindFirst gathers and sorts the matching names, then
 * LoadNext tries them one by one through Load. Since Load begins with Unload, an object holds at
 * most one live transport at a time.
 */
#include "reader/transport/transport_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/device.h"

namespace transport {

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string folder(path, static_cast<size_t>(length));
    const size_t slash = folder.rfind('/');
    // "/opt/reader/app" gives "/opt/reader" and "/app" gives "/", which would otherwise come out
    // empty.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
}

TransportLibrary::TransportLibrary(std::u16string fileName, int32_t codePage, std::string folder)
    : fileName_(std::move(fileName)), codePage_(codePage), folder_(std::move(folder)) {
    if (!fileName_.empty())
        Load();
}

TransportLibrary::~TransportLibrary() {
    Unload();
}

bool TransportLibrary::Load() {
    Unload();
    error_.clear();
    // A bare file name only: a name with a folder part never loads from elsewhere.
    if (fileName_.find(u'/') != std::u16string::npos || fileName_ == u"." || fileName_ == u"..") {
        error_ = "not a file name of the program folder";
        return false;
    }
    // The slash makes dlopen take this very path instead of searching the system's library
    // folders.
    const std::string path = folder_ + "/" + platform::Utf16ToUtf8(fileName_);
    // Modules stay mapped for the life of the process (never dlclose'd): another object may
    // share the same transport object, and unmapping code that may still run is never safe.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "cannot load";
        return false;
    }
    // Filled apart from api_, so a file that lacks a name leaves the entry points unset.
    EntryPoints resolved{};
    for (int i = 0; i < kEntryPointCount; ++i) {
        void* symbol = dlsym(handle, kEntryPointNames[i]);
        if (symbol == nullptr) {
            error_ = std::string("missing entry point ") + kEntryPointNames[i];
            return false;
        }
        // Treats the table as an array of pointers: name i goes to slot i. EntryPoints must
        // therefore hold nothing but function pointers, in the order of kEntryPointNames.
        std::memcpy(reinterpret_cast<char*>(&resolved) + i * sizeof symbol, &symbol, sizeof symbol);
    }
    api_ = resolved;
    loaded_ = true;
    api_.Create(codePage_);
    return true;
}

void TransportLibrary::Unload() {
    if (!loaded_)
        return;
    api_.Drop();
    api_ = EntryPoints{};
    loaded_ = false;
}

bool TransportLibrary::FindFirst() {
    matches_.clear();
    nextMatch_ = 0;
    DIR* dir = opendir(folder_.c_str());
    if (dir == nullptr)
        return false;
    // readdir returns names in no particular order; the sort below makes the enumeration
    // repeatable.
    while (const dirent* entry = readdir(dir)) {
        const std::u16string name = platform::Utf8ToUtf16(entry->d_name);
        if (platform::MatchWildcard(kTransportPattern, name))
            matches_.push_back(name);
    }
    closedir(dir);
    std::sort(matches_.begin(), matches_.end(),
              [](const std::u16string& a, const std::u16string& b) {
                  return platform::FoldCase(a) < platform::FoldCase(b);
              });
    return !matches_.empty();
}

bool TransportLibrary::LoadNext() {
    while (nextMatch_ < matches_.size()) {
        // The name is replaced even when the file then fails to load, so fileName() is only
        // meaningful after a true result.
        fileName_ = matches_[nextMatch_++];
        if (Load())
            return true;
    }
    // With no match left to try, the library taken by the previous call is still loaded; this
    // drops it.
    Unload();
    return false;
}

// Copies the text, so the caller's string does not depend on a buffer of the plug-in.
std::u16string TransportErrorText(const TransportLibrary& library) {
    if (!library.loaded())
        return std::u16string();
    const char16_t* text = library.api().GetError();
    return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace transport
