#include "reader/shell/commands.h"

#include <iterator>

#include "reader/keymap/key_map.h"
#include "reader/shell/article_rules.h"
#include "reader/shell/resources.h"

namespace shell {

namespace {

using Act = keymap::Action;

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
    keymap::Action action;
};
constexpr ActionCommand kActionCommands[] = {
    {cmd::kReaderSplit, Act::kReaderView},
    {cmd::kReaderArticles, Act::kThreadListView},
    {cmd::kReaderText, Act::kArticleView},
    {cmd::kFullScreen, Act::kToggleFullScreen},
    {cmd::kGroupListScreen, Act::kGroupList},
    {cmd::kOutboxScreen, Act::kOutboxView},
    {cmd::kSentScreen, Act::kSentItemsView},
    {cmd::kDraftsScreen, Act::kDraftsView},
    {cmd::kCarbonsScreen, Act::kCarbonCopiesView},
    {cmd::kSubscribeScreen, Act::kSubscribe},
    {cmd::kSubscribe, Act::kSubscribe},
    {cmd::kNextArticle, Act::kNextArticle},
    {cmd::kPreviousArticle, Act::kPreviousArticle},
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
    {cmd::kIgnoreAuthor, Effect::kTreeCommand, cmd::kIgnoreAuthor},
    {cmd::kIgnoreThread, Effect::kTreeCommand, cmd::kIgnoreThread},
    {cmd::kWatchThread, Effect::kTreeCommand, cmd::kWatchThread},
    {cmd::kIgnoredView, Effect::kTreeCommand, cmd::kIgnoredView},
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
    keymap::Action action;
    int32_t command;
};
constexpr CommandAction kCommandActions[] = {
    {Act::kReplyToGroup, cmd::kReplyToGroup},
    {Act::kReplyByEmail, cmd::kReplyByEmail},
    {Act::kNewArticle, cmd::kNewArticle},
    {Act::kOutboxEditArticle, cmd::kEdit},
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
        const keymap::Action action =
            mode == mode::kArticle ? Act::kThreadListView : Act::kGroupList;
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

Route RouteOfAction(keymap::Action action, int32_t mode) {
    for (const CommandAction& row : kCommandActions) {
        if (row.action == action) {
            Route route = RouteOfCommand(row.command, mode);
            route.action = action;
            return route;
        }
    }
    switch (action) {
        case Act::kToggleFullScreen:
            return Routed(Effect::kToggleFullScreen);
        case Act::kToggleViewMode:
        case Act::kToggleListArticle:
        case Act::kReaderView:
        case Act::kArticleView:
        case Act::kThreadListView:
        case Act::kOutboxView:
        case Act::kSentItemsView:
        case Act::kDraftsView:
        case Act::kCarbonCopiesView:
        case Act::kGroupList:
            return Routed(Effect::kShowMode, keymap::TargetMode(action, mode));
        case Act::kNextGroup:
            return Routed(Effect::kNextGroup);
        case Act::kPreviousGroup:
            return Routed(Effect::kPreviousGroup);
        case Act::kSubscribe: {
            Route route = Routed(Effect::kSubscribe);
            route.command = cmd::kSubscribe;
            return route;
        }
        case Act::kNextArticle:
        case Act::kOutboxNextArticle:
            return Routed(Effect::kMoveArticle, Of(Move::kNext));
        case Act::kPreviousArticle:
        case Act::kOutboxPreviousArticle:
            return Routed(Effect::kMoveArticle, Of(Move::kPrevious));
        case Act::kNextCollapsed:
            return Routed(Effect::kMoveArticle, Of(Move::kNextCollapsed));
        case Act::kPreviousCollapsed:
            return Routed(Effect::kMoveArticle, Of(Move::kPreviousCollapsed));
        case Act::kScrollLineUp:
        case Act::kOutboxScrollLineUp:
            return Routed(Effect::kScroll, Of(Scroll::kLineUp));
        case Act::kScrollLineDown:
        case Act::kOutboxScrollLineDown:
            return Routed(Effect::kScroll, Of(Scroll::kLineDown));
        case Act::kScrollPageUp:
        case Act::kOutboxScrollPageUp:
            return Routed(Effect::kScroll, Of(Scroll::kPageUp));
        case Act::kScrollPageDown:
        case Act::kOutboxScrollPageDown:
            return Routed(Effect::kScroll, Of(Scroll::kPageDown));
        case Act::kSelectArticle:
            return Routed(Effect::kOpenArticle);
        case Act::kTransportNext:
            return Routed(Effect::kStepTransport, 1);
        case Act::kTransportPrevious:
            return Routed(Effect::kStepTransport, -1);
        default:
            return Route();
    }
}

}  // namespace shell
