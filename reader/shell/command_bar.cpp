#include "reader/shell/command_bar.h"

#include "reader/shell/resources.h"

namespace shell {

namespace {

bool IsPostingCommand(int32_t command) {
    return command == cmd::kNewArticle || command == cmd::kReplyByEmail ||
           command == cmd::kReplyToGroup;
}

bool Visible(int32_t command, int32_t m, const CommandBarInputs& in) {
    const bool posting = in.postingEnabled;
    // In other modes a posting button stays visible even with posting off; CommandEnabled then
    // disables it.
    if (IsPostingCommand(command) && (IsReaderMode(m) || m == mode::kCarbons))
        return posting;
    // The places the posting buttons leave free show the view toggles instead.
    if (m == mode::kSplit && (command == cmd::kToggleStructured || command == cmd::kToggleLocked))
        return !posting;
    if (m == mode::kArticle && (command == cmd::kSetFilter || command == cmd::kUnreadOnly ||
                                command == cmd::kToggleLocked))
        return !posting;
    return true;
}

bool Pressed(int32_t command, int32_t m, const CommandBarInputs& in) {
    switch (command) {
        case cmd::kToggleStructured:
            return in.structuredView;
        case cmd::kToggleAutoformat:
            // Inverted, because the setting turns reformatting off: the button is down while
            // reformatDisabled is false.
            return !in.reformatDisabled;
        case cmd::kUnreadOnly:
            return in.unreadOnly;
        case cmd::kSetFilter:
            return in.filterSet;
        case cmd::kToggleLocked:
            return IsReaderMode(m) && in.lockedScreen;
        default:
            return false;
    }
}

}  // namespace

// A command not listed here or in WritesOutbox is not held back by a run, so a new one that loads
// a transport must be added.
bool NeedsIdleTransport(int32_t command) {
    switch (command) {
        case cmd::kSynchronizeAll:
        case cmd::kSendAll:
        case cmd::kPackDatabase:
        case cmd::kSynchronizeGroup:
        case cmd::kPackGroup:
        case cmd::kSubscribe:
        case cmd::kSubscribeScreen:
        case cmd::kProperties:
        case cmd::kGroupProperties:
            return true;
        default:
            return false;
    }
}

bool WritesOutbox(int32_t command) {
    switch (command) {
        case cmd::kDeleteSelected:
        case cmd::kDeleteAllOutgoing:
        case cmd::kDeleteRead:
        case cmd::kPackOutgoing:
            return true;
        default:
            return false;
    }
}

bool CommandEnabled(int32_t command, int32_t m, const CommandBarInputs& in) {
    if (in.runActive && (NeedsIdleTransport(command) || WritesOutbox(command)))
        return false;
    if (m == mode::kGroupList) {
        switch (command) {
            case cmd::kSynchronizeGroup:
            case cmd::kDeleteAllArticles:
            case cmd::kPackGroup:
            case cmd::kUnsubscribe:
            case cmd::kMarkAllRead:
            case cmd::kMarkAllUnread:
            case cmd::kTogglePassive:
            case cmd::kGroupProperties:
                return in.groupSelected;
            default:
                break;
        }
    }
    if (IsPostingCommand(command) && !in.postingEnabled)
        return false;
    // A new article goes to the open group; a reply answers the open group's article or, in
    // the carbon copies, the copy shown.
    if (command == cmd::kNewArticle)
        return IsReaderMode(m) && in.groupOpen;
    if (command == cmd::kReplyByEmail || command == cmd::kReplyToGroup)
        return m == mode::kCarbons ? in.itemSelected : IsReaderMode(m) && in.groupOpen;
    if (command == cmd::kEdit)
        return IsOutgoingMode(m) && in.itemSelected;
    if (command == cmd::kNextSearchResult || command == cmd::kPreviousSearchResult)
        return IsReaderMode(m) && in.searchResults;
    return true;
}

std::vector<ButtonState> CommandBarState(int32_t m, const CommandBarInputs& in) {
    std::vector<ButtonState> states;
    for (int32_t command : StripOfMode(m)) {
        ButtonState state;
        state.command = command;
        // A gap keeps the defaults but is still added, so the result matches the strip position by
        // position.
        if (command != 0) {
            state.visible = Visible(command, m, in);
            state.pressed = Pressed(command, m, in);
            state.enabled = CommandEnabled(command, m, in);
        }
        states.push_back(state);
    }
    return states;
}

}  // namespace shell
