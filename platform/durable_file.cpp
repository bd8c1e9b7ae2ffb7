/*
 * Replaces files so that a reader finds either the old or the complete new content. Copy and
 * WriteWhole both fill a sibling ".part" file through WriteSynced, then hand it to Install, which
 * renames it over the target and syncs the folder. The order matters: the data must be on disk
 * before the rename makes it visible, and the rename is durable only once the folder is synced.
 * The descriptor loops below supply the bytes, and the one shared state is the process-wide step
 * hook.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace platform::durable {
namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;
constexpr char kPartSuffix[] = ".part";

std::atomic<StepHook> gHook{nullptr};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be
    // opened as a folder.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// fsync of `path` opened read-only with the extra open flags.
bool SyncOpened(const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Creates `path` anew (owner-only, as every file of the device root), lets `fill` write into
// it, syncs and closes it. On failure the file is removed.
template <typename Fill>
bool WriteSynced(const std::string& path, Fill fill) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = fill(fd);
    if (ok)
        ok = fsync(fd) == 0;
    // A late write error may surface only at close, so a failed close also counts as a failed
    // write.
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        unlink(path.c_str());
    return ok;
}

// Takes over `part`: it is either renamed or deleted. When only the folder sync fails the result
// is false, although `to` already has the new content.
bool Install(const std::string& part, const std::string& to) {
    Step("part written");
    if (rename(part.c_str(), to.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    Step("part renamed");
    const bool synced = SyncFolderOf(to);
    Step("folder synced");
    return synced;
}

}  // namespace

void SetStepHook(StepHook hook) {
    gHook.store(hook);
}

void Step(const char* step) {
    // Loaded once, so the null test and the call see the same pointer even if the hook changes in
    // between.
    if (StepHook hook = gHook.load())
        hook(step);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SyncFile(const std::string& path) {
    return SyncOpened(path, 0);
}

bool SyncFolderOf(const std::string& path) {
    return SyncOpened(FolderOf(path), O_DIRECTORY);
}

bool Remove(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool Rename(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    // A folder can be opened read-only too, so the type is checked here, before any part file is
    // created.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    const std::string part = to + kPartSuffix;
    const bool written = WriteSynced(part, [in](int out) { return CopyContents(in, out); });
    close(in);
    return written && Install(part, to);
}

bool WriteWhole(const std::string& path, std::string_view content) {
    const std::string part = path + kPartSuffix;
    const bool written = WriteSynced(
        part, [content](int out) { return WriteAll(out, content.data(), content.size()); });
    return written && Install(part, path);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a short write only the remainder is sent: 4 of 10 bytes written leaves 6, starting
        // at offset 4.
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyContents(int in, int out) {
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n)))
            return false;
    }
}

bool ReadWhole(const std::string& path, std::string* content, size_t maxBytes) {
    content->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before appending, so `content` never exceeds the limit. With maxBytes 5000, a
        // first read of 4096 leaves room for 904 more; 905 fails. Chunks read before a failure
        // stay in `content`.
        if (n < 0 || content->size() + static_cast<size_t>(n) > maxBytes) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

}  // namespace platform::durable
