// get and set: one value of the settings key.
#include <cstdio>
#include <utility>

#include "platform/registry.h"
#include "shared/settings/http_proxy.h"
#include "shared/settings/settings_store.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

// Both commands reach the key through this one call, so a value that set stores is found by get
// under the same root and path.
bool OpenSettingsKey(platform::RegistryKey* key) {
    return key->Create(platform::RegistryRoot::kCurrentUser, settings::kSettingsKeyPath);
}

// Turns a command-line word into a value name. Empty text and malformed UTF-8 are refused, and on
// failure the contents of *name must not be used, since they may be partly checked text.
bool DecodeName(const std::string& text, std::u16string* name) {
    if (text.empty() || !DecodeUtf8(text, name))
        return false;
    for (char16_t c : *name) {
        // A backslash separates levels in registry paths, so "a\b" is refused as a name; so is
        // anything with a C0 control such as a tab or line feed.
        if (c < 0x20 || c == u'\\')
            return false;
    }
    return true;
}

}  // namespace

int RunGet(const Arguments& args) {
    if (args.size() != 1)
        return UsageError("get: needs NAME");
    std::u16string name;
    if (!DecodeName(args[0], &name))
        return Fail("get: '" + args[0] + "' is not a setting name");
    platform::RegistryKey key;
    if (!OpenSettingsKey(&key))
        return Fail("the settings cannot be read");
    platform::RegistryType type = platform::RegistryType::kNone;
    uint32_t size = 0;
    if (!key.QueryInfo(name, &type, &size))
        return Fail("setting '" + args[0] + "' is not set");
    // The stored type picks the reader, so the output form depends on how the value was written,
    // not on its name.
    switch (type) {
        case platform::RegistryType::kDword: {
            uint32_t value = 0;
            if (!key.ReadDword(name, &value))
                return Fail("setting '" + args[0] + "' cannot be read");
            // Printed signed to mirror RunSet: "set N -1" stores 0xFFFFFFFF, and the cast brings
            // back -1 rather than 4294967295.
            std::printf("%d\n", static_cast<int32_t>(value));
            break;
        }
        case platform::RegistryType::kSz: {
            std::u16string text;
            if (!key.ReadString(name, &text))
                return Fail("setting '" + args[0] + "' cannot be read");
            // The proxy's password is never shown, clear or protected.
            if (settings::IsHttpProxyName(name))
                text = settings::HttpProxyForDisplay(text);
            std::printf("%s\n", ForTerminal(Utf8(text), TextShape::kLines).c_str());
            break;
        }
        default: {
            std::string data;
            if (!key.ReadBinary(name, &data))
                return Fail("setting '" + args[0] + "' cannot be read");
            // The bytes are read as unsigned char so that 0xFF prints as "ff"; a signed char would
            // widen to "ffffffff". Bytes 0x0A 0xFF give "0aff", and empty data gives a bare line
            // end.
            for (unsigned char c : data)
                std::printf("%02x", c);
            std::printf("\n");
            break;
        }
    }
    return Finish(kExitOk);
}

int RunSet(const Arguments& args) {
    if (args.size() != 2)
        return UsageError("set: needs NAME and VALUE");
    std::u16string name;
    if (!DecodeName(args[0], &name))
        return Fail("set: '" + args[0] + "' is not a setting name");
    std::u16string text;
    if (!DecodeUtf8(args[1], &text))
        return Fail("set: the value is not valid UTF-8");
    platform::RegistryKey key;
    if (!OpenSettingsKey(&key))
        return Fail("the settings cannot be written");
    int64_t number = 0;
    // The form of the value alone decides the type: what ParseNumber accepts within the int32_t
    // range is written as a DWORD, the rest as a string, whatever type the setting had before.
    const bool isNumber = ParseNumber(args[1], INT32_MIN, INT32_MAX, &number);
    // The proxy's password is stored protected, as the reader's settings page stores it.
    if (!isNumber && settings::IsHttpProxyName(name)) {
        std::u16string sealed;
        std::string why;
        // A failure here returns before anything is written, so the earlier proxy value stays and
        // the clear password is not stored in its place.
        if (!settings::ProtectHttpProxy(text, &sealed, &why))
            return Fail("set: cannot protect the password of the HTTP proxy: " + why);
        text = std::move(sealed);
    }
    const bool written = isNumber ? key.WriteDword(name, static_cast<uint32_t>(number))
                                  : key.WriteString(name, text);
    if (!written)
        return Fail("setting '" + args[0] + "' could not be written");
    return Finish(kExitOk);
}

}  // namespace companion
