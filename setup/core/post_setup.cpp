/*
 * Decides the screen variant, patches it into the installed programs and removes unwanted
 * components. Patching never touches an installed file in place: WriteOne changes a copy and
 * renames it over the original, so a failure leaves the old file whole. Component removal runs in
 * two steps, PlanComponents deciding without side effects and ApplyComponents deleting. Failures
 * are collected per file and handed back, so one bad file does not stop the others. The
 * installation marker is kept in the settings store, not in a file of its own.
 */
#include "setup/core/post_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/hires.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"

namespace setup {
namespace {

std::u16string InProgramFolder(std::u16string_view name) {
    std::u16string path = today::kProgramFolder;
    path += u'\\';
    path += name;
    return path;
}

std::string ErrorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Copies from the current position of `from` to its end. An interrupted read is tried again; false
// leaves a partial copy, which the caller must delete.
bool CopyAll(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the rest is offered again from `done`; an
        // interrupted call adds nothing.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                return false;
            done += w > 0 ? w : 0;
        }
    }
}

// One file: copy, find the byte in the copy, write it, replace the file by rename.
void WriteOne(const std::string& path, ScreenVariant variant, VariantWrite* result) {
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        result->outcome =
            errno == ENOENT ? VariantWrite::Outcome::kAbsent : VariantWrite::Outcome::kFailed;
        result->why = ErrorText("it cannot be read");
        return;
    }
    struct stat info;
    // The outcome starts as kFailed, so the error exits from here on fill in only `why`.
    if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(from);
        result->why = "it is not a file";
        return;
    }
    ScreenVariant current;
    // A file whose value cannot be read does not stop here; it goes on to the copy, where the
    // missing value is reported.
    if (ReadScreenVariant(path, &current) && current == variant) {
        close(from);
        result->outcome = VariantWrite::Outcome::kUnchanged;
        return;
    }
    // The copy lies in the same folder because rename cannot cross file systems. mkostemp replaces
    // the six X with a unique ending.
    std::string copy = path + ".variant-XXXXXX";
    const int to = mkostemp(&copy[0], O_CLOEXEC);
    if (to < 0) {
        close(from);
        result->why = ErrorText("no copy can be written beside it");
        return;
    }
    uint64_t offset = 0;
    const uint8_t byte = static_cast<uint8_t>(variant);
    // mkostemp creates the file with mode 0600, so the original's permission bits have to be set
    // explicitly.
    bool ok = fchmod(to, info.st_mode & 07777) == 0 && CopyAll(from, to);
    close(from);
    if (!ok) {
        result->why = ErrorText("the copy failed");
    } else if (!platform::FindHiResAwareOffset(copy, &offset)) {
        ok = false;
        result->why = "it carries no screen variant value";
    } else if (pwrite(to, &byte, 1, static_cast<off_t>(offset)) != 1 || fsync(to) != 0) {
        ok = false;
        result->why = ErrorText("the copy could not be written");
    }
    // close can report a late write error, so it is checked before the rename; an earlier reason
    // in `why` is not overwritten.
    if (close(to) != 0 && ok) {
        ok = false;
        result->why = ErrorText("the copy could not be written");
    }
    if (ok && rename(copy.c_str(), path.c_str()) != 0) {
        ok = false;
        result->why = ErrorText("the copy could not replace it");
    }
    if (!ok) {
        unlink(copy.c_str());
        return;
    }
    result->outcome = VariantWrite::Outcome::kWritten;
}

bool DeleteIfPresent(const std::u16string& devicePath) {
    const std::string host = platform::HostPath(devicePath);
    // errno is looked at only after unlink has failed, so an old value cannot count as success.
    return unlink(host.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

ScreenVariant DetectScreenVariant(int w, int h) {
    // 320x320 passes both brackets (320 < 321 twice) and is QVGA. 480x640 fails the first one,
    // being neither under 321 wide nor at most 240 high, and is VGA.
    const bool qvga = (w == 320 && h == 240) || (w == 240 && h == 320) ||
                      ((w < 321 || h <= 240) && (w < 241 || h < 321));
    return qvga ? ScreenVariant::kQvga : ScreenVariant::kVga;
}

bool ReadScreenVariant(const std::string& hostFile, ScreenVariant* variant) {
    uint64_t offset = 0;
    if (!platform::FindHiResAwareOffset(hostFile, &offset))
        return false;
    const int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t byte = 0;
    const bool read = pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
    close(fd);
    // Only 0 and 1 are values of the enum; another byte is refused and `*variant` stays as it was.
    if (!read || byte > 1)
        return false;
    *variant = static_cast<ScreenVariant>(byte);
    return true;
}

std::vector<VariantWrite> WriteScreenVariant(ScreenVariant variant) {
    std::vector<VariantWrite> results;
    // One result per entry, in the order of kVariantFiles, whatever the outcome.
    for (const char16_t* file : kVariantFiles) {
        VariantWrite result;
        result.file = file;
        WriteOne(platform::HostPath(InProgramFolder(file)), variant, &result);
        results.push_back(result);
    }
    return results;
}

ComponentPlan PlanComponents(const ComponentChoice& choice) {
    ComponentPlan plan;
    plan.removeTodayItem = !choice.todayItem;
    // With nntp off and rss on only removeNntp is set; with both off neither remove flag is set.
    if (!choice.nntp && !choice.rss) {
        plan.keptBothTransports = true;
    } else {
        plan.removeNntp = !choice.nntp;
        plan.removeRss = !choice.rss;
    }
    return plan;
}

std::vector<std::u16string> ApplyComponents(const ComponentPlan& plan) {
    std::vector<std::u16string> failed;
    // Collects a failure and goes on, so the remaining files are still tried.
    auto remove = [&failed](const std::u16string& path) {
        if (!DeleteIfPresent(path))
            failed.push_back(path);
    };
    // A transport goes with the module of its dialogs.
    if (plan.removeNntp) {
        remove(InProgramFolder(u"TransportUsenet.DLL"));
        remove(InProgramFolder(u"UsenetDialogs.so"));
    }
    if (plan.removeRss) {
        remove(InProgramFolder(u"TransportFeed.DLL"));
        remove(InProgramFolder(u"FeedDialogs.so"));
    }
    if (plan.removeTodayItem) {
        today::UnregisterPelorinItem();
        std::u16string item = today::kWindowsFolder;
        item += u'\\';
        item += today::kTodayLibraryFileName;
        remove(item);
    }
    // Sent after the deletions, so that listeners find the final state, and also when the plan
    // removes nothing.
    today::NotifySettingsChanged();
    return failed;
}

bool InstallMarkerSet() {
    return settings::SettingsStore().ReadInt(kInstallMarker) != 0;
}

void SetInstallMarker(bool set) {
    settings::SettingsStore().WriteInt(kInstallMarker, set ? 1 : 0);
}

}  // namespace setup
