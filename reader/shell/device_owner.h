// The device owner: the name and e-mail address the composer signs with until the user sets
// their own. Read from the owner value of the control panel's key; on a desktop without one,
// the account's full name.
#pragma once

#include <string>
#include <string_view>

namespace shell {

struct DeviceOwner {
    std::u16string name;
    std::u16string email;
};

// The owner value's layout: 768 bytes, the name as zero-terminated UTF-16 from its start, the
// e-mail address from byte 566.
inline constexpr char16_t kOwnerKeyPath[] = u"ControlPanel\\Owner";
inline constexpr char16_t kOwnerValueName[] = u"Owner";
inline constexpr size_t kOwnerValueSize = 768;
inline constexpr size_t kOwnerEmailOffset = 566;

// Parses a stored owner value. Each text ends at its first NUL or at the end of its field
// (the name's field ends where the e-mail's begins); a short value gives what it holds.
DeviceOwner ParseOwnerValue(std::string_view data);

// The owner value when present; otherwise the account's full name (from the password
// database's comment field, up to its first comma) and no e-mail.
DeviceOwner ReadDeviceOwner();

// Sets LastUserName and LastUserEmail from the owner where they are empty.
void AdoptDeviceOwner();

}  // namespace shell
