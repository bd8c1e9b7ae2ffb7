// The home screen's items in the registry store, without widgets: which items are registered,
// which of their libraries may be loaded, the notice that settings changed, and the one program
// an item may start.
//
// Registration: one subkey per item below HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items,
// named after the item, with the values
//   "DLL"      SZ     device path of the item's library ("\\Windows\\ZarventoToday.dll")
//   "Enabled"  DWORD  0: the item is not shown
//   "Order"    DWORD  items are shown by this number, then by name
//   "Options"  DWORD  nonzero: the item has an options dialog
//   "Type"     DWORD  4, a custom item (the only kind the host loads)
//
// Settings-changed notice: the value "SettingsChanged" (DWORD) below
// HKEY_LOCAL_MACHINE\Software\Microsoft\Today. Whoever changes what the home screen shows (the
// installer, the chooser, the setup library) writes a new value there; the home-screen host
// reads it every second and reloads its items when it differs from the one it saw last. Every
// notice writes a value other than the one it found, so two notices in a row are never lost as
// one; the value itself means nothing.
//
// Thread-safe: every call reads or writes the store afresh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace today {

// Device folders.
inline constexpr char16_t kWindowsFolder[] = u"\\Windows";
inline constexpr char16_t kProgramFolder[] = u"\\Program Files\\Pelorin";
inline constexpr char16_t kReaderFileName[] = u"Pelorin3.exe";
inline constexpr char16_t kTodayLibraryFileName[] = u"ZarventoToday.dll";

// Registry keys and values (below HKEY_LOCAL_MACHINE).
inline constexpr char16_t kTodayKey[] = u"Software\\Microsoft\\Today";
inline constexpr char16_t kTodayItemsKey[] = u"Software\\Microsoft\\Today\\Items";
inline constexpr char16_t kPelorinItemName[] = u"Zarvento Pelorin";
inline constexpr char16_t kItemLibraryValue[] = u"DLL";
inline constexpr char16_t kItemEnabledValue[] = u"Enabled";
inline constexpr char16_t kItemOrderValue[] = u"Order";
inline constexpr char16_t kItemOptionsValue[] = u"Options";
inline constexpr char16_t kItemTypeValue[] = u"Type";
inline constexpr uint32_t kCustomItemType = 4;
inline constexpr char16_t kSettingsChangedValue[] = u"SettingsChanged";

struct TodayItem {
    std::u16string name;     // the subkey's name
    std::u16string library;  // "DLL" as registered
    bool enabled = false;
    uint32_t order = 0;
    bool options = false;
    // The library's host path when it may be loaded; empty otherwise, with the reason in
    // `refusal` (for the host's log).
    std::string hostLibrary;
    std::string refusal;
};

// The registered custom items, enabled or not, in the order the home screen shows them. Items
// of another type are left out.
std::vector<TodayItem> ListTodayItems();

// The host path of an item library when it may be loaded: a regular file whose real path (links
// followed) lies inside the device root's "\\Windows" or "\\Program Files\\Pelorin", where
// those folders are real folders of the device root themselves. False with the reason otherwise.
bool ResolveItemLibrary(std::u16string_view devicePath, std::string* hostPath, std::string* why);

// Registers the reader's item ("Zarvento Pelorin": enabled, order 0, no options) with the given
// library; false when the store cannot be written.
bool RegisterPelorinItem(std::u16string_view libraryDevicePath);
// Deletes the reader's item key; true when it existed.
bool UnregisterPelorinItem();

// Writes a new settings-changed value (see above).
void NotifySettingsChanged();
// The settings-changed value now; 0 before the first notice.
uint32_t SettingsChangedValue();

// The program a tap on the reader's item starts: the installed reader, "Pelorin3.exe" in the
// device root's "\\Program Files\\Pelorin", as a host path with links followed. The "Start"
// setting is honoured only when it names that same file; whatever else it names is never
// started (`startIgnored` tells so). False with the reason when the installed reader is missing,
// not an executable regular file, or lies outside the device root.
struct ReaderLaunch {
    std::string program;     // host path of the installed reader
    std::string deviceRoot;  // handed to it as --device
    bool startIgnored = false;
};
bool InstalledReader(ReaderLaunch* launch, std::string* why);

// A system installation (the Debian package) keeps the reader, the home screen and its item in
// one folder outside any device. `programFolder` is the home screen's own folder: when the
// device has no reader of its own, the reader there ("Pelorin3.exe") is the one a tap starts,
// on the current device. False with the reason when that is no executable regular file either.
bool ReaderBeside(const std::string& programFolder, ReaderLaunch* launch, std::string* why);

// The item library of that installation ("ZarventoToday.dll" in `programFolder`, links
// followed), shown when the device registers no item of the reader's own; empty when there is
// none or the device registers one.
std::string SystemItemLibrary(const std::string& programFolder);

// Whether the real path `path` lies inside the real folder `folder` (both absolute, without
// "." or ".." components).
bool PathInside(const std::string& path, const std::string& folder);

}  // namespace today
