// The HTTP proxy setting (HTTPProxy): "host:port", optionally with a user and password
// ("user:password@host:port") and a scheme ("http://user:password@host:port").
//
// The password part is stored protected (platform/data_protection.h), the same way the
// passwords of news server keys are; a value that older data stored with a clear password is
// still read. Write and read the setting through these functions, never with the plain
// SettingsStore string calls.
#pragma once

#include <string>
#include <string_view>

#include "shared/settings/settings_store.h"

namespace settings {

// The value with its password part protected; a value whose password is already protected, or
// that has none, is copied unchanged. False (with a reason that never holds the password) when
// the device key cannot be read or created; nothing is written to `out` then.
bool ProtectHttpProxy(std::u16string_view proxy, std::u16string* out, std::string* error);

// The value with a clear password, for the connection. A value with a clear password is copied
// unchanged. False when a protected password cannot be opened on this device.
bool UnprotectHttpProxy(std::u16string_view stored, std::u16string* out, std::string* error);

// The value as it may be shown: the password, clear or protected, replaced by "****".
std::u16string HttpProxyForDisplay(std::u16string_view stored);

// Whether a value name names the HTTPProxy setting (names compare ignoring case).
bool IsHttpProxyName(std::u16string_view name);

// Stores `proxy` (password protected) as HTTPProxy; false, with nothing written, when the
// password cannot be protected.
bool WriteHttpProxy(SettingsStore* store, std::u16string_view proxy, std::string* error);

// HTTPProxy with a clear password; false when a protected password cannot be opened.
bool ReadHttpProxy(const SettingsStore& store, std::u16string* proxy, std::string* error);

}  // namespace settings
