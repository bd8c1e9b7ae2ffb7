// The cached group list: file names from hostile hosts, the sort order, the download against a
// scripted server (what is stored, what a failure keeps, the progress it reports), the filter
// and reading the list back.
#include "plugins/usenet/group_list_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/server_key.h"
#include "plugins/usenet/tests/scripted_server.h"
#include "shared/settings/database_folder.h"

namespace usenet {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedServer;
using ::testing::StartsWith;

std::string Narrow(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}
std::u16string Wide(std::string_view text) {
    return platform::Utf8ToUtf16(text);
}

std::vector<std::string> Narrow(const std::vector<std::u16string>& names) {
    std::vector<std::string> out;
    for (const std::u16string& name : names)
        out.push_back(Narrow(name));
    return out;
}

// ---- File names ----------------------------------------------------------------------------

TEST(GroupListFileName, OrdinaryHostsKeptHostileHostsEscaped) {
    const std::string longHost(300, 'a');
    struct Case {
        std::u16string host;
        const char* name;
    };
    // The expected names follow from two steps: letters are lowered, then each UTF-8 byte outside
    // letters, digits, ".", "_" and "-" becomes "%" and two hex digits, so U+00EB gives %C3%AB. A
    // dot is escaped only in first place, which is enough to rule out "." and "..". Because "%"
    // itself is escaped, a host that already looks escaped cannot collide with one that needed it,
    // and the lone "%" of the empty host stays unique.
    const Case cases[] = {
        {u"news.example.org", "news.example.org.txt"},
        {u"News.Example.ORG", "news.example.org.txt"},
        {u"my_news-1.example", "my_news-1.example.txt"},
        // No temporary or fixed work file is derived from a host, so this is a list like any.
        {u"sorted_groups", "sorted_groups.txt"},
        {u"", "%.txt"},
        {u".", "%2E.txt"},
        {u"..", "%2E..txt"},
        {u".hidden", "%2Ehidden.txt"},
        {u"a/b", "a%2Fb.txt"},
        {u"a\\b", "a%5Cb.txt"},
        {u"..\\..\\etc\\passwd", "%2E.%5C..%5Cetc%5Cpasswd.txt"},
        {u"../../x", "%2E.%2F..%2Fx.txt"},
        {u"host:119", "host%3A119.txt"},
        {u"tab\there", "tab%09here.txt"},
        {std::u16string(u"nul\0x", 5), "nul%00x.txt"},
        {u"100%", "100%25.txt"},
        {u"a~b*c?", "a%7Eb%2Ac%3F.txt"},
        {u"n\u00EBws.example", "n%C3%ABws.example.txt"},
        {u"N\u00CBWS.Example", "n%C3%ABws.example.txt"},
        {u"\U0001F4F0.example", "%F0%9F%93%B0.example.txt"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.host));
        const std::string name = Narrow(GroupListFileName(c.host));
        EXPECT_EQ(name, c.name);
        // These two rows differ from the row of the same host only in letter case and must share
        // its file; every other row has to bring a new name.
        if (c.host != u"News.Example.ORG" && c.host != u"N\u00CBWS.Example") {
            EXPECT_TRUE(seen.insert(name).second) << "two hosts share " << name;
        }
    }

    // Very long hosts are cut with a hash of the whole host: still distinct, still short.
    const std::string a = Narrow(GroupListFileName(Wide(longHost)));
    // As long as the first host and equal to it up to the last character, so the part kept by the
    // cut is the same and only the hash can tell the two apart.
    const std::string b = Narrow(GroupListFileName(Wide(longHost.substr(1) + "b")));
    // Only 200 characters, but 600 once each "/" is "%2F": the limit has to apply to the escaped
    // text, not to the host.
    const std::string escaped = Narrow(GroupListFileName(std::u16string(200, u'/')));
    for (const std::string& name : {a, b, escaped}) {
        EXPECT_LE(name.size(), kMaxGroupListFileName) << name;
        EXPECT_THAT(name, ::testing::EndsWith(".txt"));
        EXPECT_NE(name.find('~'), std::string::npos) << name;
        // The cut never splits an escape.
        const size_t tilde = name.find('~');
        // A "%" one or two places before the tilde would be an escape that lost digits, such as
        // "%2~"; a whole "%2F~" has it three places before. The first test keeps the indexes from
        // running below 0.
        EXPECT_TRUE(tilde < 3 || (name[tilde - 1] != '%' && name[tilde - 2] != '%')) << name;
    }
    EXPECT_NE(a, b);
    // Plain characters can be cut anywhere, so this name fills the limit exactly; the escaped one
    // may end shorter, because its cut must fall between escapes.
    EXPECT_EQ(a.size(), kMaxGroupListFileName);
    // The longest name that needs no cut is kept whole.
    const std::string fits(kMaxGroupListFileName - 4, 'h');
    EXPECT_EQ(Narrow(GroupListFileName(Wide(fits))), fits + ".txt");
}

TEST(GroupListFileName, PathStaysInTheDatabaseFolder) {
    platform::testing::TempDevice device;
    const std::u16string folder = settings::DatabaseFolder();
    // Only the host of the key reaches the file name: two keys with different users, passwords or
    // ports for one host share a list.
    EXPECT_EQ(GroupListPath(u"anna:secret@News.Example.org:563,SSL"),
              folder + u"\\news.example.org.txt");
    for (const char16_t* key : {u"..\\..\\x", u"../../x:119", u"..", u""}) {
        const std::filesystem::path host(platform::HostPath(GroupListPath(key)));
        // Comparing the parent folder catches a separator that survived the escaping, since the
        // file would then lie in another folder; the next check catches a leading dot, as in "..".
        EXPECT_EQ(host.parent_path().string(), platform::HostPath(folder)) << Narrow(key);
        EXPECT_NE(host.filename().string()[0], '.') << Narrow(key);
    }
}

// ---- Sort order ----------------------------------------------------------------------------

TEST(SortGroupNames, UnsignedCodeUnitsOverTheFirstFiftyStable) {
    // Exactly as long as the sort key, so whatever is appended to it lies outside the comparison.
    const std::u16string prefix(kGroupSortKeyLength, u'p');
    struct Case {
        const char* what;
        std::vector<std::u16string> in;
        std::vector<std::u16string> sorted;
    };
    // In the row "equal keys keep server order" the endings z, a, m are not compared, so they stay
    // as served. In the last row one "p" is dropped in front, which moves the "a" to the last unit
    // inside the key, where it still decides against "p".
    const Case cases[] = {
        {"plain", {u"comp.b", u"alt.x", u"comp.a"}, {u"alt.x", u"comp.a", u"comp.b"}},
        {"upper case first", {u"alt.b", u"Alt.c", u"alt.A"}, {u"Alt.c", u"alt.A", u"alt.b"}},
        {"prefix first", {u"alt.ab", u"alt.a", u"alt"}, {u"alt", u"alt.a", u"alt.ab"}},
        // U+1F600 is D83D DE00 in UTF-16: before U+FF21, although its UTF-8 bytes sort after.
        {"supplementary before U+E000..U+FFFF",
         {u"x.\uFF21", u"x.\U0001F600", u"x.\uE000", u"x.\u00E9"},
         {u"x.\u00E9", u"x.\U0001F600", u"x.\uE000", u"x.\uFF21"}},
        {"equal keys keep server order",
         {prefix + u"z", prefix + u"a", u"a", prefix + u"m"},
         {u"a", prefix + u"z", prefix + u"a", prefix + u"m"}},
        {"differs inside the key",
         {prefix + u"z", prefix.substr(1) + u"a"},
         {prefix.substr(1) + u"a", prefix + u"z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> names = c.in;
        SortGroupNames(&names);
        EXPECT_EQ(names, c.sorted);
    }
}

// ---- Download ------------------------------------------------------------------------------

// Records what the download reports; aborts at the `abortAt`-th abort check (0: never).
class RecordingProgress : public GroupListProgress {
  public:
    explicit RecordingProgress(int abortAt = 0) : abortAt_(abortAt) {}
    void SetStatus(std::u16string_view text) override {
        statuses.push_back(Narrow(text));
        // Each report also goes into `events`, because the separate lists cannot show how status,
        // range and position calls follow one another.
        events.push_back("status " + Narrow(text));
    }
    void SetRange(int low, int high) override {
        events.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void SetPosition(int position) override {
        positions.push_back(position);
        events.push_back("position " + std::to_string(position));
    }
    bool AbortRequested() override {
        ++checks;
        // Once raised, the flag stays raised and later calls are still counted, so `checks` above
        // `abortAt_` shows that the download asked again after being told to stop.
        if (abortAt_ != 0 && checks >= abortAt_)
            abort = true;
        return abort.load();
    }

    std::vector<std::string> events;
    std::vector<std::string> statuses;
    std::vector<int> positions;
    int checks = 0;
    std::atomic<bool> abort{false};

  private:
    int abortAt_;
};

class GroupListDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Answer lines are read in the ANSI code page: let it be UTF-8 for the names here.
        platform::SetAnsiCodePage(65001);
        // `device_` is constructed before SetUp runs, so the folder is resolved on the temporary
        // device. It is created here because some tests put files into it before the first
        // download.
        folder_ = platform::HostPath(settings::DatabaseFolder());
        std::filesystem::create_directories(folder_);
    }
    // The code page is set through a free function and would outlast the fixture, so it is put
    // back after each test.
    void TearDown() override { platform::SetAnsiCodePage(0); }

    // The budget is short so that the silent-server case, which pauses for 800 ms, overruns it
    // four times and still ends quickly.
    static TransportOptions Options() {
        TransportOptions options;
        options.connection.readBudget = 20;  // 200 ms of silence
        options.connection.codePage = 65001;
        return options;
    }

    // Greeting, LIST, then `answer` (and whatever follows it).
    static std::vector<ScriptedServer::Step> ListScript(std::vector<ScriptedServer::Step> answer) {
        // The ReadLine step takes the LIST command, so the answer is not sent before the client
        // has asked for it.
        std::vector<ScriptedServer::Step> script = {ScriptedServer::Send("200 ready\r\n"),
                                                    ScriptedServer::ReadLine()};
        script.insert(script.end(), answer.begin(), answer.end());
        return script;
    }

    // Each line has the form of a LIST answer: name, highest number, lowest number, posting flag.
    // Only the name should reach the stored list, and the single "." ends the answer.
    static std::string Listing(const std::vector<std::string>& names) {
        std::string text = "215 list follows\r\n";
        for (const std::string& name : names)
            text += name + " 10 1 y\r\n";
        return text + ".\r\n";
    }

    // The connection goes to the scripted server's own key, while the list is filed under `key`.
    // That lets a test use host names that could never be connected to. The connection is closed
    // before returning, so the QUIT is part of the exchange when a test looks at the transcript.
    GroupListResult Download(ScriptedServer& server, const std::u16string& key,
                             RecordingProgress& progress) {
        NntpTransport transport(Options());
        EXPECT_TRUE(transport.Connect(server.Key())) << Narrow(transport.error());
        GroupListResult result = DownloadGroupList(transport, key, progress);
        transport.Disconnect();
        return result;
    }

    // Lists the whole folder, so that comparing it finds a leftover work file as well as a list
    // stored under an unexpected name.
    std::set<std::string> FolderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string File(const std::string& name) const {
        return platform::testing::ReadHostFile(folder_ + "/" + name);
    }
    void Write(const std::string& name, const std::string& content) const {
        platform::testing::WriteHostFile(folder_ + "/" + name, content);
    }

    platform::testing::TempDevice device_;
    std::string folder_;
};

TEST_F(GroupListDownloadTest, StoresTheSortedListAndReportsProgress) {
    // An older list under the same name, to show that a download replaces the content and does not
    // add to it.
    Write("news.example.org.txt", "old.group\n");
    std::vector<std::string> served;
    // Served from 1205 down to 1001, the reverse of the sorted order. The offset of 1000 gives all
    // numbers four digits, so text order and number order agree.
    for (int i = 205; i >= 1; --i)
        served.push_back("grp." + std::to_string(1000 + i));
    // The literal is split because "b" and "e" are hex digits and would otherwise be read as part
    // of the \xBC escape.
    served.insert(served.begin() + 7,
                  "de.\xC3\xBC"
                  "ber");                      // ü, UTF-8 on the wire
    served.push_back("alt.\xF0\x9F\x98\x80");  // U+1F600
    served.push_back("alt.\xEF\xBC\xA1");      // U+FF21
    ScriptedServer server(ListScript({ScriptedServer::Send(Listing(served))}));
    RecordingProgress progress;
    // The key's upper-case letters and port must not show in the file name, which is checked below
    // as "news.example.org.txt".
    const GroupListResult result = Download(server, u"News.Example.org:119", progress);
    ASSERT_TRUE(result.ok) << Narrow(result.error);

    // U+1F600 comes first because its leading surrogate D83D is below FF21; sorting the UTF-8
    // bytes would put EF before F0 and reverse the two.
    std::vector<std::string> expected = {"alt.\xF0\x9F\x98\x80", "alt.\xEF\xBC\xA1",
                                         "de.\xC3\xBC"
                                         "ber"};
    for (int i = 1; i <= 205; ++i)
        expected.push_back("grp." + std::to_string(1000 + i));
    // "de." sorts before "grp."; the two "alt." names in UTF-16 order.
    std::string file;
    for (const std::string& name : expected)
        file += name + "\n";
    EXPECT_EQ(File("news.example.org.txt"), file);
    EXPECT_EQ(Narrow(result.names), expected);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"news.example.org.txt"});
    // One LIST is enough for the whole download; QUIT comes from the Disconnect in Download.
    EXPECT_THAT(server.Transcript(), ElementsAre("LIST", "QUIT"));

    const int count = static_cast<int>(served.size());  // 208
    // Stops the test here if there are too few events, since the next check forms an iterator
    // three places in.
    ASSERT_GE(progress.events.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(progress.events.begin(), progress.events.begin() + 3),
                ElementsAre("status Reading group list...", "range 0 100", "position 0"));
    std::vector<std::string> statuses = {"Reading group list..."};
    // A count is reported at every twelfth name, so the last of the 17 counts is 204 and the full
    // 208 is never announced.
    for (int n = 12; n <= count; n += 12)
        statuses.push_back("Reading group list (" + std::to_string(n) + ")...");
    statuses.push_back("Sorting groups list...");
    EXPECT_EQ(progress.statuses, statuses);

    // Reading: one step per name, 100 wraps to 0. Writing: range 0..count, one step per line.
    std::vector<int> positions = {0};
    // The range 0 to 100 has 101 positions, hence the divisor: name 100 gives 100, name 101 gives
    // 0 and name 208 gives 6.
    for (int n = 1; n <= count; ++n)
        positions.push_back(n % 101);
    // Writing starts its own range, so the position goes back to 0 before the first line.
    positions.push_back(0);
    for (int n = 1; n <= count; ++n)
        positions.push_back(n);
    EXPECT_EQ(progress.positions, positions);
    EXPECT_THAT(progress.events, Contains("range 0 " + std::to_string(count)));
    // One abort check per name read and per line written.
    EXPECT_EQ(progress.checks, 2 * count);
}

TEST_F(GroupListDownloadTest, FailuresKeepThePreviousListAndLeaveNoTemporaryFile) {
    // Mixed line ends and a byte that is not valid UTF-8 make the comparison strict: a list that
    // was read and written back, instead of left alone, would not come out the same.
    const std::string previous = "old.one\r\nold.two\n\xFF\n";
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.push_back("alt.n" + std::to_string(i));
    struct Case {
        const char* what;
        std::vector<ScriptedServer::Step> answer;
        int abortAt;
        const char* error;
    };
    // The refused LIST must pass on the server's own line, while a connection lost or silent after
    // "215" gives the transport's text, even though complete names had already arrived. With 30
    // names, check 10 falls into reading; check 35 is past the 30 read checks and falls on the
    // fifth line written, when an output file may already be partly filled.
    const Case cases[] = {
        {"LIST refused", {ScriptedServer::Send("502 no permission\r\n")}, 0, "502 no permission"},
        {"connection dropped mid-list",
         {ScriptedServer::Send("215 list\r\nalt.a 1 1 y\r\nalt.b 1 1 y\r\nalt.c 1"),
          ScriptedServer::Close()},
         0,
         "Error fetch groups"},
        {"server silent mid-list",
         {ScriptedServer::Send("215 list\r\nalt.a 1 1 y\r\n"), ScriptedServer::Pause(800)},
         0,
         "Error fetch groups"},
        {"abort while reading",
         {ScriptedServer::Send(Listing(thirty))},
         10,
         "Process aborted by user"},
        {"abort while writing",
         {ScriptedServer::Send(Listing(thirty))},
         35,
         "Process aborted by user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that damage done by one case cannot show up in the next.
        Write("news.example.org.txt", previous);
        ScriptedServer server(ListScript(c.answer));
        RecordingProgress progress(c.abortAt);
        const GroupListResult result = Download(server, u"news.example.org", progress);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(Narrow(result.error), c.error);
        // Holds for the abort while writing too, where the whole list had been read: a failed
        // result hands out no names.
        EXPECT_THAT(result.names, IsEmpty());
        EXPECT_EQ(File("news.example.org.txt"), previous);
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"news.example.org.txt"});
        if (c.abortAt != 0) {
            EXPECT_EQ(progress.checks, c.abortAt) << "went on after the abort";
        }
    }
}

TEST_F(GroupListDownloadTest, HostileHostsReplaceOnlyTheirOwnList) {
    Write("news.example.org.txt", "neighbour\n");
    Write("sorted_groups.txt", "stale\n");
    const std::u16string keys[] = {u"sorted_groups", u"..\\..\\evil", u".grouplist-x",
                                   u"../up:119"};
    // Both files exist from the start, so the run for "sorted_groups" replaces content without
    // adding an entry; the other keys each add their own file.
    std::set<std::string> expected = {"news.example.org.txt", "sorted_groups.txt"};
    for (const std::u16string& key : keys) {
        SCOPED_TRACE(Narrow(key));
        ScriptedServer server(ListScript({ScriptedServer::Send(Listing({"b.two", "a.one"}))}));
        RecordingProgress progress;
        const GroupListResult result = Download(server, key, progress);
        ASSERT_TRUE(result.ok) << Narrow(result.error);
        // Takes the host through the same parse as a real key, so the port of "../up:119" is not
        // part of the expected name.
        const std::string name = Narrow(GroupListFileName(ParseServerKey(key).host));
        expected.insert(name);
        EXPECT_EQ(File(name), "a.one\nb.two\n");
        EXPECT_EQ(FolderEntries(), expected);
    }
    // The neighbour's list is compared after all the runs, since a name that escaped its own file
    // might have hit it in any of them.
    EXPECT_EQ(File("news.example.org.txt"), "neighbour\n");
    // Nothing beside the database folder.
    const std::filesystem::path parent = std::filesystem::path(folder_).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        EXPECT_EQ(entry.path(), std::filesystem::path(folder_));
}

// ---- Filter and reading back ---------------------------------------------------------------

TEST(GroupFilter, AllSubstringOrPatternIgnoringCase) {
    struct Case {
        const char16_t* filter;
        const char16_t* name;
        bool passes;
    };
    // Blanks around a filter are dropped. Without "*" or "?" it may match anywhere in the name;
    // with one of them it must cover the whole name, so "comp.*" refuses "alt.comp.lang". "?"
    // takes exactly one character, and U+1F600 counts as one although it is two UTF-16 units. The
    // long run of "a" ending in "b" fails only at its last character, after "*" could have matched
    // in many ways. The last two rows need case folding beyond ASCII.
    const Case cases[] = {
        {u"", u"alt.test", true},
        {u"  \t", u"alt.test", true},
        {u"*", u"alt.test", true},
        {u" ** ", u"", true},
        {u"comp", u"alt.comp.misc", true},
        {u"  COMP ", u"alt.comp.misc", true},
        {u"comp", u"alt.co.mp", false},
        {u"alt.comp.misc.x", u"alt.comp.misc", false},
        {u"comp.*", u"comp.lang.c", true},
        {u"comp.*", u"alt.comp.lang", false},
        {u"*.test", u"pelorin.test", true},
        {u"*.test", u"pelorin.test.data", false},
        {u"alt.?", u"alt.a", true},
        {u"alt.?", u"alt.ab", false},
        {u"alt.?", u"alt.", false},
        {u"alt.?", u"alt.\U0001F600", true},
        {u"*BIN*", u"alt.binaries.misc", true},
        {u"a*b*c", u"aXbYc", true},
        {u"a*b*c", u"aXcYb", false},
        {u"*a*a", u"aaaaaaaaaaaaaab", false},
        {u"\u00C4\u00D6", u"de.\u00E4\u00F6.test", true},
        {u"\u0394*", u"\u03B4.group", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupFilter(c.filter).Passes(c.name), c.passes)
            << "filter \"" << Narrow(c.filter) << "\" name \"" << Narrow(c.name) << "\"";
    }
    EXPECT_TRUE(GroupFilter(u" * ").passesAll());
    EXPECT_FALSE(GroupFilter(u"a").passesAll());
}

TEST(ReadGroupList, LinesCleanedFilteredAndMissingFileIsEmpty) {
    platform::testing::TempDevice device;
    const std::u16string key = u"news.example.org";
    const std::string host = platform::HostPath(GroupListPath(key));
    // One text with all the line forms at once: CRLF, bare LF, doubled CR, empty lines and a last
    // line without an end. FF is never valid in UTF-8 and C3 lacks its second byte because "."
    // follows, so each becomes its own U+FFFD, written EF BF BD below.
    platform::testing::WriteHostFile(
        host, "alt.one\r\n\n\ncomp.lang.c\nbad.\xFF\xC3.name\r\r\n\r\nalt.two");
    std::u16string error;
    EXPECT_THAT(
        Narrow(ReadGroupList(key, GroupFilter(), &error)),
        ElementsAre("alt.one", "comp.lang.c", "bad.\xEF\xBF\xBD\xEF\xBF\xBD.name", "alt.two"));
    EXPECT_EQ(error, u"");
    // The filter ignores case and the names keep their order in the file.
    EXPECT_THAT(Narrow(ReadGroupList(key, GroupFilter(u"ALT"))), ElementsAre("alt.one", "alt.two"));
    EXPECT_THAT(Narrow(ReadGroupList(key, GroupFilter(u"*.c"))), ElementsAre("comp.lang.c"));

    // A missing list: empty, no error, nothing created.
    EXPECT_THAT(ReadGroupList(u"other.example.org", GroupFilter(), &error), IsEmpty());
    EXPECT_EQ(error, u"");
    // Guards against a read that opens the file in a mode that creates it.
    EXPECT_FALSE(platform::FileExists(GroupListPath(u"other.example.org")));

    // Something that is not a readable file: empty, with the reason.
    std::filesystem::create_directories(platform::HostPath(GroupListPath(u"folder.example")));
    EXPECT_THAT(ReadGroupList(u"folder.example", GroupFilter(), &error), IsEmpty());
    // Only the beginning is fixed; the reason that follows is left open.
    EXPECT_THAT(Narrow(error), StartsWith(Narrow(kErrorReadingGroupList)));
}

}  // namespace
}  // namespace usenet
