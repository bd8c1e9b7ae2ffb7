/*
 * Keeps each server's list of group names in a text file of its own, one UTF-8 name per line, and
 * reads it back through a filter. A download collects the names from the transport in memory,
 * sorts them and replaces the file in one rename, so a failure or an abort before that leaves the
 * previous list in place. Reading does not sort again: it relies on the order in which the names
 * were stored. Both directions derive the file name from the host part of the server key, so they
 * must go on building the same path.
 */
#include "plugins/usenet/group_list_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/server_key.h"
#include "shared/settings/database_folder.h"

namespace usenet {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char16_t kSuffix[] = u".txt";
constexpr size_t kSuffixLength = 4;
// Temporary lists start with '.', which GroupListFileName never gives.
constexpr char kTemporaryPattern[] = "/.grouplist-XXXXXX";
constexpr size_t kWriteChunk = 64 * 1024;

// '%' and '~' are not kept as they are, because GroupListFileName uses them to mark an escaped
// byte and a shortened name.
bool KeptInFileName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// 64-bit FNV-1a. The result becomes part of file names on disk, so with a different hash the lists
// already stored for long host names would no longer be found.
uint64_t Fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Expects "%d" in the text constant; without it the replace below would throw.
std::u16string CountText(size_t count) {
    std::u16string text = kReadingGroupListCount;
    const size_t at = text.find(u"%d");
    const std::string digits = std::to_string(count);
    text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    return text;
}

// Besides ASCII white space this covers the no-break space (0xA0) and the ideographic space
// (0x3000).
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
           c == 0xA0 || c == 0x3000;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// `pattern` is folded already. '*' any run of code units, '?' one character (a surrogate pair
// counts as one).
bool MatchFolded(std::u16string_view pattern, std::u16string_view name) {
    // Greedy match that remembers only the latest '*', so no recursion is needed. For "*ab"
    // against "aab", the star first takes nothing, 'a' matches and 'b' fails on the second 'a';
    // the star then takes one unit and "ab" matches the rest.
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u16string_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += (IsHighSurrogate(name[n]) && n + 1 < name.size() && IsLowSurrogate(name[n + 1]))
                     ? 2
                     : 1;
        } else if (p < pattern.size() && pattern[p] == platform::FoldCase(name[n])) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            // Let the last star swallow one more unit and try the rest of the pattern again from
            // there.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which match nothing as well, may remain in the pattern.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// `needle` must be folded already and not empty, since its first unit is read unchecked;
// GroupFilter turns empty text into kAll. The size check also keeps the subtraction below from
// wrapping around.
bool ContainsFolded(std::u16string_view needle, std::u16string_view name) {
    if (needle.size() > name.size())
        return false;
    const size_t last = name.size() - needle.size();
    const char16_t first = needle[0];
    for (size_t i = 0; i <= last; ++i) {
        if (platform::FoldCase(name[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && platform::FoldCase(name[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

// Writes the sorted names to a new temporary file in `folderHost` and renames it over
// `targetHost`. False with `error` set when a write fails or the user aborts; the temporary
// file is gone then and the target untouched.
bool StoreNames(const std::vector<std::u16string>& names, const std::string& folderHost,
                const std::string& targetHost, GroupListProgress& progress, std::u16string* error) {
    std::string temporary = folderHost + kTemporaryPattern;
    // mkostemp writes the real name over the X's in `temporary`, which the rename and the removal
    // use later. The file lies in the target's folder, so the rename stays within one file system.
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    const std::u16string writeError = kErrorWritingGroupList + platform::Utf8ToUtf16(targetHost);
    if (fd < 0) {
        *error = writeError;
        return false;
    }
    bool written = true;
    bool aborted = false;
    std::string chunk;
    chunk.reserve(kWriteChunk + 1024);
    int position = 0;
    for (const std::u16string& name : names) {
        chunk += platform::Utf16ToUtf8(name);
        chunk += '\n';
        if (chunk.size() >= kWriteChunk) {
            written = platform::durable::WriteAll(fd, chunk.data(), chunk.size());
            chunk.clear();
            if (!written)
                break;
        }
        progress.SetPosition(++position);
        // Checked after each name; once the loop is over an abort is no longer noticed and the
        // list is stored.
        if (progress.AbortRequested()) {
            aborted = true;
            break;
        }
    }
    if (written && !aborted && !chunk.empty())
        written = platform::durable::WriteAll(fd, chunk.data(), chunk.size());
    // The data is flushed before the rename, so that after a crash the target's name does not
    // stand for a file whose contents never reached the disk.
    if (written && !aborted)
        written = fsync(fd) == 0;
    // close() comes first in the expression so that the descriptor is released even when an
    // earlier write failed.
    written = close(fd) == 0 && written;
    if (!aborted && written && platform::durable::Rename(temporary, targetHost)) {
        platform::durable::SyncFolderOf(targetHost);
        return true;
    }
    // Reached after an abort, a failed write or a failed rename.
    platform::durable::Remove(temporary);
    *error = aborted ? std::u16string(kGroupListAborted) : writeError;
    return false;
}

}  // namespace

// Maps a host to a file name that is distinct for each folded host, apart from hash collisions
// between long names. Bytes outside the kept set become '%' and two hex digits: "1/2" gives
// "1%2F2.txt". A leading dot is escaped too, which keeps these names apart from the temporary
// files.
std::u16string GroupListFileName(std::u16string_view host) {
    // Host names ignore case: the same host in any spelling finds the same list.
    const std::string bytes = platform::Utf16ToUtf8(platform::FoldCase(host));
    std::string stem;
    stem.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (KeptInFileName(c) && !(i == 0 && c == '.')) {
            stem += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            stem += '%';
            stem += kHex[byte >> 4];
            stem += kHex[byte & 15];
        }
    }
    // An empty host still needs a name, and a lone '%' cannot come from an escape, which always
    // has two digits after it.
    if (stem.empty())
        stem = "%";
    const size_t maxStem = kMaxGroupListFileName - kSuffixLength;
    if (stem.size() > maxStem) {
        // '~' and 16 hex digits of the whole name: '~' is escaped everywhere else, so a cut
        // name never equals the name of another host.
        const uint64_t hash = Fnv1a(stem);
        // 17 is the '~' plus 16 hash digits. The cut must not split an escape: if it falls right
        // after '%' one character more is dropped, if it falls after '%' and one digit, two more.
        size_t cut = maxStem - 17;
        if (stem[cut - 1] == '%')
            cut -= 1;
        else if (stem[cut - 2] == '%')
            cut -= 2;
        stem.resize(cut);
        stem += '~';
        for (int shift = 60; shift >= 0; shift -= 4)
            stem += kLowerHex[(hash >> shift) & 15];
    }
    // The stem holds only ASCII here, so widening each char is a correct conversion.
    std::u16string name(stem.begin(), stem.end());
    name += kSuffix;
    return name;
}

std::u16string GroupListPath(std::u16string_view serverKey) {
    return settings::DatabaseFolder() + u"\\" + GroupListFileName(ParseServerKey(serverKey).host);
}

// Only the first kGroupSortKeyLength code units count. Names that agree in them compare as equal,
// and the stable sort leaves those in the order they came in.
void SortGroupNames(std::vector<std::u16string>* names) {
    std::stable_sort(names->begin(), names->end(),
                     [](const std::u16string& a, const std::u16string& b) {
                         // char16_t is unsigned: code units compare as unsigned numbers.
                         return std::u16string_view(a).substr(0, kGroupSortKeyLength) <
                                std::u16string_view(b).substr(0, kGroupSortKeyLength);
                     });
}

// `result.names` is filled only when the list was also stored; after any failure `ok` stays unset
// and `error` tells why. Progress runs in two phases, reading and then storing, each with its own
// range.
GroupListResult DownloadGroupList(NntpTransport& transport, std::u16string_view serverKey,
                                  GroupListProgress& progress) {
    GroupListResult result;
    const std::u16string folder = settings::DatabaseFolder();
    const std::u16string path = folder + u"\\" + GroupListFileName(ParseServerKey(serverKey).host);
    if (!transport.QueryGroups()) {
        result.error = transport.error();
        return result;
    }
    progress.SetStatus(kReadingGroupList);
    progress.SetRange(0, kReadingProgressRange);
    progress.SetPosition(0);

    std::vector<std::u16string> names;
    int position = 0;
    for (;;) {
        const char16_t* name = transport.FetchGroups();
        // Null means either the end of the list or a failure; only the transport's error text
        // tells them apart.
        if (name == nullptr) {
            if (transport.error().empty())
                break;
            // An abort may have interrupted the read from the other thread.
            result.error =
                progress.AbortRequested() ? std::u16string(kGroupListAborted) : transport.error();
            return result;
        }
        names.emplace_back(name);
        // The number of groups is not known while reading, so the bar starts again at 0 each time
        // it has reached the end of its range.
        position = position == kReadingProgressRange ? 0 : position + 1;
        progress.SetPosition(position);
        if (names.size() % kGroupCountStatusEvery == 0)
            progress.SetStatus(CountText(names.size()));
        if (progress.AbortRequested()) {
            result.error = kGroupListAborted;
            return result;
        }
    }

    // From here on the count is known, so the bar covers the names exactly while StoreNames writes
    // them.
    SortGroupNames(&names);
    progress.SetStatus(kSortingGroupList);
    progress.SetRange(0, static_cast<int>(names.size()));
    progress.SetPosition(0);
    platform::CreateFolder(folder);
    if (!StoreNames(names, platform::HostPath(folder), platform::HostPath(path), progress,
                    &result.error))
        return result;
    result.ok = true;
    result.names = std::move(names);
    return result;
}

// Chooses the kind of match once and folds the text once, so that Passes only has to fold the
// names. Text that is blank or all stars passes everything. "linux" is looked for anywhere in a
// name, while "linux*" has to match the whole name and so rejects "comp.linux".
GroupFilter::GroupFilter(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty() || text.find_first_not_of(u'*') == std::u16string_view::npos) {
        kind_ = Kind::kAll;
        return;
    }
    folded_ = platform::FoldCase(text);
    kind_ =
        folded_.find_first_of(u"*?") != std::u16string::npos ? Kind::kPattern : Kind::kSubstring;
}

bool GroupFilter::Passes(std::u16string_view name) const {
    switch (kind_) {
        case Kind::kAll:
            return true;
        case Kind::kPattern:
            return MatchFolded(folded_, name);
        case Kind::kSubstring:
            return ContainsFolded(folded_, name);
    }
    return false;
}

// A file that does not exist gives an empty list and no error, as for a server whose list was
// never downloaded. `error` may be null and is not cleared on success, so the caller has to pass
// it in empty.
std::vector<std::u16string> ReadGroupListFile(std::u16string_view devicePath,
                                              const GroupFilter& filter, std::u16string* error) {
    std::vector<std::u16string> names;
    const std::string host = platform::HostPath(devicePath);
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && error != nullptr)
            *error = kErrorReadingGroupList + std::u16string(devicePath);
        return names;
    }
    struct stat info {};
    std::string bytes;
    // Opening a folder for reading succeeds, hence the check for a regular file. The size is
    // limited before it decides how much memory is allocated.
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<uint64_t>(info.st_size) <= kMaxGroupListBytes;
    if (read) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;  // shorter than it was: keep what was there
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
    }
    close(fd);
    if (!read) {
        if (error != nullptr)
            *error = kErrorReadingGroupList + std::u16string(devicePath);
        return names;
    }
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        // Without a final line feed `end` is npos and the substring takes all that is left, so the
        // last line still counts.
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Carriage returns are stripped so that a list with CR LF line ends gives the same names.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        std::u16string name = platform::Utf8ToUtf16(line);
        if (filter.Passes(name))
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::u16string> ReadGroupList(std::u16string_view serverKey, const GroupFilter& filter,
                                          std::u16string* error) {
    return ReadGroupListFile(GroupListPath(serverKey), filter, error);
}

}  // namespace usenet
