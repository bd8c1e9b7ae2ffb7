#include "reader/shell/commands.h"

#include <iterator>

#include "reader/keymap/key_map.h"
#include "reader/shell/resources.h"

namespace shell {

namespace {

namespace act = keymap::action;

constexpr int32_t Of(Move move) {
    return static_cast<int32_t>(move);
}
constexpr int32_t Of(Scroll scroll) {
    return static_cast<int32_t>(scroll);
}
constexpr int32_t Of(RunKind kind) {
    return static_cast<int32_t>(kind);
}

// A command that does what a key action does, in the modes where that action applies.
struct ActionCommand {
    int32_t command;
    uint32_t action;
};
constexpr ActionCommand kActionCommands[] = {
    {cmd::kReaderSplit, act::kReaderView},
    {cmd::kReaderArticles, act::kThreadListView},
    {cmd::kReaderText, act::kArticleView},
    {cmd::kFullScreen, act::kToggleFullScreen},
    {cmd::kGroupListScreen, act::kGroupList},
    {cmd::kOutboxScreen, act::kOutboxView},
    {cmd::kSentScreen, act::kSentItemsView},
    {cmd::kDraftsScreen, act::kDraftsView},
    {cmd::kCarbonsScreen, act::kCarbonCopiesView},
    {cmd::kSubscribeScreen, act::kSubscribe},
    {cmd::kSubscribe, act::kSubscribe},
    {cmd::kNextArticle, act::kNextArticle},
    {cmd::kPreviousArticle, act::kPreviousArticle},
};

// The other commands: their effect and its value, whatever the mode.
struct CommandRow {
    int32_t command;
    Effect effect;
    int32_t value;
};
constexpr CommandRow kCommands[] = {
    {cmd::kToggleGroupList, Effect::kToggleGroupList, 0},
    {cmd::kLastReaderScreen, Effect::kLastReaderScreen, 0},
    {cmd::kNewArticle, Effect::kCompose, mode::kNewArticle},
    {cmd::kReplyByEmail, Effect::kCompose, mode::kReplyEmail},
    {cmd::kReplyToGroup, Effect::kCompose, mode::kReplyGroup},
    {cmd::kEdit, Effect::kCompose, mode::kEditOutgoing},
    {cmd::kPost, Effect::kFileComposer, 0},
    {cmd::kSaveToDrafts, Effect::kFileComposer, 1},
    {cmd::kDecline, Effect::kDecline, 0},
    {cmd::kUnreadOnly, Effect::kToggleUnreadOnly, 0},
    {cmd::kToggleStructured, Effect::kToggleStructured, 0},
    {cmd::kToggleLocked, Effect::kToggleLocked, 0},
    {cmd::kToggleAutoformat, Effect::kToggleAutoformat, 0},
    {cmd::kSetFilter, Effect::kSetFilter, 0},
    {cmd::kSearch, Effect::kSearch, 0},
    {cmd::kNextSearchResult, Effect::kWalkSearch, 1},
    {cmd::kPreviousSearchResult, Effect::kWalkSearch, -1},
    {cmd::kSaveToFile, Effect::kSaveToFile, 0},
    {cmd::kToggleLocking, Effect::kTreeCommand, cmd::kToggleLocking},
    {cmd::kToggleReadMark, Effect::kTreeCommand, cmd::kToggleReadMark},
    {cmd::kMarkThreadRead, Effect::kTreeCommand, cmd::kMarkThreadRead},
    {cmd::kMarkThreadUnread, Effect::kTreeCommand, cmd::kMarkThreadUnread},
    {cmd::kDeleteArticle, Effect::kTreeCommand, cmd::kDeleteArticle},
    {cmd::kDeleteThread, Effect::kTreeCommand, cmd::kDeleteThread},
    {cmd::kFontSmall, Effect::kFont, 0},
    {cmd::kFontMedium, Effect::kFont, 1},
    {cmd::kFontLarge, Effect::kFont, 2},
    {cmd::kProperties, Effect::kProperties, 0},
    {cmd::kSynchronizeAll, Effect::kStartRun, Of(RunKind::kSynchronize)},
    {cmd::kSendAll, Effect::kStartRun, Of(RunKind::kSendOnly)},
    {cmd::kPackDatabase, Effect::kStartRun, Of(RunKind::kPackOnly)},
    {cmd::kSettings, Effect::kSettings, 0},
    {cmd::kHelp, Effect::kHelp, 0},
    {cmd::kAbout, Effect::kAbout, 0},
    {cmd::kExit, Effect::kExit, 0},
    {cmd::kCopy, Effect::kEditCommand, cmd::kCopy},
    {cmd::kCut, Effect::kEditCommand, cmd::kCut},
    {cmd::kPaste, Effect::kEditCommand, cmd::kPaste},
    {cmd::kClear, Effect::kEditCommand, cmd::kClear},
    {cmd::kSelectAll, Effect::kEditCommand, cmd::kSelectAll},
    {cmd::kUndo, Effect::kEditCommand, cmd::kUndo},
    {cmd::kSynchronizeGroup, Effect::kGroupCommand, cmd::kSynchronizeGroup},
    {cmd::kPackGroup, Effect::kGroupCommand, cmd::kPackGroup},
    {cmd::kGroupProperties, Effect::kGroupCommand, cmd::kGroupProperties},
    {cmd::kDeleteSelected, Effect::kOutgoingCommand, cmd::kDeleteSelected},
    {cmd::kDeleteAllOutgoing, Effect::kOutgoingCommand, cmd::kDeleteAllOutgoing},
    {cmd::kDeleteRead, Effect::kOutgoingCommand, cmd::kDeleteRead},
    {cmd::kPackOutgoing, Effect::kOutgoingCommand, cmd::kPackOutgoing},
    {cmd::kDeleteAllArticles, Effect::kGroupListCommand, cmd::kDeleteAllArticles},
    {cmd::kUnsubscribe, Effect::kGroupListCommand, cmd::kUnsubscribe},
    {cmd::kMarkAllRead, Effect::kGroupListCommand, cmd::kMarkAllRead},
    {cmd::kMarkAllUnread, Effect::kGroupListCommand, cmd::kMarkAllUnread},
    {cmd::kTogglePassive, Effect::kGroupListCommand, cmd::kTogglePassive},
};

// The key actions that stand for a command.
struct CommandAction {
    uint32_t action;
    int32_t command;
};
constexpr CommandAction kCommandActions[] = {
    {act::kReplyToGroup, cmd::kReplyToGroup},
    {act::kReplyByEmail, cmd::kReplyByEmail},
    {act::kNewArticle, cmd::kNewArticle},
    {act::kOutboxEditArticle, cmd::kEdit},
};

Route Routed(Effect effect, int32_t value = 0) {
    Route route;
    route.effect = effect;
    route.value = value;
    return route;
}

}  // namespace

Route RouteOfCommand(int32_t command, int32_t mode) {
    Route route;
    if (command >= cmd::kTransportFirst && command <= cmd::kTransportLast) {
        route = Routed(Effect::kSelectTransport, command - cmd::kTransportFirst);
    } else if (command == cmd::kReturnToGroups) {
        const uint32_t action = mode == mode::kArticle ? act::kThreadListView : act::kGroupList;
        route = RouteOfAction(action, mode);
        route.action = action;
    } else {
        for (const ActionCommand& row : kActionCommands) {
            if (row.command == command) {
                route = RouteOfAction(row.action, mode);
                route.action = row.action;
            }
        }
        for (const CommandRow& row : kCommands) {
            if (row.command == command)
                route = Routed(row.effect, row.value);
        }
    }
    if (route.effect != Effect::kNone)
        route.command = command;
    return route;
}

Route RouteOfAction(uint32_t action, int32_t mode) {
    for (const CommandAction& row : kCommandActions) {
        if (row.action == action) {
            Route route = RouteOfCommand(row.command, mode);
            route.action = action;
            return route;
        }
    }
    switch (action) {
        case act::kToggleFullScreen:
            return Routed(Effect::kToggleFullScreen);
        case act::kToggleViewMode:
        case act::kToggleListArticle:
        case act::kReaderView:
        case act::kArticleView:
        case act::kThreadListView:
        case act::kOutboxView:
        case act::kSentItemsView:
        case act::kDraftsView:
        case act::kCarbonCopiesView:
        case act::kGroupList:
            return Routed(Effect::kShowMode, keymap::TargetMode(action, mode));
        case act::kNextGroup:
            return Routed(Effect::kNextGroup);
        case act::kPreviousGroup:
            return Routed(Effect::kPreviousGroup);
        case act::kSubscribe: {
            Route route = Routed(Effect::kSubscribe);
            route.command = cmd::kSubscribe;
            return route;
        }
        case act::kNextArticle:
        case act::kOutboxNextArticle:
            return Routed(Effect::kMoveArticle, Of(Move::kNext));
        case act::kPreviousArticle:
        case act::kOutboxPreviousArticle:
            return Routed(Effect::kMoveArticle, Of(Move::kPrevious));
        case act::kNextCollapsed:
            return Routed(Effect::kMoveArticle, Of(Move::kNextCollapsed));
        case act::kPreviousCollapsed:
            return Routed(Effect::kMoveArticle, Of(Move::kPreviousCollapsed));
        case act::kScrollLineUp:
        case act::kOutboxScrollLineUp:
            return Routed(Effect::kScroll, Of(Scroll::kLineUp));
        case act::kScrollLineDown:
        case act::kOutboxScrollLineDown:
            return Routed(Effect::kScroll, Of(Scroll::kLineDown));
        case act::kScrollPageUp:
        case act::kOutboxScrollPageUp:
            return Routed(Effect::kScroll, Of(Scroll::kPageUp));
        case act::kScrollPageDown:
        case act::kOutboxScrollPageDown:
            return Routed(Effect::kScroll, Of(Scroll::kPageDown));
        case act::kSelectArticle:
            return Routed(Effect::kOpenArticle);
        case act::kTransportNext:
            return Routed(Effect::kStepTransport, 1);
        case act::kTransportPrevious:
            return Routed(Effect::kStepTransport, -1);
        default:
            return Route();
    }
}

}  // namespace shell
