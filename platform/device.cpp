#include "platform/device.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/durable_file.h"

namespace platform {
namespace {

constexpr char kDeviceEnvVar[] = "PELORIN_DEVICE";
constexpr char kDefaultDeviceSubdir[] = "/pelorin/device";
// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kNanosecondsPerTick = 100;

std::mutex gRootMutex;
std::string gRootOverride;  // from SetDeviceRoot
std::string gRootResolved;  // cached result of DeviceRoot(), empty until first use
std::string gRootFromEnv;   // the value of the device variable gRootResolved was made from
std::atomic<uint64_t> gRootGeneration{0};

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string MakeAbsolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

std::string DefaultRoot() {
    const char* env = std::getenv(kDeviceEnvVar);
    if (env != nullptr && env[0] != '\0')
        return env;
    // XDG_DATA_HOME counts only when absolute, as the base directory rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + kDefaultDeviceSubdir;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share" + kDefaultDeviceSubdir;
    }
    return std::string("/tmp/pelorin-") + std::to_string(getuid()) + "/device";
}

bool MakeFolders(const std::string& hostPath, size_t keepPrefix) {
    // Creates every component after the first `keepPrefix` characters, owner-only: the device
    // root holds the settings, the device key and the user's messages.
    for (size_t pos = keepPrefix; pos <= hostPath.size(); ++pos) {
        if (pos != hostPath.size() && hostPath[pos] != '/')
            continue;
        if (pos == 0)
            continue;
        const std::string prefix = hostPath.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Splits a device path into its components, resolving "." and ".." without ever leaving the
// root. Both separators count; a NUL ends the path.
std::vector<std::u16string> SplitDevicePath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::u16string current;
    auto flush = [&]() {
        if (current.empty() || current == u".") {
        } else if (current == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
    };
    for (char16_t c : path) {
        if (c == u'\0')
            break;
        if (c == u'\\' || c == u'/') {
            flush();
        } else {
            current.push_back(c);
        }
    }
    flush();
    return parts;
}

// The entries of one folder by their case-folded names (the stable spelling of each), kept
// while the folder's change time says nothing was added, removed or renamed. A listing made
// less than kListingSlackNs after the folder's last change is not kept: the file system's
// time stamps are coarser than the changes they record, so a change in the same tick would
// go unseen.
struct FolderListing {
    int64_t changedNs = 0;
    std::unordered_map<std::u16string, std::string> byFolded;
};
constexpr int64_t kListingSlackNs = 1000000000LL;  // one second
constexpr size_t kMaxCachedFolders = 64;
std::mutex gListingMutex;
std::unordered_map<std::string, FolderListing> gListings;

int64_t ChangedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool ListFolder(const std::string& folder, FolderListing* listing) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    listing->byFolded.clear();
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        std::string& best = listing->byFolded[FoldCase(Utf8ToUtf16(name))];
        // Several spellings may exist on a case-sensitive host: take a stable one.
        if (best.empty() || std::strcmp(name, best.c_str()) < 0)
            best = name;
    }
    closedir(dir);
    return true;
}

// The name of the entry of `folder` that equals `wanted` ignoring case, or empty.
std::string FindEntryIgnoringCase(const std::string& folder, const std::u16string& wanted) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return {};
    const int64_t changed = ChangedNs(st);
    const std::u16string folded = FoldCase(wanted);
    std::lock_guard<std::mutex> hold(gListingMutex);
    auto cached = gListings.find(folder);
    if (cached != gListings.end() && cached->second.changedNs == changed) {
        auto it = cached->second.byFolded.find(folded);
        return it == cached->second.byFolded.end() ? std::string() : it->second;
    }
    FolderListing listing;
    const int64_t listed = NowNs();
    if (!ListFolder(folder, &listing))
        return {};
    auto it = listing.byFolded.find(folded);
    std::string found = it == listing.byFolded.end() ? std::string() : it->second;
    if (listed - changed > kListingSlackNs) {
        if (gListings.size() >= kMaxCachedFolders)
            gListings.clear();
        listing.changedNs = changed;
        gListings[folder] = std::move(listing);
    } else if (cached != gListings.end()) {
        gListings.erase(cached);
    }
    return found;
}

std::string ResolveComponents(const std::vector<std::u16string>& parts) {
    const std::string root = DeviceRoot();
    std::vector<std::string> names;
    names.reserve(parts.size());
    for (const auto& part : parts)
        names.push_back(Utf16ToUtf8(part));

    std::string exact = root;
    for (const auto& name : names)
        exact = JoinHost(exact, name);
    struct stat st;
    if (parts.empty() || lstat(exact.c_str(), &st) == 0)
        return exact;

    std::string path = root;
    bool parentExists = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string candidate = JoinHost(path, names[i]);
        if (parentExists && lstat(candidate.c_str(), &st) != 0) {
            const std::string match = FindEntryIgnoringCase(path, parts[i]);
            if (!match.empty()) {
                candidate = JoinHost(path, match);
            } else {
                parentExists = false;  // nothing below a missing component exists either
            }
        }
        path = std::move(candidate);
    }
    return path;
}

std::string Parent(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return hostPath.substr(0, slash);
}

std::string LastComponent(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Copies the regular file `from` into a new temporary file in the folder of `to`, keeping the
// permission bits and the last-write time. Answers the temporary's path, or empty on failure
// (nothing is left behind then).
std::string CopyToTemporary(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {};
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return {};
    }
    std::string temp = JoinHost(Parent(to), "." + LastComponent(to) + ".copy-XXXXXX");
    const int out = mkostemp(&temp[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return {};
    }
    bool ok = durable::CopyContents(in, out);
    if (ok)
        ok = fchmod(out, st.st_mode & 07777) == 0 || errno == EPERM;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok)
        ok = futimens(out, times) == 0;
    if (ok)
        ok = fsync(out) == 0;
    if (close(out) != 0)
        ok = false;
    close(in);
    if (!ok) {
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

// rename() that never replaces an existing target: false (errno EEXIST) when it exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without RENAME_NOREPLACE: check first (a small race, as on the handheld).
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool IsRootPath(const std::string& hostPath) {
    return StripTrailingSlashes(hostPath) == StripTrailingSlashes(DeviceRoot());
}

int CompareNames(const std::u16string& a, const std::u16string& b) {
    const std::u16string fa = FoldCase(a);
    const std::u16string fb = FoldCase(b);
    if (fa != fb)
        return fa < fb ? -1 : 1;
    if (a != b)
        return a < b ? -1 : 1;
    return 0;
}

}  // namespace

void SetDeviceRoot(const std::string& hostDir) {
    std::lock_guard<std::mutex> lock(gRootMutex);
    gRootOverride = hostDir;
    gRootResolved.clear();
    ++gRootGeneration;
}

namespace {

// Without SetDeviceRoot the root follows the device variable: a process that changes it (a test
// that gives each case a device of its own) gets the new root, and holders of state of the old
// one see a new generation. Called with gRootMutex held.
void FollowDeviceVariable() {
    if (!gRootOverride.empty() || gRootResolved.empty())
        return;
    const char* env = std::getenv(kDeviceEnvVar);
    if ((env != nullptr ? env : "") != gRootFromEnv) {
        gRootResolved.clear();
        ++gRootGeneration;
    }
}

}  // namespace

uint64_t DeviceRootGeneration() {
    std::lock_guard<std::mutex> lock(gRootMutex);
    FollowDeviceVariable();
    return gRootGeneration.load();
}

std::string DeviceRoot() {
    std::lock_guard<std::mutex> lock(gRootMutex);
    FollowDeviceVariable();
    if (gRootResolved.empty()) {
        const char* env = std::getenv(kDeviceEnvVar);
        gRootFromEnv = env != nullptr ? env : "";
        std::string root = gRootOverride.empty() ? DefaultRoot() : gRootOverride;
        root = StripTrailingSlashes(MakeAbsolute(root));
        MakeFolders(root, 0);
        gRootResolved = root;
    }
    return gRootResolved;
}

std::string HostPath(std::u16string_view devicePath) {
    return ResolveComponents(SplitDevicePath(devicePath));
}

std::string HostPath(std::string_view devicePathUtf8) {
    return HostPath(std::u16string_view(Utf8ToUtf16(devicePathUtf8)));
}

char16_t FoldCase(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    auto plus = [](char16_t v, int d) { return static_cast<char16_t>(v + d); };
    // Latin-1 and Latin Extended-A.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return plus(c, 32);
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return (c % 2 == 0) ? plus(c, 1) : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c % 2 == 1) ? plus(c, 1) : c;
    }
    if (c == 0x178)
        return 0xFF;
    // Greek.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return plus(c, 32);
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return plus(c, 37);
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return plus(c, 63);
    // Cyrillic.
    if (c >= 0x410 && c <= 0x42F)
        return plus(c, 32);
    if (c >= 0x400 && c <= 0x40F)
        return plus(c, 80);
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return (c % 2 == 0) ? plus(c, 1) : c;
    }
    if (c >= 0x4C1 && c <= 0x4CE)
        return (c % 2 == 1) ? plus(c, 1) : c;
    if (c == 0x4C0)
        return 0x4CF;
    return c;
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        c = FoldCase(c);
    return out;
}

bool CreateFolder(std::u16string_view devicePath) {
    const std::string host = HostPath(devicePath);
    return MakeFolders(host, DeviceRoot().size());
}

bool RemoveFolder(std::u16string_view devicePath) {
    const std::string host = HostPath(devicePath);
    if (IsRootPath(host))
        return false;
    return rmdir(host.c_str()) == 0;
}

bool DeleteFile(std::u16string_view devicePath) {
    const std::string host = HostPath(devicePath);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return unlink(host.c_str()) == 0;
}

bool CopyFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath,
              bool failIfExists) {
    const std::string from = HostPath(fromDevicePath);
    const std::string to = HostPath(toDevicePath);
    struct stat src;
    struct stat dst;
    if (stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    if (stat(to.c_str(), &dst) == 0) {
        if (failIfExists || !S_ISREG(dst.st_mode))
            return false;
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return false;  // onto itself
    }
    // The copy is made beside the target and put in place in one step, so an existing target
    // is never left half-written.
    const std::string temp = CopyToTemporary(from, to);
    if (temp.empty())
        return false;
    const bool ok =
        failIfExists ? RenameNoReplace(temp, to) : rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool MoveFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath) {
    const std::string from = HostPath(fromDevicePath);
    std::string to = HostPath(toDevicePath);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0 || IsRootPath(from) || IsRootPath(to))
        return false;
    if (from == to) {
        // The same entry in another letter case: a rename of the spelling only.
        const std::vector<std::u16string> parts = SplitDevicePath(toDevicePath);
        if (parts.empty())
            return false;
        to = JoinHost(Parent(from), Utf16ToUtf8(parts.back()));
        if (to == from)
            return true;
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (RenameNoReplace(from, to))
        return true;
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return false;
    // Onto another file system (a storage card): copy, then delete the original.
    const std::string temp = CopyToTemporary(from, to);
    if (temp.empty())
        return false;
    if (!RenameNoReplace(temp, to)) {
        unlink(temp.c_str());
        return false;
    }
    if (unlink(from.c_str()) != 0) {
        unlink(to.c_str());  // keep exactly one copy: the original
        return false;
    }
    return true;
}

bool FileExists(std::u16string_view devicePath) {
    struct stat st;
    return stat(HostPath(devicePath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::u16string_view devicePath) {
    struct stat st;
    return stat(HostPath(devicePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    const int64_t since1601 = seconds + kFileTimeEpochOffsetSeconds;
    if (since1601 < 0)
        return 0;
    return static_cast<FileTime>(since1601) * kTicksPerSecond +
           static_cast<FileTime>(nanoseconds / kNanosecondsPerTick);
}

bool LastWriteTime(std::u16string_view devicePath, FileTime* out) {
    struct stat st;
    if (stat(HostPath(devicePath).c_str(), &st) != 0)
        return false;
    *out = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    const std::u16string p = FoldCase(pattern);
    const std::u16string n = FoldCase(name);
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, u".*") == 0 &&
        n.find(u'.') == std::u16string::npos) {
        return MatchWildcard(std::u16string_view(p).substr(0, p.size() - 2), n);
    }
    // Greedy match with one back-tracking point: linear in practice, O(n*m) at worst.
    size_t pi = 0;
    size_t ni = 0;
    size_t starP = std::u16string::npos;
    size_t starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::u16string::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

std::vector<FoundFile> FindFiles(std::u16string_view devicePattern) {
    std::vector<FoundFile> found;
    size_t cut = devicePattern.find_last_of(u"\\/");
    const std::u16string_view folder =
        cut == std::u16string_view::npos ? std::u16string_view() : devicePattern.substr(0, cut);
    std::u16string_view pattern =
        cut == std::u16string_view::npos ? devicePattern : devicePattern.substr(cut + 1);
    pattern = pattern.substr(0, std::min(pattern.find(u'\0'), pattern.size()));
    if (pattern.empty())
        return found;

    const std::string hostFolder = HostPath(folder);
    DIR* dir = opendir(hostFolder.c_str());
    if (dir == nullptr)
        return found;
    while (dirent* entry = readdir(dir)) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        std::u16string name = Utf8ToUtf16(raw);
        if (!MatchWildcard(pattern, name))
            continue;
        const std::string full = JoinHost(hostFolder, raw);
        struct stat st;
        if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
            continue;
        FoundFile file;
        file.name = std::move(name);
        file.isFolder = S_ISDIR(st.st_mode);
        file.size = file.isFolder ? 0 : static_cast<uint64_t>(st.st_size);
        file.lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        found.push_back(std::move(file));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
        return CompareNames(a.name, b.name) < 0;
    });
    return found;
}

std::vector<std::u16string> StorageCards() {
    std::vector<std::u16string> cards;
    const std::string root = DeviceRoot();
    struct stat rootStat;
    if (stat(root.c_str(), &rootStat) != 0)
        return cards;
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr)
        return cards;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;  // ".", "..", and hidden host folders
        const std::string full = JoinHost(root, entry->d_name);
        struct stat st;
        if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        struct stat marker;
        const bool mounted = st.st_dev != rootStat.st_dev;
        if (mounted || stat(JoinHost(full, kStorageCardMarker).c_str(), &marker) == 0) {
            cards.push_back(Utf8ToUtf16(entry->d_name));
        }
    }
    closedir(dir);
    std::sort(cards.begin(), cards.end(), [](const std::u16string& a, const std::u16string& b) {
        return CompareNames(a, b) < 0;
    });
    return cards;
}

}  // namespace platform
