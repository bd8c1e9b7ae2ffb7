#include "reader/shell/commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "reader/keymap/key_map.h"
#include "reader/shell/resources.h"

namespace shell {
namespace {

using Act = keymap::Action;
constexpr keymap::Action kNoAction = keymap::Action::kNone;

constexpr int32_t kScreenModes[] = {
    mode::kSplit,      mode::kArticle,    mode::kThreadList,   mode::kGroupList, mode::kStartPage,
    mode::kOutbox,     mode::kSent,       mode::kDrafts,       mode::kCarbons,   mode::kReplyEmail,
    mode::kReplyGroup, mode::kNewArticle, mode::kEditOutgoing,
};

void ExpectRoute(const Route& route, Effect effect, int32_t value, keymap::Action action,
                 int32_t command, const char* what) {
    EXPECT_EQ(route.effect, effect) << what;
    EXPECT_EQ(route.value, value) << what;
    EXPECT_EQ(route.action, action) << what;
    EXPECT_EQ(route.command, command) << what;
}

// Commands and key actions, one of each kind of route: a command of its own, a command that
// goes through a key action (and its screen modes), one whose action depends on the screen, a
// transport by index, an action that stands for a command, and numbers that are nothing here.
TEST(Commands, EachKindOfRoute) {
    const struct {
        const char* what;
        std::function<Route()> route;
        Effect effect;
        int32_t value;
        keymap::Action action;
        int32_t command;
    } cases[] = {
        {"font large", [] { return RouteOfCommand(cmd::kFontLarge, mode::kSplit); }, Effect::kFont,
         2, kNoAction, cmd::kFontLarge},
        {"font small", [] { return RouteOfCommand(cmd::kFontSmall, mode::kOutbox); }, Effect::kFont,
         0, kNoAction, cmd::kFontSmall},
        {"properties", [] { return RouteOfCommand(cmd::kProperties, mode::kSplit); },
         Effect::kProperties, 0, kNoAction, cmd::kProperties},
        {"group properties", [] { return RouteOfCommand(cmd::kGroupProperties, mode::kGroupList); },
         Effect::kGroupCommand, cmd::kGroupProperties, kNoAction, cmd::kGroupProperties},
        {"send all", [] { return RouteOfCommand(cmd::kSendAll, mode::kGroupList); },
         Effect::kStartRun, static_cast<int32_t>(RunKind::kSendOnly), kNoAction, cmd::kSendAll},
        {"previous match", [] { return RouteOfCommand(cmd::kPreviousSearchResult, mode::kSplit); },
         Effect::kWalkSearch, -1, kNoAction, cmd::kPreviousSearchResult},
        {"split screen", [] { return RouteOfCommand(cmd::kReaderSplit, mode::kGroupList); },
         Effect::kShowMode, mode::kSplit, Act::kReaderView, cmd::kReaderSplit},
        {"subscribe screen", [] { return RouteOfCommand(cmd::kSubscribeScreen, mode::kGroupList); },
         Effect::kSubscribe, 0, Act::kSubscribe, cmd::kSubscribeScreen},
        {"return from the article",
         [] { return RouteOfCommand(cmd::kReturnToGroups, mode::kArticle); }, Effect::kShowMode,
         mode::kThreadList, Act::kThreadListView, cmd::kReturnToGroups},
        {"return from the split screen",
         [] { return RouteOfCommand(cmd::kReturnToGroups, mode::kSplit); }, Effect::kShowMode,
         mode::kGroupList, Act::kGroupList, cmd::kReturnToGroups},
        {"third transport",
         [] { return RouteOfCommand(cmd::kTransportFirst + 2, mode::kGroupList); },
         Effect::kSelectTransport, 2, kNoAction, cmd::kTransportFirst + 2},
        {"reply key", [] { return RouteOfAction(Act::kReplyToGroup, mode::kSplit); },
         Effect::kCompose, mode::kReplyGroup, Act::kReplyToGroup, cmd::kReplyToGroup},
        {"edit key", [] { return RouteOfAction(Act::kOutboxEditArticle, mode::kDrafts); },
         Effect::kCompose, mode::kEditOutgoing, Act::kOutboxEditArticle, cmd::kEdit},
        {"subscribe key", [] { return RouteOfAction(Act::kSubscribe, mode::kGroupList); },
         Effect::kSubscribe, 0, kNoAction, cmd::kSubscribe},
        {"view key in the split screen",
         [] { return RouteOfAction(Act::kToggleViewMode, mode::kSplit); }, Effect::kShowMode,
         mode::kThreadList, kNoAction, 0},
        {"outbox next key", [] { return RouteOfAction(Act::kOutboxNextArticle, mode::kOutbox); },
         Effect::kMoveArticle, static_cast<int32_t>(Move::kNext), kNoAction, 0},
        {"previous collapsed key",
         [] { return RouteOfAction(Act::kPreviousCollapsed, mode::kSplit); }, Effect::kMoveArticle,
         static_cast<int32_t>(Move::kPreviousCollapsed), kNoAction, 0},
        {"outbox page down key",
         [] { return RouteOfAction(Act::kOutboxScrollPageDown, mode::kOutbox); }, Effect::kScroll,
         static_cast<int32_t>(Scroll::kPageDown), kNoAction, 0},
        {"previous transport key",
         [] { return RouteOfAction(Act::kTransportPrevious, mode::kGroupList); },
         Effect::kStepTransport, -1, kNoAction, 0},
        {"no command", [] { return RouteOfCommand(12345, mode::kSplit); }, Effect::kNone, 0,
         kNoAction, 0},
        {"past the transports",
         [] { return RouteOfCommand(cmd::kTransportLast + 1, mode::kGroupList); }, Effect::kNone, 0,
         kNoAction, 0},
        {"no action", [] { return RouteOfAction(static_cast<keymap::Action>(99), mode::kSplit); },
         Effect::kNone, 0, kNoAction, 0},
    };
    for (const auto& c : cases)
        ExpectRoute(c.route(), c.effect, c.value, c.action, c.command, c.what);
}

// Every command the window offers (menus, pop-ups, strips) and every key action has an effect:
// a command added to a menu without a row in the table would do nothing.
TEST(Commands, EverythingOfferedDoesSomething) {
    const std::function<void(const std::vector<MenuItem>&, int32_t)> check =
        [&](const std::vector<MenuItem>& items, int32_t mode) {
            for (const MenuItem& item : items) {
                check(item.submenu, mode);
                if (item.submenu.empty() && item.command != 0) {
                    EXPECT_NE(RouteOfCommand(item.command, mode).effect, Effect::kNone)
                        << item.command << " in mode " << mode;
                }
            }
        };
    for (int32_t mode : kScreenModes) {
        for (bool posting : {false, true}) {
            for (int transports : {1, 2})
                check(ToolsMenu(MenuOfMode(mode, posting, transports)), mode);
        }
        for (Popup popup : {Popup::kMode, Popup::kGroupList, Popup::kArticles, Popup::kEdit})
            check(PopupMenu(popup), mode);
        for (int32_t command : StripOfMode(mode)) {
            if (command != 0) {
                EXPECT_NE(RouteOfCommand(command, mode).effect, Effect::kNone) << command;
            }
        }
        for (const keymap::Entry& entry : keymap::BuiltInTable()) {
            if (keymap::ActionApplies(entry.action, mode)) {
                EXPECT_NE(RouteOfAction(entry.action, mode).effect, Effect::kNone)
                    << "action " << static_cast<uint32_t>(entry.action) << " in mode " << mode;
            }
        }
    }
}

}  // namespace
}  // namespace shell
