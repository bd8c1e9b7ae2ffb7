// What the window does for each command and key action: the one table the frame's dispatcher
// runs. A menu item, a strip button, a pop-up item, a key action and a test all come here with
// a number and leave with a Route: the effect to carry out, the value it needs, the key action
// whose screen modes it is limited to and the command whose "not while a run is active" rule
// it follows. The frame carries out the effect; nothing here knows a widget.
//
//     const shell::Route route = shell::RouteOfCommand(cmd::kFontLarge, mode::kSplit);
//     // route.effect == Effect::kFont, route.value == 2
#pragma once

#include <cstdint>

#include "reader/keymap/key_map.h"

namespace shell {

enum class Effect {
    kNone,              // not a command here: nothing happens, the answer is false
    kToggleFullScreen,  //
    kShowMode,          // value: the screen mode
    kToggleGroupList,   // the group list, or back from it to the screen before
    kLastReaderScreen,  // the reader screen last used (LastReaderViewMode)
    kNextGroup,         //
    kPreviousGroup,     //
    kSubscribe,         // the current transport's subscription wizard
    kMoveArticle,       // value: a Move
    kScroll,            // value: a Scroll
    kOpenArticle,       // the selected article in the article screen
    kCompose,           // value: the composer's screen mode (only where `command` is enabled)
    kFileComposer,      // value: 0 post, 1 save to drafts
    kDecline,           // the composer's text dropped after asking
    kToggleUnreadOnly,  //
    kToggleStructured,  // threaded or flat
    kToggleLocked,      // locked articles only
    kToggleAutoformat,  //
    kSetFilter,         //
    kSearch,            //
    kWalkSearch,        // value: +1 next match, -1 previous
    kSaveToFile,        //
    kTreeCommand,       // value: the command, run by the thread tree on the selection
    kFont,              // value: 0 small, 1 medium, 2 large
    kProperties,        // the open group's properties
    kStartRun,          // value: a RunKind, over every group
    kSettings,          //
    kHelp,              // the help page of the screen
    kAbout,             //
    kExit,              //
    kEditCommand,       // value: the command, sent to the focused text field
    kGroupCommand,      // value: the command, on the group selected in the group list
    kGroupListCommand,  // value: the command, run by the group list on its selection
    kOutgoingCommand,   // value: the command, run by the outgoing view
    kSelectTransport,   // value: the transport's index
    kStepTransport,     // value: +1 next transport, -1 previous
};

// kMoveArticle: in the reader screens through the thread tree, in the outgoing folders through
// the list of items (which has no collapsed threads).
enum class Move : int32_t { kNext, kPrevious, kNextCollapsed, kPreviousCollapsed };

// kScroll: the shown article's or item's text.
enum class Scroll : int32_t { kLineUp, kLineDown, kPageUp, kPageDown };

// kStartRun.
enum class RunKind : int32_t { kSynchronize, kSendOnly, kPackOnly };

struct Route {
    Effect effect = Effect::kNone;
    int32_t value = 0;
    // The key action this goes through: it is done only in the screen modes where that action
    // applies (keymap::ActionApplies), and then answers true whatever the effect gives.
    keymap::Action action = keymap::Action::kNone;
    // The command whose rules apply: not while a run is active when it needs the transport or
    // writes the outbox (the user is told), and for kCompose only where it is enabled. 0: none.
    int32_t command = 0;
};

// The route of a menu, strip or pop-up command in screen mode `mode`; Effect::kNone for a
// number that is no command of the window.
Route RouteOfCommand(int32_t command, int32_t mode);

// The route of a key action in `mode` (the caller has checked that it applies there); actions
// that stand for a command (the replies, new article, edit) route as the command does.
Route RouteOfAction(keymap::Action action, int32_t mode);

}  // namespace shell
