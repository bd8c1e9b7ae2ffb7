/*
 * Stores named values for one group in the current user's registry, under a key whose path folds
 * letter case. Because two groups can share that path, the key's Group value records the exact
 * name, and reads, writes and single deletes compare it first. Reads and deletes leave another
 * group's key alone, while a write replaces it. No handle is kept between calls: each operation
 * opens the key anew.
 */
#include "shared/settings/group_state.h"

#include "platform/device.h"
#include "platform/registry.h"

namespace settings {

namespace {

constexpr char16_t kGroupValue[] = u"Group";

}  // namespace

// "Comp.Test" and "comp.test" give the same path, which is why ownership has to be checked
// separately.
std::u16string GroupStateKey(std::u16string_view baseName) {
    // Lower case, as the busy markers name groups: one key per name the file system may not
    // tell apart on the handheld.
    return std::u16string(kGroupStateKeyPath) + u"\\" + platform::FoldCase(baseName);
}

GroupState::GroupState(std::u16string_view baseName)
    : baseName_(baseName), path_(GroupStateKey(baseName)) {}

// The comparison is exact, including letter case. A missing key or a key without a Group value
// also gives false.
bool GroupState::Mine() const {
    platform::RegistryKey key;
    if (!key.Open(platform::RegistryRoot::kCurrentUser, path_))
        return false;
    std::u16string owner;
    return key.ReadString(kGroupValue, &owner) && owner == baseName_;
}

bool GroupState::ReadBytes(std::u16string_view name, std::string* bytes) const {
    platform::RegistryKey key;
    return Mine() && key.Open(platform::RegistryRoot::kCurrentUser, path_) &&
           key.ReadBinary(name, bytes);
}

bool GroupState::ReadText(std::u16string_view name, std::u16string* text) const {
    platform::RegistryKey key;
    return Mine() && key.Open(platform::RegistryRoot::kCurrentUser, path_) &&
           key.ReadString(name, text);
}

bool GroupState::OpenForWriting(platform::RegistryKey* key) const {
    if (Mine())
        return key->Open(platform::RegistryRoot::kCurrentUser, path_);
    // Values of another group (a name in other letter case) or of none go first.
    platform::RegistryKey::DeleteKey(platform::RegistryRoot::kCurrentUser, path_);
    // Group is written before the caller's value, so a value is not stored in a key that has no
    // recorded owner; if recording fails, the caller writes nothing.
    return key->Create(platform::RegistryRoot::kCurrentUser, path_) &&
           key->WriteString(kGroupValue, baseName_);
}

bool GroupState::WriteBytes(std::u16string_view name, std::string_view bytes) {
    platform::RegistryKey key;
    return OpenForWriting(&key) && key.WriteBinary(name, bytes);
}

bool GroupState::WriteText(std::u16string_view name, std::u16string_view text) {
    platform::RegistryKey key;
    return OpenForWriting(&key) && key.WriteString(name, text);
}

void GroupState::Delete(std::u16string_view name) {
    platform::RegistryKey key;
    if (Mine() && key.Open(platform::RegistryRoot::kCurrentUser, path_))
        key.DeleteValue(name);
}

std::vector<std::u16string> GroupsWithState() {
    std::vector<std::u16string> groups;
    platform::RegistryKey all;
    if (!all.Open(platform::RegistryRoot::kCurrentUser, kGroupStateKeyPath))
        return groups;
    std::u16string name;
    for (uint32_t i = 0; all.EnumSubKeyName(i, &name); ++i) {
        platform::RegistryKey key;
        std::u16string owner;
        // The recorded name is returned because the subkey name has lost its letter case. Keys
        // with no recorded name are skipped.
        if (all.OpenSubKey(name, &key) && key.ReadString(kGroupValue, &owner) && !owner.empty())
            groups.push_back(owner);
    }
    return groups;
}

void ForgetGroupState(std::u16string_view baseName) {
    // Goes by the folded path without consulting Group, so state recorded under another letter
    // case of the name is removed too.
    platform::RegistryKey::DeleteKey(platform::RegistryRoot::kCurrentUser, GroupStateKey(baseName));
}

}  // namespace settings
