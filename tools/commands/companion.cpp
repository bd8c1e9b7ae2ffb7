#include "tools/commands/companion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "platform/hires.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/message/codepages.h"
#include "shared/message/line_breaks.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/settings/startup.h"
#include "shared/store/record_file.h"

namespace companion {

// ---- Messages --------------------------------------------------------------------------

void Note(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, ForTerminal(message).c_str());
}

int Fail(const std::string& message) {
    Note(message);
    return kExitFailure;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, ForTerminal(message).c_str(),
                 kProgram);
    return kExitUsage;
}

int Finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Note("cannot write the output");
        return kExitFailure;
    }
    return status;
}

// ---- Options ---------------------------------------------------------------------------

bool ParseArguments(const Arguments& args, const std::vector<OptionRule>& rules,
                    ParsedArguments* out, std::string* error) {
    *out = ParsedArguments();
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-' || arg == "-") {
            out->positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules) {
            if (name == candidate.name)
                rule = &candidate;
        }
        if (rule == nullptr) {
            *error = "unknown option '" + name + "'";
            return false;
        }
        if (out->Has(name)) {
            *error = "option '" + name + "' given twice";
            return false;
        }
        if (!rule->takesValue) {
            if (equals != std::string::npos) {
                *error = "option '" + name + "' takes no value";
                return false;
            }
            out->flags.insert(name);
            continue;
        }
        if (equals != std::string::npos) {
            out->values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            out->values[name] = args[++i];
        } else {
            *error = "option '" + name + "' needs a value";
            return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, int64_t low, int64_t high, int64_t* value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    if (i >= text.size() || text.size() - i > 12)
        return false;
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + (text[i] - '0');
    }
    if (negative)
        number = -number;
    if (number < low || number > high)
        return false;
    *value = number;
    return true;
}

// ---- Text ------------------------------------------------------------------------------

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

bool DecodeUtf8(std::string_view text, std::u16string* out) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        uint32_t lowest = 0;
        if (c < 0x80) {
            length = 1;
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            lowest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (length > 1 && code < lowest)
            return false;  // overlong
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    *out = platform::Utf8ToUtf16(text);
    return true;
}

std::string ArticleTextToUtf8(std::string_view text, uint32_t codePage) {
    return Utf8(message::ToWide(text, codePage));
}

std::string TsvField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return ForTerminal(text);
}

std::string IsoUtc(const message::DateTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02uZ", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return buffer;
}

// ---- Groups ----------------------------------------------------------------------------

bool ResolveGroup(const std::string& argument, std::u16string* baseName, std::string* error) {
    std::u16string wanted;
    if (argument.empty() || !DecodeUtf8(argument, &wanted)) {
        *error = "'" + argument + "' is not a group name";
        return false;
    }
    const std::vector<std::u16string> names = groupdb::ListGroups();
    for (const std::u16string& candidate : {wanted, groupdb::BaseNameOf(wanted)}) {
        const std::u16string folded = platform::FoldCase(candidate);
        for (const std::u16string& name : names) {
            if (platform::FoldCase(name) == folded) {
                *baseName = name;
                return true;
            }
        }
    }
    *error = "there is no group '" + argument + "' in the database folder";
    return false;
}

bool OpenGroup(std::u16string_view baseName, groupdb::GroupDatabase* db, std::string* error) {
    const store::OpenStatus opened = db->Open(baseName);
    if (opened)
        return true;
    if (opened.reason == store::OpenReason::kBusy) {
        *error = "group '" + Utf8(baseName) + "' is in use by another program; try again later";
    } else {
        *error = "cannot open group '" + Utf8(baseName) + "': " + Utf8(opened.text);
        if (opened.reason == store::OpenReason::kDamaged ||
            opened.reason == store::OpenReason::kMissing)
            *error += " (see 'pelorinctl check')";
    }
    return false;
}

void ClearStaleMarkers() {
    const settings::StartupState state = settings::RunStartupSteps(platform::HiResAwareValue());
    if (state.removedBusyMarkers.empty())
        return;
    std::string list;
    for (const std::u16string& name : state.removedBusyMarkers)
        list += (list.empty() ? "" : ", ") + Utf8(name);
    Note("removed busy markers left by a program that ended without closing: " + list);
}

std::string TransportName(int32_t signature) {
    if (signature == transport::kSignatureNntp)
        return "nntp";
    if (signature == transport::kSignatureFeed)
        return "rss";
    return std::to_string(signature);
}

// ---- Autorestore -----------------------------------------------------------------------

namespace {

std::string WithoutCrUtf8(const std::u16string& text) {
    return Utf8(message::CrLfToLf(text));
}

bool AskOnTerminal(const std::u16string& question) {
    std::fprintf(stderr, "%s [Y/n] ",
                 ForTerminal(WithoutCrUtf8(question), TextShape::kLines).c_str());
    std::fflush(stderr);
    std::string answer;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        answer.push_back(static_cast<char>(c));
    const size_t first = answer.find_first_not_of(" \t");
    return first == std::string::npos || (answer[first] != 'n' && answer[first] != 'N');
}

}  // namespace

bool RunAutorestore() {
    const bool terminal = isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    bool ok = true;
    groupdb::Autorestore([&](const std::u16string& question, const std::u16string& baseName) {
        const std::string name = Utf8(baseName);
        if (terminal && !AskOnTerminal(question)) {
            Note("group '" + name +
                 "': the backup of an interrupted run was deleted, the group stays as that run "
                 "left it");
            return false;
        }
        if (groupdb::Restore(baseName)) {
            Note("group '" + name +
                 "' was restored from its backup: an earlier run on it was interrupted");
        } else {
            Note("group '" + name + "' could not be restored from its backup");
            ok = false;
        }
        return true;  // a failed restore keeps its backup
    });
    return ok;
}

// ---- Transports ------------------------------------------------------------------------

namespace {
std::string& TransportFolderSetting() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetTransportFolder(std::string folder) {
    TransportFolderSetting() = std::move(folder);
}

const std::string& TransportFolder() {
    std::string& folder = TransportFolderSetting();
    if (folder.empty())
        folder = transport::ProgramFolder();
    return folder;
}

void LoadTransports(transport::TransportTable* table) {
    settings::SettingsStore store;
    table->Build(store.Read(settings::kLastSelectedTransport), TransportFolder());
}

const transport::TransportEntry* FindTransport(const transport::TransportTable& table,
                                               int32_t signature) {
    for (int i = 0; i < table.count(); ++i) {
        if (table.at(i).signature == signature)
            return &table.at(i);
    }
    return nullptr;
}

synchronization::SelectedTransport Selected(const transport::TransportEntry& entry) {
    return synchronization::SelectedFrom(entry, TransportFolder());
}

bool WriteFileWhole(const std::string& path, const std::string& data, std::string* error) {
    constexpr int kAttempts = 100;
    std::random_device device;
    std::mt19937 random(device());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temporary = path + ".part" + suffix;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = "cannot create '" + temporary + "'";
        return false;
    }
    const bool written = platform::durable::WriteAll(fd, data.data(), data.size());
    const bool flushed = fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !flushed || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace companion
