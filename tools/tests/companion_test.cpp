// The companion as users run it, against the test transports: the command line, subscribing,
// the group and article listings with their exact columns, showing and exporting articles,
// posting and sending, settings, autorestore and the busy markers of killed runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/server_key.h"
#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/http_proxy.h"
#include "shared/settings/settings_store.h"
#include "shared/settings/startup.h"
#include "shared/settings/tests/marker_holder_process.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDevice;
using testing::Companion;
using testing::FakeTransportFolder;
using testing::FirstControl;
using testing::RunOptions;
using testing::RunResult;

// Relative to the device root. Tests append a group's base name and an extension, such as
// comp.test.bdy, and turn the result into a host path with Host.
constexpr char kFolder[] = "My Documents/NewsGroups/";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CompanionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = device_.Host("calls.log");
        options_.device = device_.root();
        options_.transports = FakeTransportFolder();
        options_.environment = {{"PELORIN_FAKE_TRANSPORT_LOG", log_},
                                {"PELORIN_INDEX_IN_FOREGROUND", "1"}};
    }

    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
        // Works on a copy, so the input given for one run does not leak into the next.
        RunOptions options = options_;
        options.input = input;
        return Companion(args, options);
    }
    // Runs and expects success.
    std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
        const RunResult run = Run(args, input);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        return run.out;
    }

    // How often the transports were called so (the log's lines start with the library name).
    int Calls(const std::string& call) const {
        // The blank in front ties the match to the start of a call's name, but the end stays open:
        // "Fetch" counts fetches with any arguments, "Fetch 1" those whose arguments start with 1.
        // Pass as much of the call as the test must tell apart.
        const std::string log = platform::testing::ReadHostFile(log_);
        int n = 0;
        for (size_t at = log.find(" " + call); at != std::string::npos;
             at = log.find(" " + call, at + 1)) {
            ++n;
        }
        return n;
    }

    // A fixed moment in March 2026, so expected listings can be written out: At(4, 9) shows as
    // 2026-03-04T09:05:09Z. Day and hour are the parts that decide the order of articles.
    static message::DateTime At(uint16_t day, uint16_t hour) {
        message::DateTime t;
        t.year = 2026;
        t.month = 3;
        t.day = day;
        t.hour = hour;
        t.minute = 5;
        t.second = 9;
        return t;
    }

    // Adds an article as synchronization stores it.
    static int32_t Add(groupdb::GroupDatabase* db, const std::string& id, const std::string& parent,
                       const std::string& from, const std::string& subject, const std::string* text,
                       const message::DateTime& time, const std::string* source = nullptr) {
        // A null text stores an article without a body and a null source one without its raw form;
        // both cases are needed by the listing, show and export tests. Strings are handed over as
        // bytes in the group's own code page, so a test using other than ASCII sets that code page
        // first.
        groupdb::ArticleRecord record;
        record.SetFrom(from);
        record.SetSubject(subject);
        record.SetParentId(parent);
        record.SetMessageId(id);
        record.SetTime(time);
        record.SetDateText(message::FormatDate(time, false));
        // Stays -1 if storing fails; EXPECT_TRUE notes the failure but lets the test go on. In a
        // new group the articles added are numbered 0, 1, 2 in the order of the calls.
        int32_t n = -1;
        EXPECT_TRUE(db->AddArticle(&record, text, source, true, &n));
        return n;
    }

    TempDevice device_;
    std::string log_;
    RunOptions options_;
};

// Exit status 2 stands for a command line that is itself wrong (unknown word, missing or surplus
// argument), 1 for one that can be read but not carried out, such as a missing group or folder. A
// new case has to be sorted by that rule.
TEST(CompanionCommandLine, WrongCallsAreRefusedWithAReason) {
    TempDevice device;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* errorText;
    };
    // The limit 40000 is refused because a group holds its limit in 16 signed bits, where 32767 is
    // the largest value. Cases with a bad folder use paths below the temporary device, so they are
    // known not to exist.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"--device", device.root()}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--verbose", "groups"}, 2, "unknown option '--verbose'"},
        {{"--device"}, 2, "--device needs a folder"},
        {{"--device=", "groups"}, 2, "--device needs a folder"},
        {{"--transports"}, 2, "--transports needs a folder"},
        {{"--device", device.root(), "groups", "extra"}, 2, "takes no arguments"},
        {{"--device", device.Host("no such folder"), "groups"}, 1, "does not exist"},
        {{"--transports", device.Host("none"), "groups"}, 1, "does not exist"},
        {{"--device", device.root(), "groups", "--csv"}, 2, "unknown option '--csv'"},
        {{"--device", device.root(), "articles"}, 2, "needs GROUP"},
        {{"--device", device.root(), "articles", "nowhere"}, 1, "no group 'nowhere'"},
        {{"--device", device.root(), "subscribe", "uucp", "x"}, 2, "unknown kind 'uucp'"},
        {{"--device", device.root(), "subscribe", "nntp", "host"}, 2, "needs SERVERKEY and GROUP"},
        {{"--device", device.root(), "subscribe", "nntp", "h", "g", "--limit", "40000"},
         2,
         "--limit takes a number"},
        {{"--device", device.root(), "subscribe", "nntp", "h", "g", "--limit"},
         2,
         "'--limit' needs a value"},
        {{"--device", device.root(), "subscribe", "nntp", "h", "g", "--overwrite", "--overwrite"},
         2,
         "given twice"},
        {{"--device", device.root(), "subscribe", "rss", "ftp://x/feed"},
         1,
         "must start with http:// or https://"},
        {{"--device", device.root(), "subscribe", "rss", "http://"}, 1, "names no host"},
        {{"--device", device.root(), "subscribe", "nntp", "host", "bad\tname"},
         1,
         "control characters"},
        {{"--device", device.root(), "outbox", "attic"}, 2, "the folder is outbox"},
        {{"--device", device.root(), "show", "g"}, 2, "needs GROUP and a record number"},
        {{"--device", device.root(), "export", "g"}, 2, "needs GROUP and --mbox FILE"},
        {{"--device", device.root(), "set", "A"}, 2, "needs NAME and VALUE"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        // Several cases give no --device, or a broken one. The variable points those at the
        // temporary device, so that no case can end up working on the data of the person running
        // the tests.
        options.environment = {{"PELORIN_DEVICE", device.root()}};
        const RunResult run = Companion(c.args, options);
        EXPECT_EQ(run.status, c.status) << c.errorText;
        EXPECT_TRUE(Contains(run.err, c.errorText)) << run.err;
        // A refusal leaves standard output empty, so a script reading it cannot take an error
        // message for data.
        EXPECT_EQ(run.out, "");
    }
    // Naming a missing device must fail without creating the folder as a side effect.
    EXPECT_FALSE(fs::exists(device.Host("no such folder")));

    // Runs without device or transports: help must work before anything is set up. Each command is
    // looked for at the start of a line after two blanks, so a mention inside another command's
    // description does not count.
    const RunResult help = Companion({"--help"}, RunOptions());
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"subscribe", "groups", "sync", "send", "pack", "post", "outbox",
                                "articles", "show", "export", "get", "set", "check"}) {
        EXPECT_TRUE(Contains(help.out, std::string("\n  ") + command)) << command;
    }
}

TEST_F(CompanionTest, SubscribeCreatesGroupsAsTheWizardsDo) {
    using groupdb::GroupFlag;
    constexpr uint16_t kNew = groupdb::kGroupNew;
    constexpr uint16_t kReformat = groupdb::kGroupReformat;
    struct Case {
        std::vector<std::string> args;
        // Base is the name of the group's files and is what Open takes; name is the one kept in
        // the group's header. They differ when the name holds characters unfit for a file name.
        std::u16string base;
        std::u16string name;
        std::u16string key;
        int16_t signature;
        int32_t readPointer;
        int16_t limit;
        uint16_t flags;
    };
    // The read pointer starts at -2, or at -1 with --from-start. The limit is 300 unless given,
    // and 0 is stored as 0 rather than replaced by the default. Options may stand before, between
    // or after the plain arguments. A feed without a name takes its URL's host without the port,
    // and in the named one the colon and both quotation marks become underscores in the base:
    // Chan: "news" gives Chan_ _news_.
    const Case cases[] = {
        {{"nntp", "news.example", "comp.test"},
         u"comp.test",
         u"comp.test",
         u"news.example",
         0,
         -2,
         300,
         kNew | kReformat},
        {{"nntp", "news.example:563,SSL", "de.alt", "--limit", "50", "--from-start",
          "--headers-only", "--keep-source"},
         u"de.alt",
         u"de.alt",
         u"news.example:563,SSL",
         0,
         -1,
         50,
         kNew | kReformat | groupdb::kGroupHeadersOnly | groupdb::kGroupKeepSources},
        {{"nntp", "news.example", "--limit=0", "no.limit"},
         u"no.limit",
         u"no.limit",
         u"news.example",
         0,
         -2,
         0,
         kNew | kReformat},
        {{"rss", "http://feeds.example:8080/news.xml"},
         u"feeds.example",
         u"feeds.example",
         u"http://feeds.example:8080/news.xml",
         51,
         -2,
         300,
         kNew | kReformat | groupdb::kGroupShowHtml | groupdb::kGroupKeepSources},
        {{"rss", "https://feeds.example/a", "Chan: \"news\""},
         u"Chan_ _news_",
         u"Chan: \"news\"",
         u"https://feeds.example/a",
         51,
         -2,
         300,
         kNew | kReformat | groupdb::kGroupShowHtml | groupdb::kGroupKeepSources},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"subscribe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ok(args);
        // Opened after the command has exited, so the checks see what reached the files, not what
        // the command held in memory.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(c.base)) << platform::Utf16ToUtf8(c.base);
        EXPECT_EQ(db.groupName(), c.name);
        EXPECT_EQ(db.serverKey(), c.key);
        EXPECT_EQ(db.transportSignature(), c.signature);
        EXPECT_EQ(db.readPointer(), c.readPointer);
        EXPECT_EQ(db.articleLimit(), c.limit);
        EXPECT_EQ(db.groupFlags(), c.flags);
        // Subscribing has no case with another value here, so 14 is the default each new group
        // gets.
        EXPECT_EQ(db.keepDays(), 14);
        EXPECT_EQ(db.RecordCount(), 0);
    }

    // A password is stored protected, never in clear text.
    Ok({"subscribe", "nntp", "reader:s3cret-word@news.example", "comp.secret"});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.secret"));
        const std::string key = platform::Utf16ToUtf8(db.serverKey());
        // User and host stay readable around the protected part; the password between them is what
        // must not appear.
        EXPECT_EQ(key.rfind("reader:", 0), 0u);
        EXPECT_FALSE(Contains(key, "s3cret"));
        EXPECT_TRUE(Contains(key, "@news.example"));
    }

    // The password may come from standard input instead of the command line; it is stored
    // protected all the same and opens to what was given.
    const struct {
        const char* key;
        const char* input;
        const char* group;
        const char* stored;  // the key with its password opened
    } fromInput[] = {
        {"reader@news.example", "s3cret-word\n", "comp.input", "reader:s3cret-word@news.example"},
        {"reader:@news.example:563,SSL", "p@ss:word\r\n", "comp.input.ssl",
         "reader:p@ss:word@news.example:563,SSL"},
    };
    // One input ends in LF and the other in CR LF, and neither ending may become part of the
    // password. The second password, p@ss:word, itself holds the two characters that separate the
    // parts of a key, so protecting and opening must not split it there. Its key ends the user
    // with a colon and nothing after it, which counts as no password given.
    for (const auto& c : fromInput) {
        Ok({"subscribe", "nntp", "--password-stdin", c.key, c.group}, c.input);
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(c.group))) << c.group;
        const std::string key = platform::Utf16ToUtf8(db.serverKey());
        // The mark $p1$ follows the user's colon and tells a protected password from one in clear
        // text.
        EXPECT_EQ(key.rfind("reader:$p1$", 0), 0u) << key;
        EXPECT_FALSE(Contains(key, "s3cret")) << key;
        // The first check cannot fail for p@ss:word, which does not contain s3cret; this one
        // covers both passwords.
        EXPECT_FALSE(Contains(key, "word")) << key;
        std::u16string opened;
        std::string why;
        // Hiding the password is not enough: the stored key must also open to exactly the server,
        // user and password given, or the group could not connect.
        ASSERT_TRUE(usenet::UnprotectServerKey(db.serverKey(), &opened, &why)) << why;
        EXPECT_EQ(platform::Utf16ToUtf8(opened), c.stored);
    }
    const struct {
        std::vector<std::string> args;
        const char* input;
        const char* why;
    } refusedInput[] = {
        {{"nntp", "news.example", "comp.none"}, "pw\n", "names the user"},
        {{"nntp", "reader:pw@news.example", "comp.none"}, "pw\n", "holds a password already"},
        {{"nntp", "reader@news.example", "comp.none"}, "", "no password"},
        {{"nntp", "reader@news.example", "comp.none"}, "\n", "no password"},
        {{"rss", "http://feeds.example/a"}, "pw\n", "news servers only"},
    };
    // The flag is refused when there is no user to attach the password to, when the key already
    // carries one, when the input is empty or just a line feed, and for feeds. The exact status is
    // left open, since some of these are wrong calls and others wrong input.
    for (const auto& r : refusedInput) {
        std::vector<std::string> args{"subscribe", "--password-stdin"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const RunResult run = Run(args, r.input);
        EXPECT_NE(run.status, 0) << r.why;
        EXPECT_TRUE(Contains(run.err, r.why)) << run.err;
    }
    // A refusal must come before the group is created; a file left here would make the next
    // attempt fail as already existing.
    EXPECT_FALSE(fs::exists(device_.Host(std::string(kFolder) + "comp.none.eco")));

    // The overwrite question is a refusal unless --overwrite is given.
    {
        // One stored article makes a replacement visible: the count must still be 1 after the
        // refusal and 0 after --overwrite.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        const std::string text = "kept";
        Add(&db, "<x@y>", "", "A <a@b>", "S", &text, At(4, 9));
    }
    const RunResult again = Run({"subscribe", "nntp", "other.example", "comp.test"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(Contains(again.err, "already exists")) << again.err;
    EXPECT_TRUE(Contains(again.err, "--overwrite"));
    {
        // Both the article and the server key are checked, so a refusal that had already rewritten
        // the header but kept the articles would be noticed too.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        EXPECT_EQ(db.RecordCount(), 1);
        EXPECT_EQ(db.serverKey(), u"news.example");
    }
    Ok({"subscribe", "nntp", "other.example", "comp.test", "--overwrite"});
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"comp.test"));
    EXPECT_EQ(db.RecordCount(), 0);
    EXPECT_EQ(db.serverKey(), u"other.example");
}

// A new user's first command: standard output stays empty for scripts, standard error says
// where the companion looked and how to subscribe; 'where' names the folders in use.
TEST_F(CompanionTest, EmptyDeviceSaysWhereItLookedAndHowToSubscribe) {
    // An empty device is a normal state and not an error, hence status 0 although standard error
    // has text.
    const RunResult run = Run({"groups"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(
        run.err, "no groups in the database folder " + device_.root() + "/My Documents/NewsGroups"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "pelorinctl subscribe rss URL")) << run.err;
    const std::string where = Ok({"where"});
    // The line feed belongs to the match: it shows that the path ends there and is not the
    // beginning of a longer one.
    EXPECT_TRUE(Contains(where, "device " + device_.root() + "\n")) << where;
    EXPECT_TRUE(Contains(where, "database " + device_.root() + "/My Documents/NewsGroups\n"))
        << where;
}

TEST_F(CompanionTest, GroupsListsNamesTransportsAndCounts) {
    // Subscribed in an order other than that of the names, so the expected output also shows that
    // the listing sorts: "a/b channel" is made second and comes first.
    Ok({"subscribe", "nntp", "news.example", "comp.test"});
    Ok({"subscribe", "rss", "http://feeds.example/x.xml", "a/b channel"});
    Ok({"subscribe", "nntp", "news.example", "zz.quiet"});
    {
        // Five articles are added and record 2 is deleted, which leaves 4. Record 0 is read and
        // record 1 is locked, which leaves the 2 of the next column; then come 1 locked article
        // and 0 for not passive.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        const std::string text = "t";
        for (int i = 0; i < 5; ++i)
            Add(&db, "<" + std::to_string(i) + "@x>", "", "A <a@b>", "S", &text, At(4, 9));
        db.SetRead(0, true);
        db.SetLocked(1, 1);
        db.Delete(2);
        // Opening the second group with the same object moves it on from comp.test, so the calls
        // above must come before this line.
        ASSERT_TRUE(db.Open(u"zz.quiet"));
        db.SetPassive(true);
    }
    // The columns are name, transport signature, articles, unread, locked and passive. The name
    // comes from the group's header: the slash in "a/b channel" could not be part of a file name.
    EXPECT_EQ(Ok({"groups", "--tsv"}),
              "a/b channel\t51\t0\t0\t0\t0\n"
              "comp.test\t0\t4\t2\t1\t0\n"
              "zz.quiet\t0\t0\t0\t0\t1\n");
    const std::vector<std::string> lines = testing::Lines(Ok({"groups"}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Contains(lines[1], "comp.test")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], "nntp"));
    EXPECT_TRUE(Contains(lines[2], "passive"));

    // A damaged group is named on standard error; the others are still listed.
    platform::testing::WriteHostFile(device_.Host(std::string(kFolder) + "broken.eco"), "junk");
    // Status 1 tells a script that the listing is incomplete, even though three sound groups are
    // still printed.
    const RunResult run = Run({"groups", "--tsv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "'broken'")) << run.err;
    EXPECT_EQ(testing::Lines(run.out).size(), 3u);
}

TEST_F(CompanionTest, ArticlesShowAndExportWhatIsStored) {
    Ok({"subscribe", "nntp", "news.example", "comp.test"});
    // Stored as KOI8-R bytes under the group's code page 20866. The listings must show it in
    // UTF-8, while the export keeps the original encoding.
    const std::string koi8Subject = "\xf0\xd2\xc9\xd7\xc5\xd4 (hi)";  // "Привет" in KOI8-R
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        db.SetCodePage(20866);
        // The lines starting with "From " and ">From " are there for the export below, where both
        // need quoting.
        const std::string one = "First line\nFrom the start\n>From quoted\n";
        const std::string two = "Reply\twith tab\n";
        const std::string source =
            "From: Bob <bob@x>\nSubject: Re: One\nMessage-ID: <2@x>\n\nReply\nFrom here\n";
        // Builds one thread of three, 1 answered by 2 answered by 3, and an article whose parent
        // is not stored. Article 3 has no text and article 2 alone has a raw source, so each kind
        // of record passes through the listing, show and export.
        Add(&db, "<1@x>", "", "Ann <ann@x>", koi8Subject, &one, At(4, 9));
        Add(&db, "<2@x>", "<1@x>", "Bob <bob@x>", "Re: One", &two, At(4, 10), &source);
        Add(&db, "<3@x>", "<2@x>", "\"Cid C\" <cid@x>", "Re: Re: One", nullptr, At(5, 8));
        Add(&db, "<4@x>", "<gone@x>", "Dan <dan@x>", "Orphan", &two, At(3, 7));
        db.SetRead(1, true);
        db.SetLocked(3, 1);
    }
    // The columns are record number, identifier, parent, content flags, read, locked, time, author
    // and subject. The content flags are 0 for the article without text, 1 for those with text
    // alone and 13 for the one that also has its raw source.
    EXPECT_EQ(Ok({"articles", "comp.test", "--tsv"}),
              "0\t<1@x>\t\t1\t0\t0\t2026-03-04T09:05:09Z\tAnn <ann@x>\tПривет (hi)\n"
              "1\t<2@x>\t<1@x>\t13\t1\t0\t2026-03-04T10:05:09Z\tBob <bob@x>\tRe: One\n"
              "2\t<3@x>\t<2@x>\t0\t0\t0\t2026-03-05T08:05:09Z\t\"Cid C\" <cid@x>\tRe: Re: One\n"
              "3\t<4@x>\t<gone@x>\t1\t0\t1\t2026-03-03T07:05:09Z\tDan <dan@x>\tOrphan\n");
    // Thread order: starts by time (the orphan first), replies below them.
    EXPECT_EQ(Ok({"articles", "comp.test", "--threads", "--tsv"}),
              "0\t3\t<4@x>\t<gone@x>\t1\t0\t1\t2026-03-03T07:05:09Z\tDan <dan@x>\tOrphan\n"
              "0\t0\t<1@x>\t\t1\t0\t0\t2026-03-04T09:05:09Z\tAnn <ann@x>\tПривет (hi)\n"
              "1\t1\t<2@x>\t<1@x>\t13\t1\t0\t2026-03-04T10:05:09Z\tBob <bob@x>\tRe: One\n"
              "2\t2\t<3@x>\t<2@x>\t0\t0\t0\t2026-03-05T08:05:09Z\t\"Cid C\" <cid@x>\tRe: Re: "
              "One\n");
    const std::vector<std::string> plain = testing::Lines(Ok({"articles", "comp.test"}));
    ASSERT_EQ(plain.size(), 4u);
    // In the plain listing N marks an unread article, L a locked one and T one whose text is
    // stored. Record 1 was marked read and so loses its N; record 3 is both unread and locked.
    EXPECT_TRUE(Contains(plain[0], "N--T")) << plain[0];
    EXPECT_TRUE(Contains(plain[0], "Привет (hi)"));
    EXPECT_TRUE(Contains(plain[1], "---T")) << plain[1];
    EXPECT_TRUE(Contains(plain[3], "NL-T")) << plain[3];

    // By number and by identifier; the author as the viewer shows it.
    const std::string shown = Ok({"show", "comp.test", "<2@x>"});
    EXPECT_EQ(shown.rfind("From: Bob\nSubj: Re: One\nDate: ", 0), 0u) << shown;
    EXPECT_TRUE(Contains(shown, "\n\nReply")) << shown;
    EXPECT_EQ(Ok({"show", "comp.test", "0"}).rfind("From: Ann\nSubj: Привет (hi)\n", 0), 0u);
    EXPECT_EQ(Ok({"show", "comp.test", "1", "--source"}),
              "From: Bob <bob@x>\nSubject: Re: One\nMessage-ID: <2@x>\n\nReply\nFrom here\n");
    // Asking for the source of an article stored without one is an error. The headers are not
    // rebuilt here as the export does, because the result would not be what the server sent.
    const RunResult noSource = Run({"show", "comp.test", "0", "--source"});
    EXPECT_EQ(noSource.status, 1);
    EXPECT_TRUE(Contains(noSource.err, "no raw source")) << noSource.err;
    // An unknown identifier and a number beyond the four records, 0 to 3, both have to fail.
    EXPECT_EQ(Run({"show", "comp.test", "<none@x>"}).status, 1);
    EXPECT_EQ(Run({"show", "comp.test", "17"}).status, 1);

    // The mbox: raw sources as they are, other articles rebuilt; "From " lines quoted.
    const std::string mbox = device_.Host("out.mbox");
    Ok({"export", "comp.test", "--mbox", mbox});
    // The separator lines use the sender's address and a day padded to two places. Rebuilt
    // articles declare the group's koi8-r and encode a subject outside ASCII as an encoded word;
    // article 2 is copied from its source and gains no headers. One > is put before "From " and
    // also before ">From ", so a reader can undo the quoting by removing exactly one. The header
    // "From:" has no blank there and stays as it is. Article 3 has an empty body.
    EXPECT_EQ(platform::testing::ReadHostFile(mbox),
              "From ann@x Wed Mar  4 09:05:09 2026\n"
              "From: Ann <ann@x>\n"
              "Subject: =?koi8-r?B?8NLJ18XUIChoaSk=?=\n"
              "Date: Wed, 04 Mar 2026 09:05:09 +0000\n"
              "Message-ID: <1@x>\n"
              "Newsgroups: comp.test\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=koi8-r\n"
              "Content-Transfer-Encoding: 8bit\n"
              "\n"
              "First line\n"
              ">From the start\n"
              ">>From quoted\n"
              "\n"
              "From bob@x Wed Mar  4 10:05:09 2026\n"
              "From: Bob <bob@x>\n"
              "Subject: Re: One\n"
              "Message-ID: <2@x>\n"
              "\n"
              "Reply\n"
              ">From here\n"
              "\n"
              "From cid@x Thu Mar  5 08:05:09 2026\n"
              "From: \"Cid C\" <cid@x>\n"
              "Subject: Re: Re: One\n"
              "Date: Thu, 05 Mar 2026 08:05:09 +0000\n"
              "Message-ID: <3@x>\n"
              "References: <2@x>\n"
              "Newsgroups: comp.test\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=koi8-r\n"
              "Content-Transfer-Encoding: 8bit\n"
              "\n"
              "\n"
              "From dan@x Tue Mar  3 07:05:09 2026\n"
              "From: Dan <dan@x>\n"
              "Subject: Orphan\n"
              "Date: Tue, 03 Mar 2026 07:05:09 +0000\n"
              "Message-ID: <4@x>\n"
              "References: <gone@x>\n"
              "Newsgroups: comp.test\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=koi8-r\n"
              "Content-Transfer-Encoding: 8bit\n"
              "\n"
              "Reply\twith tab\n"
              "\n");
    // The missing folders are not created for the user; the export fails and names the problem.
    const RunResult unwritable =
        Run({"export", "comp.test", "--mbox", device_.Host("no/such/folder/x.mbox")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(Contains(unwritable.err, "cannot create")) << unwritable.err;

    // A symbolic link placed at the temporary name the export once used is never followed:
    // the file it points at stays as it was, and the export still succeeds.
    const std::string outside = device_.Host("outside.txt");
    platform::testing::WriteHostFile(outside, "not to be touched\n");
    const std::string linked = device_.Host("linked.mbox");
    ASSERT_EQ(symlink(outside.c_str(), (linked + ".part").c_str()), 0);
    Ok({"export", "comp.test", "--mbox", linked});
    EXPECT_EQ(platform::testing::ReadHostFile(outside), "not to be touched\n");
    // The link must also still be there: the export neither writes through it nor clears it away
    // to reuse the name.
    EXPECT_TRUE(fs::is_symlink(linked + ".part"));
    EXPECT_FALSE(fs::is_symlink(linked));
    // The group has not changed since the first export, so both files must be equal byte for byte.
    // This also shows that the export was complete and not merely successful by status.
    EXPECT_EQ(platform::testing::ReadHostFile(linked), platform::testing::ReadHostFile(mbox));
}

// Servers choose From, Subject, Message-ID, bodies and names: none of it reaches the terminal
// as a control (window title, clear screen, clipboard write, backspace, an 8-bit CSI), and a
// line break inside a subject does not forge rows of the listing.
TEST_F(CompanionTest, TextFromServersReachesTheTerminalOnlyInAVisibleForm) {
    Ok({"subscribe", "nntp", "news.example", "comp.test"});
    // An operating system command starts with ESC ] and ends with BEL. Both ends are bytes that
    // must come out as visible escapes.
    const std::string title = "\x1b]0;owned\x07";
    const std::string clipboard = "\x1b]52;c;cm0gLXJmIH4=\x07";
    const std::string clear = "\x1b[2J";
    // The literal is divided after \x9b because a hexadecimal escape takes in all the hex digits
    // that follow: written in one piece, the 31 of "31mred" would become part of it. The pair C2
    // 9B is the UTF-8 form of the control 9B.
    const std::string body =
        "Привет\tkept tab\n" + clipboard + "text" + clear + "\b\b\bover\n\xc2\x9b" + "31mred\x7f\n";
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        // Code page 65001 is UTF-8, so the texts below are checked in the encoding in which C1
        // controls take two bytes.
        db.SetCodePage(65001);
        db.SetGroupFlag(groupdb::kGroupReformat, false);  // the body's lines as they are
        // The identifier holds a lone 9B byte, which is not valid UTF-8, and the subject a line
        // feed followed by text laid out like a row of the plain listing.
        Add(&db, "<1" + clear + "\x9b@x>", "", "Eve" + title + " <eve@x>",
            "Hi" + title + "\n     9 N--T  forged row\r", &body, At(4, 9));
        // The subject is broken UTF-8: C2 is followed by ESC instead of a continuation byte, and
        // E2 82 lacks its third byte before the next ESC. Code that skipped the expected length of
        // a sequence would step over those ESC bytes and let them through.
        Add(&db, "<2@x>", "<1" + clear + "\x9b@x>",
            "Mal\xc2\x9b"
            "2J <mal@x>",
            "Re: \xc2\x1b[2J\xe2\x82" + clipboard, &body, At(4, 10));
    }
    struct Listing {
        std::vector<std::string> args;
        size_t tabsPerLine;  // 0: not tab-separated
    };
    // The nine columns of the tab-separated listing need 8 tabs, and the depth column of --threads
    // makes it 9.
    const Listing listings[] = {
        {{"articles", "comp.test"}, 0},
        {{"articles", "comp.test", "--threads"}, 0},
        {{"articles", "comp.test", "--tsv"}, 8},
        {{"articles", "comp.test", "--threads", "--tsv"}, 9},
    };
    for (const Listing& listing : listings) {
        const std::string out = Ok(listing.args);
        EXPECT_EQ(FirstControl(out), "") << listing.args.back();
        const std::vector<std::string> lines = testing::Lines(out);
        ASSERT_EQ(lines.size(), 2u) << out;  // one line per article
        for (const std::string& line : lines) {
            if (listing.tabsPerLine != 0) {
                EXPECT_EQ(size_t(std::count(line.begin(), line.end(), '\t')), listing.tabsPerLine)
                    << line;
            }
            // Demands the visible escape as well, so that simply dropping the text with its
            // controls would not pass.
            EXPECT_TRUE(Contains(line, "\\x1b")) << line;
        }
    }
    const std::string plain = Ok({"articles", "comp.test"});
    // A control is written as \x and two small hex digits, and the printable characters around it
    // stay. ESC becomes \x1b and BEL \x07.
    EXPECT_TRUE(Contains(plain, "Eve\\x1b]0;owned\\x07 <eve@x>")) << plain;
    EXPECT_TRUE(Contains(plain, "Hi\\x1b]0;owned\\x07\\x0a     9 N--T  forged row\\x0d")) << plain;
    // The two bytes C2 9B are one character and give one escape, \x9b. The lone byte 9B in the
    // identifier looks the same in the output.
    EXPECT_TRUE(Contains(plain, "Mal\\x9b2J")) << plain;
    EXPECT_TRUE(Contains(Ok({"articles", "comp.test", "--tsv"}), "\t<1\\x1b[2J\\x9b@x>\t"));

    // Both articles have the same body, but their headers differ, with the malformed UTF-8 in the
    // second.
    for (const char* which : {"0", "1"}) {
        const std::string shown = Ok({"show", "comp.test", which});
        EXPECT_EQ(FirstControl(shown), "") << which;
        // The body keeps its lines and tabs; only the controls are shown as escapes.
        EXPECT_TRUE(Contains(shown,
                             "\nПривет\tkept tab\n\\x1b]52;c;cm0gLXJmIH4=\\x07text"
                             "\\x1b[2J\\x08\\x08\\x08over\n\\x9b31mred\\x7f\n"))
            << shown;
    }
    // Showing drops the address and the blank before it, and must still escape what remains of the
    // author.
    EXPECT_EQ(Ok({"show", "comp.test", "0"}).rfind("From: Eve\\x1b]0;owned\\x07\nSubj: Hi", 0), 0u);

    // The export is a file for mail programs, not the terminal: its bytes stay as stored.
    const std::string mbox = device_.Host("out.mbox");
    Ok({"export", "comp.test", "--mbox", mbox});
    EXPECT_TRUE(Contains(platform::testing::ReadHostFile(mbox), clipboard + "text" + clear));

    // A name read from a group's header, and messages about it on standard error.
    {
        groupdb::GroupDatabase db;
        // Created directly because a name with control characters is not accepted from the command
        // line, as the refused calls above show for a tab. Such a name can therefore only be
        // tested by writing the header itself.
        ASSERT_TRUE(db.Create(51, u"chan\x1b]0;x\x07", u"http://feeds.example/x", 14, -2));
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"groups"}, {"groups", "--tsv"}, {"show", "chan\x1b]0;x\x07", "<none\x1b[2J>"}}) {
        // Listing prints the name on standard output, while the failed show names the group on
        // standard error. Both are searched together below so that one check fits all three
        // commands.
        const RunResult run = Run(args);
        EXPECT_EQ(FirstControl(run.out), "") << args[0];
        EXPECT_EQ(FirstControl(run.err), "") << args[0];
        EXPECT_TRUE(Contains(run.out + run.err, "chan\\x1b]0;x\\x07")) << run.out << run.err;
    }
}

// The text of a headers-only article is fetched for the first show and kept: later shows read
// it from the store, and .bdy holds one copy.
TEST_F(CompanionTest, ShowFetchesAMissingTextOnceAndStoresItOnce) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    {
        // Sets the flags after subscribing so that the synchronization stores headers without
        // texts, and no sources. Whatever .bdy gains later then comes from show alone.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        db.SetGroupFlag(groupdb::kGroupHeadersOnly, true);
        db.SetGroupFlag(groupdb::kGroupKeepSources, false);
    }
    Ok({"sync"});
    const std::string bdy = device_.Host(std::string(kFolder) + "comp.test.bdy");
    // Measured after the synchronization, so that anything it wrote is not counted as added by
    // show.
    const uintmax_t before = fs::file_size(bdy);
    for (int i = 0; i < 5; ++i) {
        const std::string shown = Ok({"show", "comp.test", "<a2@test>"});
        EXPECT_TRUE(Contains(shown, "\n\nBody two")) << shown;
    }
    // Five shows and one fetch: the first one stores the text and the other four find it there.
    EXPECT_EQ(Calls("LoadArticle"), 1);
    // One blob: its length and reserved words, then the text with its NUL.
    EXPECT_EQ(fs::file_size(bdy), before + 8 + sizeof "Body two\n");
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"comp.test"));
    ASSERT_TRUE(db.SelectById("<a2@test>"));
    EXPECT_TRUE(db.HasText());
    EXPECT_FALSE(db.IsRead());  // showing does not mark read
}

TEST_F(CompanionTest, SyncPostAndSendThroughTheTransports) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    Ok({"subscribe", "rss", "http://feeds.example/x.xml"});
    // Without a group name the command takes all subscribed groups, here one for each of the two
    // transports.
    Ok({"sync"});
    EXPECT_EQ(Ok({"groups", "--tsv"}),
              "comp.test\t0\t3\t3\t0\t0\n"
              "feeds.example\t51\t3\t3\t0\t0\n");
    // One connection for each server also shows that each group was handed to the right transport
    // with its own key.
    EXPECT_EQ(Calls("Connect news.example"), 1);
    EXPECT_EQ(Calls("Connect http://feeds.example/x.xml"), 1);

    // Posting: the sender comes from the settings, the rest from the group.
    const RunResult noSender = Run({"post", "comp.test", "--subject", "Hi"}, "Body\n");
    EXPECT_EQ(noSender.status, 1);
    EXPECT_TRUE(Contains(noSender.err, "LastUserEmail")) << noSender.err;
    Ok({"set", "LastUserName", "Ann Author"});
    Ok({"set", "LastUserEmail", "ann@example.org"});
    struct Refused {
        std::vector<std::string> args;
        std::string input;
        const char* why;
    };
    // Each input has one fault: a subject of two lines, a blank inside a reference, a byte that is
    // not UTF-8, a feed as the target and an unknown group. They run after the sender is set, so
    // that a missing sender cannot be the reason for the refusal.
    const Refused refused[] = {
        {{"post", "comp.test", "--subject", "two\nlines"}, "x", "one line"},
        {{"post", "comp.test", "--subject", "Hi", "--references", "<a b@x>"}, "x", "--references"},
        {{"post", "comp.test", "--subject", "Hi"}, "bad \xff byte", "not valid UTF-8"},
        {{"post", "feeds.example", "--subject", "Hi"}, "x", "does not post"},
        {{"post", "nowhere", "--subject", "Hi"}, "x", "no group"},
    };
    for (const Refused& r : refused) {
        const RunResult run = Run(r.args, r.input);
        EXPECT_EQ(run.status, 1) << r.why;
        EXPECT_TRUE(Contains(run.err, r.why)) << run.err;
    }
    EXPECT_EQ(
        Ok({"post", "comp.test", "--subject", "Hi", "--references", "<a1@test>"}, "Hello\nthere\n"),
        "0\n");
    // Posting puts the article into the outbox without contacting the server; the transport is not
    // called until send or sync.
    EXPECT_EQ(Calls("Post"), 0);
    EXPECT_EQ(Ok({"outbox", "--tsv"}).substr(0, 8), "0\t0\t0\t0\t");
    EXPECT_TRUE(Contains(Ok({"outbox", "outbox", "--tsv"}),
                         "\tcomp.test\tAnn Author <ann@example.org>\tHi\n"));
    Ok({"send"});
    // The body "Hello\nthere\n" is logged with CR LF between its lines and a blank at the end of
    // each. The reference given on the command line arrives with it.
    EXPECT_EQ(Calls("Post Ann Author <ann@example.org>|Hi|Hello \r\nthere |<a1@test>||0|"), 1);
    // A sent item leaves the outbox folder and appears in the sent one, so a second send would not
    // post it again.
    EXPECT_EQ(Ok({"outbox", "outbox"}), "");
    EXPECT_TRUE(Contains(Ok({"outbox", "sent"}), "comp.test"));

    // With SendAllDuringSync the outbox goes out at the start of the run.
    Ok({"post", "comp.test", "--subject", "Second"}, "Again\n");
    Ok({"set", "SendAllDuringSync", "1"});
    Ok({"sync", "comp.test"});
    // Ends after the subject, so this counts the posting whatever its body became. The exact form
    // of a body is checked for the first article above.
    EXPECT_EQ(Calls("Post Ann Author <ann@example.org>|Second|"), 1);
    EXPECT_EQ(Ok({"outbox", "outbox"}), "");

    // Items of a group on a server that refuses stay in the outbox; send fails with the text.
    Ok({"subscribe", "nntp", "refused", "comp.refused"});
    Ok({"post", "comp.refused", "--subject", "Third"}, "x\n");
    const RunResult failed = Run({"send"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(Contains(failed.err, "Error connecting to network : Connection refused"))
        << failed.err;
    // A failed item must remain in the outbox so that a later send can try it again.
    EXPECT_TRUE(Contains(Ok({"outbox", "outbox"}), "Third"));
}

// Everything the companion creates below the device root is the owner's alone, whatever the
// umask lets through: the settings store with its -wal and -shm files, the device key, group
// files, the outbox, the owner files and every folder.
TEST_F(CompanionTest, FilesOfTheDeviceRootAreOwnerOnly) {
    // The commands inherit this mask across fork. With 022 a file created without care gets mode
    // 0644 and fails the test below, since 0644 & 077 is 044; a stricter mask of the developer's
    // would hide that. The old mask is restored afterwards, as it belongs to the whole test
    // process.
    const mode_t before = umask(022);
    // This series of commands makes the various kinds of file: passwords to protect, groups of
    // both kinds, settings, a synchronization and an outbox item. A new kind of file needs a
    // command here before the loop can check it.
    Ok({"subscribe", "nntp", "reader:s3cret-word@news.example", "comp.test", "--from-start"});
    Ok({"subscribe", "rss", "http://feeds.example/x.xml"});
    Ok({"set", "HttpProxy", "ann:pw@proxy.example:3128"});
    Ok({"sync"});
    Ok({"set", "LastUserName", "Ann Author"});
    Ok({"set", "LastUserEmail", "ann@example.org"});
    Ok({"post", "comp.test", "--subject", "Hi"}, "Hello\n");
    umask(before);

    std::set<std::string> seen;
    for (auto it = fs::recursive_directory_iterator(device_.root());
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (path == log_)
            continue;  // the test transports' call log, not the companion's
        struct stat st;
        // lstat looks at the entry itself and does not follow a symbolic link to some other file's
        // mode.
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 077, 0u) << path << " has mode " << std::oct << (st.st_mode & 07777);
        seen.insert(it->path().filename().string());
    }
    // Guards against an empty success: if a file were moved or no longer made, the loop above
    // would find nothing wrong.
    for (const char* name :
         {".registry.db", ".device-key", "comp.test.eco", "NewsGroups", ".owners"})
        EXPECT_EQ(seen.count(name), 1u) << name << " was not made; the check missed it";
}

TEST_F(CompanionTest, GetAndSetSettings) {
    struct Case {
        const char* name;
        const char* value;
        const char* read;
    };
    // Numbers, text and mixtures must read back as they were written. 99999999999 is beyond a
    // 32-bit integer, whose largest value is 2147483647, and has to be kept as text; 12abc must
    // not be cut to 12. The empty value still counts as set and prints just a line feed.
    const Case cases[] = {
        {"TaskTimeout", "50", "50"},           {"Negative", "-7", "-7"},
        {"Text", "Ann Author", "Ann Author"},  {"Unicode", "Привет", "Привет"},
        {"Big", "99999999999", "99999999999"}, {"Empty", "", ""},
        {"Mixed", "12abc", "12abc"},
    };
    for (const Case& c : cases) {
        Ok({"set", c.name, c.value});
        EXPECT_EQ(Ok({"get", c.name}), std::string(c.read) + "\n") << c.name;
    }
    // Stays open while the later commands write, so the reads below also show that changes from
    // other processes are seen.
    settings::SettingsStore store;
    EXPECT_EQ(store.ReadInt(u"TaskTimeout"), 50);
    EXPECT_EQ(store.ReadString(u"Big"), u"99999999999");
    EXPECT_EQ(store.ReadString(u"Text"), u"Ann Author");
    const RunResult missing = Run({"get", "NoSuchValue"});
    // A missing value is an error, which keeps it apart from the value set to an empty string
    // above.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "is not set"));
    EXPECT_EQ(Run({"set", "bad\\name", "1"}).status, 1);

    // The proxy's password is stored protected and never shown; the feed transport reads it
    // back in clear text. A value stored in clear text by older data is shown masked too.
    Ok({"set", "HttpProxy", "ann:s3cret-word@proxy.example:3128"});
    const std::u16string stored = store.Read(settings::kHttpProxy);
    EXPECT_EQ(stored.find(u"s3cret"), std::u16string::npos) << platform::Utf16ToUtf8(stored);
    EXPECT_EQ(stored.rfind(u"ann:$p1$", 0), 0u) << platform::Utf16ToUtf8(stored);
    std::u16string proxy;
    std::string error;
    ASSERT_TRUE(settings::ReadHttpProxy(store, &proxy, &error)) << error;
    EXPECT_EQ(proxy, u"ann:s3cret-word@proxy.example:3128");
    // Written in another case on purpose: setting names match regardless of case, and the masking
    // has to follow, or another spelling would print the password.
    EXPECT_EQ(Ok({"get", "HTTPProxy"}), "ann:****@proxy.example:3128\n");
    // Writes past the set command, which would have protected the password, and so produces the
    // clear-text value.
    store.Write(settings::kHttpProxy, u"ann:s3cret-word@proxy.example:3128");
    EXPECT_EQ(Ok({"get", "httpproxy"}), "ann:****@proxy.example:3128\n");
    Ok({"set", "HttpProxy", "proxy.example:3128"});
    // With no password in it the value is stored and shown unchanged, without a mark or a mask.
    EXPECT_EQ(store.Read(settings::kHttpProxy), u"proxy.example:3128");
    EXPECT_EQ(Ok({"get", "HttpProxy"}), "proxy.example:3128\n");
}

TEST_F(CompanionTest, InterruptedRunsAreRepairedBeforeTheNextCommand) {
    Ok({"subscribe", "nntp", "news.example", "comp.test"});
    const std::string text = "t";
    {
        // This article is in the backup and must survive; the one added after the backup must not.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        Add(&db, "<kept@x>", "", "A <a@b>", "S", &text, At(4, 9));
    }
    // A run backed the group up, stored an article, and was killed with the group open.
    ASSERT_TRUE(groupdb::Backup(u"comp.test"));
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        Add(&db, "<half@x>", "", "A <a@b>", "S", &text, At(4, 9));
    }
    // Markers whose owner is gone (an older build's, or a killed program's).
    settings::SettingsStore store;
    const std::u16string marker = settings::BusyMarkerName(u"comp.test");
    // Writing the value directly creates a marker that no process holds, which is how a killed
    // program leaves it.
    store.WriteInt(marker, 1);
    store.WriteInt(settings::kOutboxBusy.name, 1);
    // A running program's marker stays.
    settings::testing::MarkerHolderProcess live(u"Locked-live");
    ASSERT_TRUE(live.acquired());

    // Without a terminal the group is restored, and the command says so.
    const RunResult run = Run({"groups", "--tsv"});
    // Repairing is not a failure: the command goes on to do its own work and succeeds, and the
    // repair is reported on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "Locked-comp.test, OutboxBusy")) << run.err;
    EXPECT_TRUE(Contains(run.err, "'comp.test' was restored from its backup")) << run.err;
    // Two articles were stored before the run, and the count of 1 shows that the group went back
    // to its backup. The listing is made after the repair, not before it.
    EXPECT_EQ(run.out, "comp.test\t0\t1\t1\t0\t0\n");
    EXPECT_FALSE(store.Exists(marker));
    EXPECT_FALSE(store.Exists(settings::kOutboxBusy.name));
    EXPECT_TRUE(store.Exists(u"Locked-live"));
    // The backup is used up by the restore. If it stayed, the next command would restore again and
    // lose whatever had been stored since.
    EXPECT_FALSE(groupdb::HasBackup(u"comp.test"));
    // From here on Locked-live has no living owner, so the next command has a marker to clear but
    // no group to restore.
    live.Kill();

    // The next command finds nothing to repair but the marker of the program now gone, and
    // leaves no owner file of its own behind.
    const RunResult quiet = Run({"check"});
    EXPECT_EQ(quiet.status, 0) << quiet.err << quiet.out;
    EXPECT_FALSE(Contains(quiet.err, "restored"));
    EXPECT_TRUE(Contains(quiet.err, "Locked-live")) << quiet.err;
    EXPECT_FALSE(store.Exists(u"Locked-live"));
    EXPECT_TRUE(fs::is_empty(device_.Host(".owners")));
}

// Two real processes: a synchronization in progress holds its group against every other
// program (start-up cleanup, opening, packing); killed, it leaves markers that the next
// cleanup removes.
TEST_F(CompanionTest, RunningSyncHoldsItsGroupUntilKilled) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    RunOptions slow = options_;
    // Twenty seconds in the fetch is far longer than the checks below need, so the group stays
    // held until the kill.
    slow.environment.push_back({"PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS", "20000"});
    const pid_t sync = testing::StartCompanion({"sync"}, slow);
    ASSERT_GT(sync, 0);
    settings::SettingsStore store;
    const std::u16string marker = settings::BusyMarkerName(u"comp.test");
    // Waits up to 1000 times 10 ms, about ten seconds, for both the marker and a logged fetch. The
    // process is then known to be inside the slow call.
    for (int i = 0; i < 1000 && !(store.Exists(marker) && Calls("Fetch") > 0); ++i)
        usleep(10000);
    ASSERT_TRUE(store.Exists(marker));

    // This test is the second process: its start-up leaves the live marker alone.
    EXPECT_TRUE(settings::RunStartupSteps(0).removedBusyMarkers.empty());
    // The marker's presence alone does not say whether its owner lives; this asks for the holder
    // and must find another process.
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kOtherProcess);
    groupdb::GroupDatabase db;
    const store::OpenStatus opened = db.Open(u"comp.test");
    EXPECT_EQ(opened.reason, store::OpenReason::kBusy);
    EXPECT_EQ(opened.text, u"comp.test: group is busy");
    // A companion that cannot do its work because of it says so and fails.
    const RunResult pack = Run({"pack", "comp.test"});
    EXPECT_EQ(pack.status, 1);
    EXPECT_TRUE(Contains(pack.err, "comp.test: group is busy")) << pack.err;
    const RunResult show = Run({"articles", "comp.test"});
    EXPECT_EQ(show.status, 1);
    EXPECT_TRUE(Contains(show.err, "in use by another program")) << show.err;
    const RunResult check = Run({"check", "comp.test"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(Contains(check.err, "not checked")) << check.err;

    // SIGKILL cannot be caught, so the process has no chance to remove its marker. Reaping it with
    // waitpid makes sure it is gone before the holder is asked for.
    kill(sync, SIGKILL);
    waitpid(sync, nullptr, 0);
    // The marker still exists but has no holder. That is the state which allows the start-up steps
    // to remove it.
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kNone);
    const std::vector<std::u16string> removed = settings::RunStartupSteps(0).removedBusyMarkers;
    EXPECT_NE(std::find(removed.begin(), removed.end(), marker), removed.end());
    EXPECT_FALSE(store.Exists(marker));
    // The object that was refused as busy can be used again once the group is free.
    EXPECT_TRUE(db.Open(u"comp.test"));
}

// Ctrl-C while the transport waits on a slow server: the run asks the transport to disconnect,
// which ends the wait, so the companion stops within a second instead of after the wait.
TEST_F(CompanionTest, InterruptEndsARunWaitingOnTheServer) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    RunOptions slow = options_;
    slow.environment.push_back({"PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS", "20000"});
    // A process started in the background has no captured output, so its messages go to a file
    // that is read after it has ended.
    const std::string errors = device_.Host("sync.err");
    const pid_t sync = testing::StartCompanion({"sync"}, slow, errors);
    ASSERT_GT(sync, 0);
    for (int i = 0; i < 1000 && Calls("Fetch") == 0; ++i)
        usleep(10000);
    ASSERT_GT(Calls("Fetch"), 0);
    // The fetch is logged around its start; the further half second gives the transport time to
    // settle into its wait before the signal arrives.
    usleep(500000);
    const auto asked = std::chrono::steady_clock::now();
    kill(sync, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(sync, &status, 0), sync);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    // The limit leaves some room for a slow machine, yet is far below the 20 seconds the fetch
    // would take, so a run that sat out the wait cannot pass.
    EXPECT_LT(waited, 1.5);
    // The program has to end by its own exit with status 1. Death by the signal would fail here,
    // as it would skip the orderly end of the run.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Contains(platform::testing::ReadHostFile(errors), "Process aborted by user"))
        << platform::testing::ReadHostFile(errors);
    // The fetch the stop cut short is not reported as the server's failure.
    EXPECT_FALSE(Contains(platform::testing::ReadHostFile(errors), "connection closed"))
        << platform::testing::ReadHostFile(errors);
    // The stop disconnects once; the end of the run must not disconnect a second time.
    EXPECT_EQ(Calls("Disconnect"), 1);
    EXPECT_TRUE(Contains(Ok({"check"}), "group comp.test: ok"));
}

// Two runs started together on one device: taking the group is atomic, so one run has it and
// the other says it is busy and fails; the group's files stay sound.
TEST_F(CompanionTest, TwoSyncsStartedTogetherNeverShareAGroup) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    RunOptions slow = options_;
    // The delay stretches the fetching so that the two runs overlap. Without it the first could
    // finish before the second starts, and both would rightly succeed.
    slow.environment.push_back({"PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS", "200"});
    const std::string errors[2] = {device_.Host("first.err"), device_.Host("second.err")};
    pid_t runs[2];
    // Both are started before either is waited for; waiting inside this loop would run them one
    // after the other.
    for (int i = 0; i < 2; ++i) {
        runs[i] = testing::StartCompanion({"sync"}, slow, errors[i]);
        ASSERT_GT(runs[i], 0);
    }
    int succeeded = 0;
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(runs[i], &status, 0), runs[i]);
        ASSERT_TRUE(WIFEXITED(status));
        // Which run gets the group is not fixed, so the loop accepts either one and counts the
        // successes. The other must fail for the stated reason and not for some different one.
        if (WEXITSTATUS(status) == 0) {
            ++succeeded;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_TRUE(Contains(platform::testing::ReadHostFile(errors[i]), "group is busy"))
                << platform::testing::ReadHostFile(errors[i]);
        }
    }
    EXPECT_EQ(succeeded, 1);
    // A loser that had fetched before noticing the conflict would raise this number above 4.
    EXPECT_EQ(Calls("Fetch 1"), 4);  // one run fetched the three articles (and the end)
    EXPECT_EQ(testing::Lines(Ok({"articles", "comp.test", "--tsv"})).size(), 3u);
    EXPECT_TRUE(Contains(Ok({"check"}), "group comp.test: ok"));
    // The winner has to take its marker away, and the loser must not leave one behind.
    EXPECT_FALSE(settings::SettingsStore().Exists(settings::BusyMarkerName(u"comp.test")));
}

TEST_F(CompanionTest, OnATerminalAutorestoreAsksAndProgressIsShown) {
    Ok({"subscribe", "nntp", "news.example", "comp.test", "--from-start"});
    const std::string text = "t";
    // Taken while the group is still empty. The article added next exists in the group alone, so
    // restoring would remove it and keeping the group preserves it.
    ASSERT_TRUE(groupdb::Backup(u"comp.test"));
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"comp.test"));
        Add(&db, "<left@x>", "", "A <a@b>", "S", &text, message::NowUtc());  // not expired
    }
    int terminal = -1;
    // Gives the child a pseudo-terminal as standard input, output and error. The usual helper uses
    // files, with which the companion restores without asking.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("PELORIN_FAKE_TRANSPORT_LOG", log_.c_str(), 1);
        const std::string device = device_.root();
        const std::string transports = FakeTransportFolder();
        const std::string program = testing::CompanionPath();
        execl(program.c_str(), program.c_str(), "--device", device.c_str(), "--transports",
              transports.c_str(), "sync", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Answer No to the question: the backup goes, the group stays as the run left it.
    std::string seen;
    bool answered = false;
    for (;;) {
        // Ten seconds without output end the loop, so a companion that hangs fails the checks
        // below instead of being read forever.
        pollfd wait{terminal, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // The normal end as well: on Linux, reading the terminal's near side fails once the child
        // has closed the other.
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
        // The question may arrive in pieces, so the whole text so far is searched. It stays in
        // that text, and the flag keeps later reads from answering again.
        if (!answered && Contains(seen, "[Y/n]")) {
            ASSERT_EQ(write(terminal, "n\n", 2), 2);
            answered = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(answered) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_TRUE(Contains(seen,
                         "Group database comp.test will be restored from backup. Are you "
                         "sure? [Y/n]"))
        << seen;
    EXPECT_TRUE(Contains(seen, "the backup of an interrupted run was deleted")) << seen;
    // Carriage return and ESC [K go back to the start of the line and clear it, so progress is
    // rewritten in place. This is expected on a terminal.
    EXPECT_TRUE(Contains(seen, "\r\033[Kcomp.test")) << seen;
    EXPECT_FALSE(groupdb::HasBackup(u"comp.test"));
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"comp.test"));
    // Three articles fetched by the synchronization and the one left by the interrupted run. A
    // restore would have given 3.
    EXPECT_EQ(db.RecordCount(), 4);
}

}  // namespace
}  // namespace companion
