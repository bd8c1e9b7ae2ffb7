#include "today/core/today_items.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "shared/settings/settings_store.h"

namespace today {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// The real path of an existing host file or folder; empty when it cannot be resolved.
std::string RealPath(const std::string& hostPath) {
    char resolved[PATH_MAX];
    return realpath(hostPath.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    path += u'\\';
    path += name;
    return path;
}

// The read's result is not looked at: the value starts out as `absent`, so that is what comes back
// when the read leaves it untouched.
uint32_t ReadDword(const RegistryKey& key, std::u16string_view name, uint32_t absent) {
    uint32_t value = absent;
    key.ReadDword(name, &value);
    return value;
}

}  // namespace

// The folder itself does not count as inside, and an empty folder contains nothing. A matching
// prefix must end at a slash: for the folder "/d/Windows", the path "/d/Windows2/a.dll" has '2'
// where '/' is needed and is turned down.
bool PathInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() ||
        path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool ResolveItemLibrary(std::u16string_view devicePath, std::string* hostPath, std::string* why) {
    // Links are followed before the check, so a link placed in an allowed folder is judged by the
    // file it points to.
    const std::string real = RealPath(platform::HostPath(devicePath));
    struct stat info;
    if (real.empty() || stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "no such library";
        return false;
    }
    // The folders count only where they are: inside the device root.
    const std::string root = RealPath(platform::DeviceRoot());
    for (std::u16string_view folder :
         {std::u16string_view(kWindowsFolder), std::u16string_view(kProgramFolder)}) {
        const std::string allowed = RealPath(platform::HostPath(folder));
        // A folder that cannot be resolved comes back as an empty path, which PathInside turns
        // down, so it allows nothing.
        if (PathInside(allowed, root) && PathInside(real, allowed)) {
            *hostPath = real;
            return true;
        }
    }
    *why = "outside the device's \\Windows and \\Program Files\\Pelorin folders";
    return false;
}

std::vector<TodayItem> ListTodayItems() {
    std::vector<TodayItem> items;
    RegistryKey list;
    if (!list.Open(RegistryRoot::kLocalMachine, kTodayItemsKey))
        return items;
    std::u16string name;
    for (uint32_t i = 0; list.EnumSubKeyName(i, &name); ++i) {
        RegistryKey key;
        // A missing type value reads as the custom type, so such an item is listed.
        if (!list.OpenSubKey(name, &key) ||
            ReadDword(key, kItemTypeValue, kCustomItemType) != kCustomItemType) {
            continue;
        }
        TodayItem item;
        item.name = name;
        key.ReadString(kItemLibraryValue, &item.library, settings::kMaxStringBytes);
        item.enabled = ReadDword(key, kItemEnabledValue, 0) != 0;
        item.order = ReadDword(key, kItemOrderValue, 0);
        item.options = ReadDword(key, kItemOptionsValue, 0) != 0;
        if (item.library.empty()) {
            item.refusal = "no library registered";
        } else {
            // The result can be ignored here: a refused library leaves hostLibrary empty and puts
            // the reason in refusal, and that is what the home screen tests.
            ResolveItemLibrary(item.library, &item.hostLibrary, &item.refusal);
        }
        items.push_back(std::move(item));
    }
    // The sort must be stable, because items with the same order number keep the sequence in which
    // the keys were enumerated.
    std::stable_sort(items.begin(), items.end(),
                     [](const TodayItem& a, const TodayItem& b) { return a.order < b.order; });
    return items;
}

bool RegisterPelorinItem(std::u16string_view libraryDevicePath) {
    RegistryKey key;
    if (!key.Create(RegistryRoot::kLocalMachine, Join(kTodayItemsKey, kPelorinItemName)))
        return false;
    return key.WriteString(kItemLibraryValue, libraryDevicePath) &&
           key.WriteDword(kItemTypeValue, kCustomItemType) &&
           key.WriteDword(kItemEnabledValue, 1) && key.WriteDword(kItemOrderValue, 0) &&
           key.WriteDword(kItemOptionsValue, 1);  // "My Today Settings"
}

bool UnregisterPelorinItem() {
    return RegistryKey::DeleteKey(RegistryRoot::kLocalMachine,
                                  Join(kTodayItemsKey, kPelorinItemName));
}

void NotifySettingsChanged() {
    RegistryKey key;
    if (!key.Create(RegistryRoot::kLocalMachine, kTodayKey))
        return;
    const uint32_t old = ReadDword(key, kSettingsChangedValue, 0);
    static thread_local std::mt19937 random{std::random_device{}()};
    uint32_t value = old;
    // Draws again on the old value, which would go unnoticed, and on 0, which SettingsChangedValue
    // returns when there has been no notice. With 7 stored, a draw of 7 or 0 is thrown away.
    while (value == old || value == 0)
        value = static_cast<uint32_t>(random());
    key.WriteDword(kSettingsChangedValue, value);
}

uint32_t SettingsChangedValue() {
    RegistryKey key;
    if (!key.Open(RegistryRoot::kLocalMachine, kTodayKey))
        return 0;
    return ReadDword(key, kSettingsChangedValue, 0);
}

bool InstalledReader(ReaderLaunch* launch, std::string* why) {
    const std::string root = RealPath(platform::DeviceRoot());
    const std::string reader = RealPath(platform::HostPath(Join(kProgramFolder, kReaderFileName)));
    struct stat info;
    if (root.empty() || reader.empty() || stat(reader.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        *why = "the reader is not installed in the device's \\Program Files\\Pelorin";
        return false;
    }
    if (!PathInside(reader, root)) {
        *why = "the installed reader lies outside the device folder";
        return false;
    }
    if (access(reader.c_str(), X_OK) != 0) {
        *why = "the installed reader is not executable";
        return false;
    }
    const settings::SettingsStore store;
    // A start setting that does not resolve gives an empty path. As the reader's path is not empty
    // at this point, the two differ and the setting is reported as ignored.
    const std::string start = RealPath(platform::HostPath(store.Read(settings::kStart)));
    launch->program = reader;
    launch->deviceRoot = platform::DeviceRoot();
    launch->startIgnored = start != reader;
    return true;
}

bool ReaderBeside(const std::string& programFolder, ReaderLaunch* launch, std::string* why) {
    const std::string reader =
        RealPath(programFolder + "/" + platform::Utf16ToUtf8(kReaderFileName));
    struct stat info;
    if (reader.empty() || stat(reader.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(reader.c_str(), X_OK) != 0) {
        *why = "the reader is installed neither in the device nor beside the home screen";
        return false;
    }
    launch->program = reader;
    launch->deviceRoot = platform::DeviceRoot();
    launch->startIgnored = false;
    return true;
}

std::string SystemItemLibrary(const std::string& programFolder) {
    for (const TodayItem& item : ListTodayItems()) {
        if (platform::FoldCase(item.name) == platform::FoldCase(kPelorinItemName))
            return std::string();
    }
    const std::string library =
        RealPath(programFolder + "/" + platform::Utf16ToUtf8(kTodayLibraryFileName));
    struct stat info;
    if (library.empty() || stat(library.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::string();
    return library;
}

}  // namespace today
