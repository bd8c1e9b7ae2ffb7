// TransportUsenet.DLL learning the states of a server's groups in one pipelined step, through
// the reader's loader, against a scripted server: the calls of a synchronization of three
// subscribed groups, and what the server sends in answer to the step: in step, out of order,
// cut short, errors, answers without names, and a group that changed after the step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/usenet/group_states.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "plugins/usenet/tests/plugin_fixture.h"
#include "plugins/usenet/tests/scripted_server.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/records.h"

namespace usenet {
namespace {

using ::testing::ElementsAreArray;
using testing::LoadPlugin;
using testing::Narrow;
using testing::PluginSettings;
using testing::ScriptedServer;
using testing::Str;
using Step = ScriptedServer::Step;

::testing::Environment* const gDevice =
    ::testing::AddGlobalTestEnvironment(new testing::DeviceEnvironment);

const PluginSettings kQuick{0, 20, 0};  // 200 ms of silence

std::vector<Step> Answer(const std::string& answer) {
    return {ScriptedServer::ReadLine(), ScriptedServer::Send(answer)};
}

std::string ArticleAnswer(int number) {
    const std::string n = std::to_string(number);
    return "220 " + n + " <a" + n + "@scripted> article\r\nFrom: Anna <anna@example.org>\r\n" +
           "Subject: article " + n + "\r\nMessage-ID: <a" + n + "@scripted>\r\n\r\nBody.\r\n.\r\n";
}

// What the reader's synchronization asks for three groups of the server, in its order: the
// first group alone, then the second and the third.
struct Walk {
    int32_t selectTwo = -1;
    std::string errorTwo;
    int32_t queryThree = -1;
    std::vector<std::string> fetchedThree;
    int32_t idThree = 0;
    std::string errorThree;
};

Walk RunWalk(const transport::EntryPoints& api, const std::u16string& key) {
    Walk walk;
    EXPECT_EQ(api.Connect(key.c_str()), 1);
    EXPECT_EQ(api.Select(u"a.g1"), 1);
    EXPECT_EQ(api.Query(0), 0);
    EXPECT_EQ(api.Connect(key.c_str()), 1);
    walk.selectTwo = api.Select(u"a.g2");
    walk.errorTwo = Narrow(api.GetError());
    if (walk.selectTwo == 1) {
        EXPECT_EQ(api.Query(0), 0);
    }
    EXPECT_EQ(api.Connect(key.c_str()), 1) << Narrow(api.GetError());
    EXPECT_EQ(api.Select(u"a.g3"), 1) << Narrow(api.GetError());
    walk.queryThree = api.Query(0);
    while (api.Fetch(1) == 1)
        walk.fetchedThree.push_back(Str(api.GetSubject()));
    walk.idThree = api.GetID();
    walk.errorThree = Narrow(api.GetError());
    return walk;
}

void Subscribe(const std::u16string& key, const std::u16string& group, bool passive = false) {
    NewsgroupSubscription subscription;
    subscription.serverKey = key;
    subscription.group = group;
    subscription.fromStart = true;
    const groupdb::NewGroupResult made = SubscribeNewsgroup(subscription);
    ASSERT_EQ(made.status, groupdb::NewGroupStatus::kOk) << made.error;
    if (passive) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(made.baseName));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupPassive, true));
    }
}

TEST(GroupStates, AnswersOfTheStepAreNeverTakenForAnotherGroup) {
    const std::vector<Step> fetchTwo = Answer("211 2 1 2 a.g3\r\n");
    const std::vector<Step> articles = {
        ScriptedServer::ReadLine(), ScriptedServer::Send(ArticleAnswer(1)),
        ScriptedServer::ReadLine(), ScriptedServer::Send(ArticleAnswer(2))};
    const std::vector<std::string> step = {"GROUP a.g1", "GROUP a.g2", "GROUP a.g3"};
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // to the step's three GROUP commands
        std::vector<Step> then;            // the rest of the script
        std::vector<std::string> sent;     // what the client sends after the step
        Walk walk;
    };
    const auto join = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Walk fetchedBoth{1, "", 2, {"article 1", "article 2"}, 2, ""};
    const Case cases[] = {
        {"in step: the group without news costs nothing, the other asks GROUP again",
         {"211 0 1 0 a.g1", "211 0 1 0 a.g2", "211 2 1 2 a.g3"},
         join({fetchTwo, articles}),
         {"GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         fetchedBoth},
        {"out of order: a new connection, the rest asked one at a time",
         {"211 0 1 0 a.g1", "211 2 1 2 a.g3", "211 0 1 0 a.g2"},
         join({{ScriptedServer::ReadLine(), ScriptedServer::AcceptNext(),
                ScriptedServer::Send("200 again\r\n")},
               Answer("211 0 1 0 a.g2\r\n"),
               fetchTwo,
               articles}),
         {"QUIT", "GROUP a.g2", "GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         fetchedBoth},
        {"cut short: what came in step is kept, the rest asked alone",
         {"211 0 1 0 a.g1", "211 0 1 0 a.g2"},
         join({{ScriptedServer::ReadLine(), ScriptedServer::AcceptNext(),
                ScriptedServer::Send("200 again\r\n")},
               fetchTwo,
               articles}),
         {"GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         fetchedBoth},
        {"errors: a group the server lacks is asked alone and fails as ever",
         {"211 0 1 0 a.g1", "411 No such group", "211 2 1 2 a.g3"},
         join({Answer("411 No such group a.g2\r\n"), fetchTwo, articles}),
         {"GROUP a.g2", "GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         {0, "411 No such group a.g2", 2, {"article 1", "article 2"}, 2, ""}},
        {"answers without names are not kept",
         {"211 0 1 0", "211 0 1 0", "211 2 1 2"},
         join({Answer("211 0 1 0 a.g2\r\n"), fetchTwo, articles}),
         {"GROUP a.g2", "GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         fetchedBoth},
        {"news since the step: planned again from the new answer",
         {"211 0 1 0 a.g1", "211 0 1 0 a.g2", "211 1 1 1 a.g3"},
         join({fetchTwo, articles}),
         {"GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         {1, "", 1, {"article 1", "article 2"}, 2, ""}},
        {"removed since the step: nothing fetched, the server's answer is the error",
         {"211 0 1 0 a.g1", "211 0 1 0 a.g2", "211 2 1 2 a.g3"},
         join({Answer("411 No such group\r\n"), Answer("412 No newsgroup selected\r\n"),
               Answer("412 No newsgroup selected\r\n")}),
         {"GROUP a.g3", "ARTICLE 1", "ARTICLE 2", "QUIT"},
         {1, "", 2, {}, -1, "411 No such group"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = {ScriptedServer::Send("200 ready\r\n")};
        for (const Step& s : Answer("211 0 1 0 a.g1\r\n"))
            script.push_back(s);
        for (const std::string& answer : c.answers) {
            script.push_back(ScriptedServer::ReadLine());
            script.push_back(ScriptedServer::Send(answer + "\r\n"));
        }
        script.insert(script.end(), c.then.begin(), c.then.end());
        ScriptedServer server(script);
        const std::u16string key = server.Key();
        // Three groups of this server, a passive one and one of another server: only the
        // three are asked.
        for (const char16_t* group : {u"a.g1", u"a.g2", u"a.g3"})
            Subscribe(key, group);
        Subscribe(key, u"a.g25", true);
        Subscribe(u"127.0.0.1:1", u"a.g15");
        {
            auto plugin = LoadPlugin(0, kQuick);
            const Walk walk = RunWalk(plugin->api(), key);
            EXPECT_EQ(walk.selectTwo, c.walk.selectTwo);
            EXPECT_EQ(walk.errorTwo, c.walk.errorTwo);
            EXPECT_EQ(walk.queryThree, c.walk.queryThree);
            EXPECT_EQ(walk.fetchedThree, c.walk.fetchedThree);
            EXPECT_EQ(walk.idThree, c.walk.idThree);
            EXPECT_EQ(walk.errorThree, c.walk.errorThree);
            plugin->api().Drop();
        }
        std::vector<std::string> expected = {"GROUP a.g1"};
        expected.insert(expected.end(), step.begin(), step.end());
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_THAT(server.Transcript(), ElementsAreArray(expected));
        for (const char16_t* base : {u"a.g1", u"a.g2", u"a.g3", u"a.g25", u"a.g15"})
            EXPECT_TRUE(groupdb::Unsubscribe(nullptr, base));
    }
}

// Groups of a server with a login hold its key with the password protected, each anew: they
// are still groups of one server (and so are asked about in one step).
TEST(GroupStates, GroupsOfAServerWithALoginAreFoundHoweverTheirKeysWereProtected) {
    Subscribe(u"reader:secret@127.0.0.1:1119", u"a.g1");
    Subscribe(u"reader:secret@127.0.0.1:1119", u"a.g2");
    Subscribe(u"reader:other@127.0.0.1:1119", u"a.g3");  // another login
    groupdb::GroupHeader one;
    groupdb::GroupHeader two;
    ASSERT_TRUE(groupdb::ReadGroupHeader(u"a.g1", &one));
    ASSERT_TRUE(groupdb::ReadGroupHeader(u"a.g2", &two));
    ASSERT_NE(one.serverKey(), two.serverKey());
    EXPECT_EQ(SubscribedGroupsOf(one.serverKey()), (std::vector<std::u16string>{u"a.g1", u"a.g2"}));
    EXPECT_EQ(SubscribedGroupsOf(u"reader:secret@127.0.0.1:1119"),
              (std::vector<std::u16string>{u"a.g1", u"a.g2"}));
    for (const char16_t* base : {u"a.g1", u"a.g2", u"a.g3"})
        EXPECT_TRUE(groupdb::Unsubscribe(nullptr, base));
}

// Asking one group at a time (the walk the step stands in for) when the test switch is set.
TEST(GroupStates, TheSwitchAsksEveryGroupAlone) {
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("211 0 1 0 a.g1\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("211 0 1 0 a.g2\r\n")});
    for (const char16_t* group : {u"a.g1", u"a.g2", u"a.g3"})
        Subscribe(server.Key(), group);
    setenv("PELORIN_NNTP_GROUP_BY_GROUP", "1", 1);
    {
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = plugin->api();
        const std::u16string key = server.Key();
        EXPECT_EQ(api.Connect(key.c_str()), 1);
        EXPECT_EQ(api.Select(u"a.g1"), 1);
        EXPECT_EQ(api.Select(u"a.g2"), 1);
        api.Drop();
    }
    unsetenv("PELORIN_NNTP_GROUP_BY_GROUP");
    EXPECT_THAT(server.Transcript(), ElementsAreArray({"GROUP a.g1", "GROUP a.g2", "QUIT"}));
    for (const char16_t* base : {u"a.g1", u"a.g2", u"a.g3"})
        EXPECT_TRUE(groupdb::Unsubscribe(nullptr, base));
}

}  // namespace
}  // namespace usenet
