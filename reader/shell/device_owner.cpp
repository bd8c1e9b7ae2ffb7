/*
 * Fills empty user settings from a fixed-layout registry value, with the system's password
 * database as the fallback. AdoptDeviceOwner looks for empty settings first and calls
 * ReadDeviceOwner only if it finds one; ReadDeviceOwner lets ParseOwnerValue cut the value into
 * its two fields and turns to AccountFullName when both come out empty. No state is kept between
 * calls, and a setting that has text is left alone.
 */
#include "reader/shell/device_owner.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "shared/settings/settings_store.h"

namespace shell {

namespace {

// UTF-16LE text of bytes [begin, end) up to its first NUL.
std::u16string FieldText(std::string_view data, size_t begin, size_t end) {
    std::u16string text;
    end = std::min(end, data.size());
    // A character needs two bytes, so an odd last byte is dropped: from 0 to 5 the loop reads
    // offsets 0 and 2 and stops at 4.
    for (size_t i = begin; i + 1 < end; i += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                 (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

std::u16string AccountFullName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry can return 0 with found left null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_gecos)
        return std::u16string();
    std::string gecos = found->pw_gecos;
    gecos = gecos.substr(0, gecos.find(','));
    return platform::Utf8ToUtf16(gecos);
}

}  // namespace

DeviceOwner ParseOwnerValue(std::string_view data) {
    DeviceOwner owner;
    data = data.substr(0, kOwnerValueSize);
    owner.name = FieldText(data, 0, kOwnerEmailOffset);
    owner.email = FieldText(data, kOwnerEmailOffset, kOwnerValueSize);
    return owner;
}

DeviceOwner ReadDeviceOwner() {
    platform::RegistryKey key;
    std::string data;
    if (key.Open(platform::RegistryRoot::kCurrentUser, kOwnerKeyPath) &&
        key.ReadBinary(kOwnerValueName, &data)) {
        DeviceOwner owner = ParseOwnerValue(data);
        // One filled field is enough to use the value as it is; the account's name does not fill
        // in for a missing name beside an e-mail address.
        if (!owner.name.empty() || !owner.email.empty())
            return owner;
    }
    DeviceOwner owner;
    owner.name = AccountFullName();
    return owner;
}

void AdoptDeviceOwner() {
    settings::SettingsStore store;
    const bool noName = store.Read(settings::kLastUserName).empty();
    const bool noEmail = store.Read(settings::kLastUserEmail).empty();
    if (!noName && !noEmail)
        return;
    const DeviceOwner owner = ReadDeviceOwner();
    if (noName && !owner.name.empty())
        store.Write(settings::kLastUserName, owner.name);
    if (noEmail && !owner.email.empty())
        store.Write(settings::kLastUserEmail, owner.email);
}

}  // namespace shell
