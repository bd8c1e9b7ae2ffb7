// What a transport remembers about one group outside the group's files: named values under
// HKEY_CURRENT_USER\Software\Pelorin2004\Groups\<base name in lower case>. The feed transport
// keeps there the validators of the last download whose articles the group stored whole
// (ETag, Last-Modified), so that the next download can be a conditional one; the group files
// and their formats stay exactly as they are.
//
// Such a value describes the group's articles, so it must not outlive them: the group's
// maintenance removes the whole key when the group is unsubscribed and when its files are put
// back from a backup (groupdb::Unsubscribe, groupdb::Restore). Registry keys ignore letter
// case and file names do not, so the key also records the exact base name it belongs to
// ("Group"); a key that another group of the same name but other case wrote reads as empty.
//
// Failures are silent, like the settings store's: a value that cannot be read is absent, a
// write that fails is lost (the transport then downloads whole, as without a value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class RegistryKey;
}

namespace settings {

inline constexpr char16_t kGroupStateKeyPath[] = u"Software\\Pelorin2004\\Groups";

class GroupState {
  public:
    explicit GroupState(std::u16string_view baseName);

    // A value's bytes (a BINARY value) or text (an SZ value, as UTF-16); false when absent,
    // of another type or written for another group.
    bool ReadBytes(std::u16string_view name, std::string* bytes) const;
    bool ReadText(std::u16string_view name, std::u16string* text) const;
    // Writes a value, creating the group's key (and recording the group) first.
    bool WriteBytes(std::u16string_view name, std::string_view bytes);
    bool WriteText(std::u16string_view name, std::u16string_view text);
    // Deletes a value; missing ones are fine.
    void Delete(std::u16string_view name);

  private:
    bool Mine() const;  // the key exists and records this very base name
    bool OpenForWriting(platform::RegistryKey* key) const;
    std::u16string baseName_;
    std::u16string path_;
};

// The key path of a group's state.
std::u16string GroupStateKey(std::u16string_view baseName);

// The base names of every group that has state (as each key records it), in key order.
std::vector<std::u16string> GroupsWithState();

// Removes a group's state key with all its values (nothing happens when there is none).
void ForgetGroupState(std::u16string_view baseName);

}  // namespace settings
