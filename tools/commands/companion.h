// What the commands of the headless companion share: exit statuses and messages, the parsing of
// a command's own options, text conversion for output, finding groups, preparing the database
// (busy markers of crashed runs, autorestore) and the transport plug-ins.
//
// Output: results go to standard output; errors, notes and progress to standard error, each
// line starting with "pelorinctl: ". Outside text printed for a person goes through
// ForTerminal (terminal_text.h); the messages below do that themselves.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reader/sync/posting.h"
#include "reader/transport/transport_table.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/message/dates.h"
#include "tools/commands/terminal_text.h"

namespace groupdb {
class GroupDatabase;
}

namespace companion {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
inline constexpr char kProgram[] = "pelorinctl";

using Arguments = std::vector<std::string>;

// ---- Messages --------------------------------------------------------------------------

// "pelorinctl: <message>" on standard error, the message as one line for the terminal;
// Fail answers kExitFailure, UsageError kExitUsage.
void Note(const std::string& message);
int Fail(const std::string& message);
int UsageError(const std::string& message);
// Flushes standard output: output that ends up nowhere (a full disk, a closed pipe) fails the
// command.
int Finish(int status);

// ---- Options of a command --------------------------------------------------------------

struct OptionRule {
    const char* name;  // "--limit"
    bool takesValue;
};

struct ParsedArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options with a value, by name
    std::set<std::string> flags;                // options without a value that were given

    bool Has(const std::string& name) const {
        return flags.count(name) != 0 || values.count(name) != 0;
    }
    std::string Value(const std::string& name) const {
        const auto it = values.find(name);
        return it != values.end() ? it->second : std::string();
    }
};

// Splits `args` into options of `rules` ("--name VALUE", "--name=VALUE", "--flag") and
// positional arguments, in any order; "--" ends the options. False with `*error` set for an
// unknown option, a missing value, a value given to a flag, or a repeated option.
bool ParseArguments(const Arguments& args, const std::vector<OptionRule>& rules,
                    ParsedArguments* out, std::string* error);

// A whole decimal number in [low, high]; false for anything else.
bool ParseNumber(std::string_view text, int64_t low, int64_t high, int64_t* value);

// ---- Text ------------------------------------------------------------------------------

std::string Utf8(std::u16string_view text);
// Strict UTF-8 to UTF-16: false for invalid input (nothing is replaced).
bool DecodeUtf8(std::string_view text, std::u16string* out);
// 8-bit text of an article in `codePage` as UTF-8.
std::string ArticleTextToUtf8(std::string_view text, uint32_t codePage);
// A field of tab-separated output: tabs, carriage returns and line feeds become spaces, other
// controls escapes as ForTerminal shows them.
std::string TsvField(std::string text);
// "YYYY-MM-DDTHH:MM:SSZ" of a UTC date-time record.
std::string IsoUtc(const message::DateTime& time);

// ---- Files -----------------------------------------------------------------------------

// Writes `data` as the file `path`: a new temporary beside it, renamed over it. The temporary
// is created exclusively under a fresh name and never through a symbolic link, so nothing
// already in the folder (a file or a link pointing elsewhere) is followed or overwritten; it
// gets the mode that a new file gets (0666 less the umask). False with `*error` set.
bool WriteFileWhole(const std::string& path, const std::string& data, std::string* error);

// ---- Groups ----------------------------------------------------------------------------

// The group a command argument names: a base name, or a group name whose base name exists.
// False with `*error` set when there is no such group.
bool ResolveGroup(const std::string& argument, std::u16string* baseName, std::string* error);
using groupdb::ReadGroupHeader;
// Opens a group for a command; refuses a busy group (another program has it open), a missing
// or damaged one, and says why in `*error`.
bool OpenGroup(std::u16string_view baseName, groupdb::GroupDatabase* db, std::string* error);
// "nntp" (signature 0), "rss" (51), else the number.
std::string TransportName(int32_t signature);

// ---- Preparing the database ------------------------------------------------------------

// The start-up steps of every program of the device: removes the busy markers of programs
// that ended without closing (those of running programs, a reader included, stay), reporting
// them on standard error.
void ClearStaleMarkers();

// Runs autorestore over the database folder: on a terminal the question is asked there, without
// one every group with a backup is restored. Reports on standard error. False when a restore
// failed.
bool RunAutorestore();

// ---- Transports ------------------------------------------------------------------------

// The host folder of the plug-ins: --transports DIR, else the program's own folder.
void SetTransportFolder(std::string folder);
const std::string& TransportFolder();
// Loads every plug-in of the folder once; the selection is LastSelectedTransport.
void LoadTransports(transport::TransportTable* table);
// The entry with that signature, or null.
const transport::TransportEntry* FindTransport(const transport::TransportTable& table,
                                               int32_t signature);
synchronization::SelectedTransport Selected(const transport::TransportEntry& entry);

}  // namespace companion
