// The state of the command bar's buttons in a mode: which are shown, pressed and enabled. The
// one place that decides it; the window only applies the answer.
#pragma once

#include <cstdint>
#include <vector>

namespace shell {

struct CommandBarInputs {
    bool postingEnabled = true;     // the current transport posts
    bool structuredView = false;    // ArtListViewMode is not 0
    bool reformatDisabled = false;  // ReformatDisable is not 0
    bool unreadOnly = false;        // ShowUnreadOnly is not 0
    bool filterSet = false;         // the thread tree's filter is not empty
    bool lockedScreen = false;      // HideLocked is -1
    // A synchronization or a sending runs: no second run may start, and nothing may create a
    // transport object beside the one the run uses.
    bool runActive = false;
    bool groupSelected = false;  // the group list has a selected row
    bool groupOpen = false;      // the reader has a group open (new articles go to it)
    bool itemSelected = false;   // the outgoing view shows one item (not a group node)
    bool searchResults = false;  // the last search found more than one article to walk
};

struct ButtonState {
    int32_t command = 0;  // 0: a gap
    bool visible = true;
    bool pressed = false;
    bool enabled = true;
};

// The strip of `mode` with each button's state.
std::vector<ButtonState> CommandBarState(int32_t mode, const CommandBarInputs& in);

// Whether a command may run now (menus, pop-ups and keys ask the same). Commands that start a
// run or load a transport are refused while a run is active.
bool CommandEnabled(int32_t command, int32_t mode, const CommandBarInputs& in);

// Commands that load a transport object of their own or start a run; refused while a run is
// active.
bool NeedsIdleTransport(int32_t command);

// Commands of the outgoing folders that change the outbox store (delete, pack); refused while a
// run is active, whose worker may file carbon copies, post and pack the store meanwhile.
bool WritesOutbox(int32_t command);

}  // namespace shell
