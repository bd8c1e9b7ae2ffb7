#include "shared/settings/busy_markers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/file_lock.h"
#include "shared/settings/settings_store.h"

namespace settings {
namespace {

constexpr char kOwnerFolder[] = "/.owners";
constexpr char kOwnerPrefix[] = "owner-";
constexpr char kPendingPrefix[] = "pending-";
// Owner numbers stay clear of the small values older builds wrote (1).
constexpr uint32_t kLowestOwner = 0x10000;
constexpr int kCreateAttempts = 16;
constexpr int kAcquireAttempts = 3;

std::string OwnerFolder(const std::string& root) {
    return root + kOwnerFolder;
}

std::string OwnerPath(const std::string& root, uint32_t owner) {
    return OwnerFolder(root) + "/" + kOwnerPrefix + std::to_string(owner);
}

// Whether the process numbered `owner` still runs: its owner file exists and is locked.
bool OwnerAlive(const std::string& root, uint32_t owner) {
    if (owner < kLowestOwner)
        return false;
    const int fd = open(OwnerPath(root, owner).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = platform::FileLockedElsewhere(fd);
    close(fd);
    return locked;
}

// This process's owner file in one device root, kept while it holds markers there.
struct Token {
    uint32_t owner = 0;
    int fd = -1;
    int names = 0;  // markers held under this token
};

struct Holds {
    std::mutex mutex;
    std::map<std::string, Token> tokens;  // by device root
    struct Hold {
        int count = 0;
        bool marked = false;  // the marker was written (else no exclusion was possible)
    };
    std::map<std::string, Hold> counts;  // by device root + NUL + folded marker name
    // Markers this copy released but could not delete (the settings store could not be
    // written, as on a full device): deleted at the next marker call that can.
    struct Pending {
        std::string root;
        std::u16string name;
        uint32_t owner;
    };
    std::vector<Pending> pending;

    // A plug-in carries its own copy of this code: when it is unloaded, its owner files go, so
    // markers it still held become stale instead of staying alive with the process. Holders
    // destroyed later (at exit) find the holds gone and do nothing.
    ~Holds() {
        for (const auto& [root, token] : tokens) {
            unlink(OwnerPath(root, token.owner).c_str());
            close(token.fd);
        }
        gHoldsGone = true;
    }
    static inline std::atomic<bool> gHoldsGone{false};
};

Holds& TheHolds() {
    static Holds holds;
    return holds;
}

std::string HoldKey(const std::string& root, std::u16string_view name) {
    return root + '\0' + platform::Utf16ToUtf8(platform::FoldCase(name));
}

// Creates and locks an owner file under a pending name first, so that a file with an owner
// name is always locked while its process lives.
Token* EnsureToken(Holds& holds, const std::string& root) {
    auto found = holds.tokens.find(root);
    if (found != holds.tokens.end())
        return &found->second;
    const std::string folder = OwnerFolder(root);
    mkdir(folder.c_str(), 0700);
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<uint32_t> pick(kLowestOwner, UINT32_MAX);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const uint32_t owner = pick(random);
        const std::string pending = folder + "/" + kPendingPrefix + std::to_string(owner);
        const int fd = open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool ok =
            platform::TryLockFile(fd) && link(pending.c_str(), OwnerPath(root, owner).c_str()) == 0;
        unlink(pending.c_str());
        if (!ok) {
            close(fd);
            continue;
        }
        Token& token = holds.tokens[root];
        token.owner = owner;
        token.fd = fd;
        return &token;
    }
    return nullptr;
}

void DropTokenIfUnused(Holds& holds, const std::string& root) {
    auto found = holds.tokens.find(root);
    if (found == holds.tokens.end() || found->second.names > 0)
        return;
    unlink(OwnerPath(root, found->second.owner).c_str());
    close(found->second.fd);
    holds.tokens.erase(found);
}

// Deletes what an earlier release could not, where the store lets it now.
void RetryPendingDeletes(Holds& holds) {
    if (holds.pending.empty())
        return;
    SettingsStore store;
    std::vector<Holds::Pending> still;
    for (Holds::Pending& p : holds.pending) {
        if (p.root != platform::DeviceRoot() || !store.DeleteIntIfEqual(p.name, p.owner)) {
            if (p.root != platform::DeviceRoot() ||
                (store.Exists(p.name) && static_cast<uint32_t>(store.ReadInt(p.name)) == p.owner))
                still.push_back(std::move(p));
        }
    }
    holds.pending = std::move(still);
}

// The owner number a marker names; 0 when absent or not a DWORD.
uint32_t MarkerOwner(const SettingsStore& store, std::u16string_view name) {
    return static_cast<uint32_t>(store.ReadInt(name));
}

// Who holds a marker that names `owner`.
MarkerHolder HolderOf(const std::string& root, uint32_t owner) {
    if (!Holds::gHoldsGone) {
        Holds& holds = TheHolds();
        std::lock_guard<std::mutex> hold(holds.mutex);
        auto token = holds.tokens.find(root);
        if (token != holds.tokens.end() && token->second.owner == owner)
            return MarkerHolder::kThisProcess;
    }
    return OwnerAlive(root, owner) ? MarkerHolder::kOtherProcess : MarkerHolder::kNone;
}

}  // namespace

bool IsMarkerName(std::u16string_view name) {
    const std::u16string folded = platform::FoldCase(name);
    const std::u16string prefix = platform::FoldCase(kBusyMarkerPrefix);
    return folded.compare(0, prefix.size(), prefix) == 0 ||
           folded == platform::FoldCase(kOutboxBusy.name);
}

MarkerHolder MarkerHeldBy(std::u16string_view name) {
    SettingsStore store;
    if (!store.Exists(name))
        return MarkerHolder::kNone;
    return HolderOf(platform::DeviceRoot(), MarkerOwner(store, name));
}

bool AcquireMarker(std::u16string_view name, MarkerClaim claim) {
    if (Holds::gHoldsGone)
        return false;
    Holds& holds = TheHolds();
    std::lock_guard<std::mutex> hold(holds.mutex);
    RetryPendingDeletes(holds);
    const std::string root = platform::DeviceRoot();
    const std::string key = HoldKey(root, name);
    auto count = holds.counts.find(key);
    if (count != holds.counts.end()) {
        if (claim == MarkerClaim::kExclusive)
            return false;
        ++count->second.count;
        return true;
    }
    SettingsStore store;
    Token* token = store.IsOpen() ? EnsureToken(holds, root) : nullptr;
    if (token == nullptr) {
        // An unusable settings store or device folder: no marker can be written, and refusing
        // would stop every open. The hold is kept in this process only, as before markers
        // were shared.
        holds.counts[key] = Holds::Hold{1, false};
        return true;
    }
    bool taken = false;
    for (int attempt = 0; attempt < kAcquireAttempts && !taken; ++attempt) {
        if (store.AddIntIfAbsent(name, token->owner)) {
            taken = true;
            break;
        }
        if (!store.Exists(name))
            continue;  // released meanwhile
        const uint32_t owner = MarkerOwner(store, name);
        if (owner == token->owner) {
            // Left by a release of this very copy that could not delete it: still ours.
            taken = true;
            break;
        }
        if (OwnerAlive(root, owner))
            break;
        // Stale: left by a process that ended without closing. Only that exact value goes.
        if (owner == 0)
            store.Delete(name);
        else
            store.DeleteIntIfEqual(name, owner);
    }
    if (!taken) {
        DropTokenIfUnused(holds, root);
        return false;
    }
    holds.counts[key] = Holds::Hold{1, true};
    ++token->names;
    return true;
}

void ReleaseMarker(std::u16string_view name) {
    if (Holds::gHoldsGone)
        return;
    Holds& holds = TheHolds();
    std::lock_guard<std::mutex> hold(holds.mutex);
    RetryPendingDeletes(holds);
    const std::string root = platform::DeviceRoot();
    auto count = holds.counts.find(HoldKey(root, name));
    if (count == holds.counts.end())
        return;
    if (--count->second.count > 0)
        return;
    const bool marked = count->second.marked;
    holds.counts.erase(count);
    auto token = holds.tokens.find(root);
    if (!marked || token == holds.tokens.end())
        return;
    SettingsStore store;
    const uint32_t owner = token->second.owner;
    if (!store.DeleteIntIfEqual(name, owner) && store.Exists(name) &&
        MarkerOwner(store, name) == owner)
        holds.pending.push_back({root, std::u16string(name), owner});
    --token->second.names;
    DropTokenIfUnused(holds, root);
}

std::vector<std::u16string> RemoveStaleMarkers() {
    SettingsStore store;
    std::vector<std::u16string> markers;
    std::u16string name;
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i) {
        if (IsMarkerName(name))
            markers.push_back(name);
    }
    const std::string root = platform::DeviceRoot();
    std::vector<std::u16string> removed;
    for (const std::u16string& marker : markers) {
        if (!store.Exists(marker))
            continue;
        // The owner is read once: the value found stale is the only one deleted, so a marker
        // taken over meanwhile by a running program stays.
        const uint32_t owner = MarkerOwner(store, marker);
        if (HolderOf(root, owner) != MarkerHolder::kNone)
            continue;
        const bool gone = owner == 0 ? store.Delete(marker) : store.DeleteIntIfEqual(marker, owner);
        if (gone)
            removed.push_back(marker);
    }
    // Owner files of processes that ended.
    const std::string folder = OwnerFolder(root);
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> files;
        while (const dirent* entry = readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.rfind(kOwnerPrefix, 0) == 0 || file.rfind(kPendingPrefix, 0) == 0)
                files.push_back(folder + "/" + file);
        }
        closedir(dir);
        for (const std::string& path : files) {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Held while the file goes, so an owner that locks it meanwhile fails and tries
            // another name.
            if (platform::TryLockFile(fd))
                unlink(path.c_str());
            close(fd);
        }
    }
    return removed;
}

}  // namespace settings
