/*
 * Keeps the server keys in numbered settings slots and finds them by comparing opened passwords.
 * Lookup, adding and deleting all go through one fresh read of the whole list, so no state is held
 * between calls. Adding looks for a match first and protects the password only for a new key.
 */
#include "plugins/usenet/host_list.h"

#include "plugins/usenet/server_key.h"
#include "shared/settings/settings_store.h"

namespace usenet {
namespace {

constexpr int kKeyField = 0;

// The key with a clear password, for comparing; a key whose password cannot be opened on this
// device compares as it is stored.
std::u16string Comparable(std::u16string_view key) {
    std::u16string clear;
    std::string ignored;
    if (!UnprotectServerKey(key, &clear, &ignored))
        return std::u16string(key);
    return clear;
}

int FindIn(const std::vector<HostSlot>& list, std::u16string_view key) {
    const std::u16string wanted = Comparable(key);
    for (const HostSlot& entry : list) {
        // The stored text is compared first, which spares opening the entry's password on an exact
        // match.
        if (entry.key == key || Comparable(entry.key) == wanted)
            return entry.slot;
    }
    return 0;
}

}  // namespace

std::vector<HostSlot> ReadHostList() {
    settings::SettingsStore store;
    std::vector<HostSlot> list;
    const int32_t count = store.Read(settings::kHostCount);
    for (int slot = 1; slot <= count; ++slot) {
        std::u16string key = store.ReadString(settings::HostValueName(slot, kKeyField));
        // Gaps are skipped but numbers kept: with a count of 3 and slot 2 empty, the list holds
        // slots 1 and 3.
        if (!key.empty())
            list.push_back({slot, std::move(key)});
    }
    return list;
}

int FindHostKey(std::u16string_view key) {
    return key.empty() ? 0 : FindIn(ReadHostList(), key);
}

int RememberHostKey(std::u16string_view key, std::string* error) {
    if (key.empty())
        return 0;
    const int found = FindHostKey(key);
    if (found != 0)
        return found;
    std::u16string stored;
    if (!ProtectServerKey(key, &stored, error))
        return 0;
    settings::SettingsStore store;
    int32_t count = store.Read(settings::kHostCount);
    if (count < 0)
        count = 0;
    const int slot = count + 1;
    // The value goes in before the count, so a counted slot already has its key written.
    store.WriteString(settings::HostValueName(slot, kKeyField), stored);
    store.Write(settings::kHostCount, slot);
    return slot;
}

bool DeleteHostKey(std::u16string_view key) {
    const int slot = FindHostKey(key);
    if (slot == 0)
        return false;
    settings::SettingsStore store;
    return store.Delete(settings::HostValueName(slot, kKeyField));
}

}  // namespace usenet
