// Busy markers shared by every process of a device: the group markers ("Locked-" plus the base
// name) and OutboxBusy, values under the settings key that say a group or the outbox is open
// somewhere.
//
// Ownership. A marker's DWORD value is the number of the process that holds it. A process that
// holds markers keeps an owner file "<device root>/.owners/owner-<number>" locked for as long as
// it lives (an open-file-description lock, platform/file_lock.h, which no stray close() of
// another descriptor of the file can drop), so a marker whose owner file is gone or unlocked
// belongs to a process that ended without closing: it is stale and may be removed or taken over.
// Several holders in one process share one marker: it is deleted when the last of them releases it.
//
// Holds are counted per copy of this code (each plug-in carries its own): a marker taken by
// one copy is another holder's to the others.
//
// Thread-safe. Every change of a marker is one atomic step of the settings store, so two
// processes never both take a free marker, and a stale marker is only ever removed while it
// still names the owner found dead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class MarkerHolder {
    kNone,          // no marker, or a stale one
    kThisProcess,   // held by this process
    kOtherProcess,  // held by another process that is still running
};

enum class MarkerClaim {
    kShared,     // succeeds when this process already holds the marker (a further holder)
    kExclusive,  // succeeds only when nobody holds it, this process included
};

// Who holds the marker `name` (a value name under the settings key).
MarkerHolder MarkerHeldBy(std::u16string_view name);

// Takes the marker for this process (a stale one is taken over). False when another running
// process holds it (or, with kExclusive, when anyone does). When no marker can be written (an
// unusable settings store or device folder) the hold is kept in this process only. Every
// successful acquire is balanced by one ReleaseMarker.
bool AcquireMarker(std::u16string_view name, MarkerClaim claim = MarkerClaim::kShared);
// Drops one hold; the marker is deleted when this process's last holder releases it.
void ReleaseMarker(std::u16string_view name);

// Start-up cleanup: deletes the group markers and OutboxBusy whose owner is gone (markers of
// running processes stay), and the owner files of ended processes. Answers the names removed.
std::vector<std::u16string> RemoveStaleMarkers();

// Whether a value name is a busy marker (a group's or OutboxBusy), ignoring case.
bool IsMarkerName(std::u16string_view name);

}  // namespace settings
