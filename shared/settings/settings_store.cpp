#include "shared/settings/settings_store.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/device.h"

namespace settings {
namespace {

// The largest value Exists() counts: the size of a DWORD.
constexpr uint32_t kExistsMaxBytes = 4;

}  // namespace

SettingsStore::SettingsStore() {
    // One lookup of the whole path; created (with its parents) only when missing.
    if (!key_.Open(platform::RegistryRoot::kCurrentUser, kSettingsKeyPath)) {
        key_.Create(platform::RegistryRoot::kCurrentUser, kSettingsKeyPath);
    }
}

int32_t SettingsStore::ReadInt(std::u16string_view name) const {
    uint32_t value = 0;
    if (!key_.ReadDword(name, &value))
        return 0;
    return static_cast<int32_t>(value);
}

std::u16string SettingsStore::ReadString(std::u16string_view name) const {
    std::u16string text;
    if (!key_.ReadString(name, &text, kMaxStringBytes))
        return {};
    return text;
}

void SettingsStore::WriteInt(std::u16string_view name, int32_t value) {
    key_.WriteDword(name, static_cast<uint32_t>(value));
}

void SettingsStore::WriteString(std::u16string_view name, std::u16string_view text) {
    key_.WriteString(name, text);
}

bool SettingsStore::Delete(std::u16string_view name) {
    return key_.DeleteValue(name);
}

bool SettingsStore::Exists(std::u16string_view name) const {
    platform::RegistryType type;
    uint32_t size = 0;
    return key_.QueryInfo(name, &type, &size) && size <= kExistsMaxBytes;
}

bool SettingsStore::EnumerateNames(uint32_t index, std::u16string* name) const {
    return key_.EnumValueName(index, name);
}

int32_t SettingsStore::Read(const IntSetting& setting) const {
    const int32_t value = ReadInt(setting.name);
    return value == 0 ? setting.zeroReadsAs : value;
}

std::u16string SettingsStore::Read(const StringSetting& setting) const {
    std::u16string text = ReadString(setting.name);
    if (text.empty())
        text = setting.emptyReadsAs;
    return text;
}

int32_t ReadLastReaderViewMode(const SettingsStore& store) {
    const int32_t mode = store.ReadInt(kLastReaderViewMode.name);
    if (mode == kArticleMode || mode == kThreadListMode)
        return mode;
    return kReaderSplitMode;
}

std::u16string HostValueName(int slot, int field) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "Host%4.4d-%d", slot, field);
    return platform::Utf8ToUtf16(buffer);
}

std::u16string BusyMarkerName(std::u16string_view baseName) {
    return kBusyMarkerPrefix + platform::FoldCase(baseName);
}

}  // namespace settings
