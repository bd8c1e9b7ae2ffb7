#include "tools/commands/companion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/codepage.h"
#include "platform/device.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/message/codepages.h"
#include "shared/message/line_breaks.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/store/record_file.h"

namespace companion {

// ---- Messages --------------------------------------------------------------------------

void Note(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

int Fail(const std::string& message) {
    Note(message);
    return kExitFailure;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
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
    return text;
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

bool IsGroupBusy(std::u16string_view baseName) {
    settings::SettingsStore store;
    return store.Exists(settings::BusyMarkerName(baseName));
}

bool ReadGroupHeader(std::u16string_view baseName, groupdb::GroupHeader* header) {
    const std::string path = platform::HostPath(settings::DatabaseFolder() + u"\\" +
                                                std::u16string(baseName) + groupdb::kHeaderExt);
    std::unique_ptr<store::RecordFile> file;
    if (store::RecordFile::Open(path, &file) != store::StoreStatus::kOk)
        return false;
    if (file->RecordSize() != static_cast<int32_t>(groupdb::header_format::kSize) ||
        file->Count() < 1)
        return false;
    return file->Read(0, header->bytes()) == store::StoreStatus::kOk;
}

bool OpenGroup(std::u16string_view baseName, groupdb::GroupDatabase* db, std::string* error) {
    if (IsGroupBusy(baseName)) {
        *error = "group '" + Utf8(baseName) +
                 "' is in use by another program (its busy marker exists); try again later";
        return false;
    }
    AnnounceGroupMarkers({std::u16string(baseName)});
    if (!db->Open(baseName)) {
        *error = "cannot open group '" + Utf8(baseName) +
                 "': its files are missing or damaged (see 'pelorinctl check')";
        return false;
    }
    return true;
}

std::string TransportName(int32_t signature) {
    if (signature == transport::kSignatureNntp)
        return "nntp";
    if (signature == transport::kSignatureFeed)
        return "rss";
    return std::to_string(signature);
}

// ---- Busy markers of this process ------------------------------------------------------

namespace {

constexpr char kSessionFolder[] = "/.pelorinctl";
constexpr char kSessionPrefix[] = "session.";
constexpr char kPendingPrefix[] = "pending.";

struct Session {
    int fd = -1;
    std::string path;
    std::set<std::u16string> announced;
};

Session& TheSession() {
    static Session session;
    return session;
}

std::string SessionFolder() {
    return platform::DeviceRoot() + kSessionFolder;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The list is made under a pending name, locked, and only then given its session name: a
// session file is always locked while its process lives.
bool StartSession() {
    Session& session = TheSession();
    if (session.fd >= 0)
        return true;
    const std::string folder = SessionFolder();
    mkdir(folder.c_str(), 0700);
    std::random_device random;
    const std::string unique = std::to_string(getpid()) + "." + std::to_string(random());
    const std::string pending = folder + "/" + kPendingPrefix + unique;
    const int fd = open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        unlink(pending.c_str());
        return false;
    }
    const std::string path = folder + "/" + kSessionPrefix + unique;
    if (rename(pending.c_str(), path.c_str()) != 0) {
        close(fd);
        unlink(pending.c_str());
        return false;
    }
    session.fd = fd;
    session.path = path;
    return true;
}

void Announce(const std::u16string& marker) {
    Session& session = TheSession();
    if (session.announced.count(marker) != 0)
        return;
    settings::SettingsStore store;
    if (store.Exists(marker))
        return;  // someone else's
    if (!StartSession())
        return;
    if (WriteAll(session.fd, Utf8(marker) + "\n"))
        session.announced.insert(marker);
}

std::string ReadFd(int fd) {
    std::string content;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

}  // namespace

void AnnounceGroupMarkers(const std::vector<std::u16string>& baseNames) {
    for (const std::u16string& base : baseNames)
        Announce(settings::BusyMarkerName(base));
}

void AnnounceOutboxMarker() {
    Announce(std::u16string(settings::kOutboxBusy.name));
}

void ClearStaleMarkers() {
    const std::string folder = SessionFolder();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kSessionPrefix, 0) == 0 || name.rfind(kPendingPrefix, 0) == 0)
            files.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::vector<std::string> removed;
    for (const std::string& path : files) {
        if (path == TheSession().path)
            continue;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);  // its companion is still running
            continue;
        }
        const std::string content = ReadFd(fd);
        settings::SettingsStore store;
        size_t start = 0;
        while (start < content.size()) {
            size_t end = content.find('\n', start);
            if (end == std::string::npos)
                break;  // a line cut short by the crash was never complete
            const std::u16string marker = platform::Utf8ToUtf16(content.substr(start, end - start));
            if (!marker.empty() && store.Delete(marker))
                removed.push_back(Utf8(marker));
            start = end + 1;
        }
        unlink(path.c_str());
        close(fd);
    }
    if (!removed.empty()) {
        std::string list;
        for (const std::string& name : removed)
            list += (list.empty() ? "" : ", ") + name;
        Note("removed busy markers left by an interrupted run of pelorinctl: " + list);
    }
}

void EndSession() {
    Session& session = TheSession();
    if (session.fd < 0)
        return;
    unlink(session.path.c_str());
    close(session.fd);
    session.fd = -1;
    session.path.clear();
    session.announced.clear();
}

// ---- Autorestore -----------------------------------------------------------------------

namespace {

std::string WithoutCrUtf8(const std::u16string& text) {
    return Utf8(message::CrLfToLf(text));
}

bool AskOnTerminal(const std::u16string& question) {
    std::fprintf(stderr, "%s [Y/n] ", WithoutCrUtf8(question).c_str());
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
    synchronization::SelectedTransport selected;
    selected.fileName = entry.fileName;
    selected.folder = TransportFolder();
    selected.signature = entry.signature;
    selected.structured = entry.structured != 0;
    return selected;
}

}  // namespace companion
