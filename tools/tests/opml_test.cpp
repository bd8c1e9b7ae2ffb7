// import --opml and export --opml: subscriptions moved between readers, as a separate process.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/feed/opml.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

using testing::CompanionDevice;
using testing::Lines;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// PELORIN_SOURCE_DIR comes from the build, so the file is read from the source tree. The line
// numbers 13, 19 and 22 expected in the first import test are positions in opml_nested.opml:
// adding or removing a line above them there changes the messages.
std::string Fixture(const std::string& name) {
    return platform::testing::ReadHostFile(std::string(PELORIN_SOURCE_DIR) +
                                           "/plugins/feed/testdata/" + name);
}

// Every group of a device: name -> "signature key readPointer limit flags".
std::map<std::string, std::string> Groups(const CompanionDevice& device) {
    // Neither ListGroups nor ReadGroupHeader takes a device, so the root has to be set first.
    // Setting it on each call lets a test read several devices in turn; afterwards it stays on the
    // device read last.
    platform::SetDeviceRoot(device.device().root());
    std::map<std::string, std::string> groups;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        // An unreadable header is recorded as a failure and the loop goes on, since gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        if (!groupdb::ReadGroupHeader(base, &header)) {
            ADD_FAILURE() << platform::Utf16ToUtf8(base);
            continue;
        }
        // Tests compare the whole string, so a difference in any of the six fields, keepDays being
        // the last, makes them fail. The name is only the key: two groups of one name would leave
        // a single entry.
        groups[platform::Utf16ToUtf8(header.groupName())] =
            std::to_string(header.transportSignature()) + " " +
            platform::Utf16ToUtf8(header.serverKey()) + " " + std::to_string(header.readPointer()) +
            " " + std::to_string(header.articleLimit()) + " " +
            std::to_string(header.groupFlags()) + " " + std::to_string(header.keepDays());
    }
    return groups;
}

// Subscribed by "subscribe rss": what an imported feed must look like.
std::string AsSubscribed(const std::string& url) {
    // A fresh device has no other group that could clash with the name "Reference". The name is
    // not part of the returned value, so the result can be compared with a group of any name; at()
    // throws if the subscription made no group.
    CompanionDevice reference;
    reference.Ok({"subscribe", "rss", url, "Reference"});
    return Groups(reference).at("Reference");
}

TEST(OpmlImport, NestedFileWithDuplicatesAndBrokenOutlines) {
    CompanionDevice device;
    // One feed of the file is subscribed already; another's title names a group already.
    device.Ok({"subscribe", "rss", "http://blog.example.de/feed", "Mine"});
    // Same title as an outline of the file but another URL, so the import must take that feed
    // under a free name, "Tech (2)", and not skip it.
    device.Ok({"subscribe", "rss", "http://other.example/tech", "Tech"});
    const std::string file = device.device().Host("subscriptions.opml");
    platform::testing::WriteHostFile(file, Fixture("opml_nested.opml"));

    const testing::RunResult run = device.Run({"import", "--opml", file});
    // Status 1 although three feeds were subscribed: one outline not taken is enough, and the rest
    // are still imported. Skipped duplicates are counted apart from those not taken.
    EXPECT_EQ(run.status, 1) << "outlines were not taken: " << run.err;
    // Compared whole, so order counts too. "World again" repeats a feed subscribed earlier in this
    // same run, and its URL differs only in the case of scheme and host. The literal is split
    // before "code" because a \x escape would take the "c" as another hex digit.
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "subscribed 'World news' <http://news.example.com/world.xml>",
                  "subscribed 'City & county' <http://local.example.com/feed?a=1&b=2>",
                  "subscribed 'Tech (2)' <https://tech.example.org/atom.xml>",
                  "skipped 'World again' <HTTP://NEWS.example.com/world.xml>: already "
                  "subscribed as 'World news'",
                  "skipped '\xC3\x9Cn\xC3\xAF"
                  "code blog' <http://blog.example.de/feed>: already subscribed as 'Mine'",
              }));
    for (const char* reported :
         {"pelorinctl: import: line 13: outline 'Empty address' not taken: a feed outline "
          "with an empty xmlUrl",
          "pelorinctl: import: line 19: outline '<outline text=\"Unclosed quote",
          "a tag that is never closed",
          "pelorinctl: import: line 22: outline 'No address at all' not taken: a feed outline "
          "without xmlUrl",
          "pelorinctl: import: feed 'Not a web feed' <ftp://files.example.net/feed.xml> not "
          "taken: the URL must start with http:// or https://",
          "pelorinctl: import: 3 subscribed, 2 already subscribed, 4 not taken"}) {
        EXPECT_TRUE(Contains(run.err, reported)) << reported << "\n" << run.err;
    }

    // Each made exactly as "subscribe rss" makes a feed group.
    const std::map<std::string, std::string> groups = Groups(device);
    // Two groups from the setup and three imported; skipped and refused outlines add none.
    EXPECT_EQ(groups.size(), 5u);
    // AsSubscribed moves the device root to its own reference device. That does no harm here
    // because `groups` was filled before.
    EXPECT_EQ(groups.at("World news"), AsSubscribed("http://news.example.com/world.xml"));
    EXPECT_EQ(groups.at("City & county"), AsSubscribed("http://local.example.com/feed?a=1&b=2"));
    EXPECT_EQ(groups.at("Tech (2)"), AsSubscribed("https://tech.example.org/atom.xml"));

    // Options apply to every feed taken; a second import finds them all subscribed.
    const std::string more = device.device().Host("more.opml");
    platform::testing::WriteHostFile(
        more,
        "<opml version=\"2.0\"><body><outline text=\"Late\" xmlUrl=\"http://late.example/\"/>"
        "</body></opml>");
    device.Run({"import", "--opml", more, "--limit", "50", "--from-start"});
    const std::string late = Groups(device).at("Late");
    // Server key, read pointer -1 and article limit 50, in the order Groups writes them. The
    // closing space keeps a limit such as 500 from matching.
    EXPECT_TRUE(Contains(late, " http://late.example/ -1 50 ")) << late;
    const testing::RunResult again = device.Run({"import", "--opml", file});
    // The three feeds imported before and the two duplicates make five; the same four outlines are
    // refused again.
    EXPECT_TRUE(Contains(again.err, "0 subscribed, 5 already subscribed, 4 not taken"))
        << again.err;
    // The five groups from before and "Late".
    EXPECT_EQ(Groups(device).size(), 6u);
}

TEST(OpmlImport, WhatCannotBeReadChangesNothing) {
    CompanionDevice device;
    const std::string rss = device.device().Host("feed.xml");
    platform::testing::WriteHostFile(rss, "<?xml version=\"1.0\"?><rss><channel/></rss>");
    // Status 2 goes with a command line that is refused, 1 with a file that cannot be used.
    // feed.xml exists and is well-formed XML, so in the cases naming it only the arguments or the
    // root element can be at fault.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"import"}, 2, "import: needs --opml FILE"},
        {{"import", "--opml", rss, "extra"}, 2, "import: needs --opml FILE"},
        {{"import", "--opml", rss, "--limit", "x"}, 2, "--limit takes a number"},
        {{"import", "--opml", device.device().Host("missing.opml")}, 1, "cannot read"},
        {{"import", "--opml", rss}, 1, "is not an OPML file (its root element is <rss>)"},
        {{"export", "--opml", device.device().Host("x.opml"), "Group"}, 2, "no GROUP"},
        {{"export", "--opml", device.device().Host("x.opml"), "--mbox", "y"}, 2, "no GROUP"},
    };
    for (const auto& c : cases) {
        const testing::RunResult run = device.Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.error << run.err;
        EXPECT_TRUE(Contains(run.err, c.error)) << run.err;
    }
    // All cases ran on this one device, so a group left behind by any of them shows here.
    EXPECT_TRUE(Groups(device).empty());
}

// A list of 100,000 outlines once made groups until the device was full; one import makes a
// bounded number, and says of the rest that they were not taken.
TEST(OpmlImport, ThousandsOfOutlinesMakeABoundedNumberOfGroups) {
    platform::testing::TempDevice device;
    std::string opml = "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>";
    for (int i = 0; i < 100000; ++i)
        opml += "<outline text=\"f" + std::to_string(i) + "\" xmlUrl=\"http://127.0.0.1:9/f" +
                std::to_string(i) + ".xml\"/>";
    opml += "</body></opml>";
    feed::OpmlDocument document;
    std::string error;
    ASSERT_TRUE(feed::ReadOpml(opml, &document, &error)) << error;
    ASSERT_EQ(document.feeds.size(), 100000u);
    const std::vector<feed::ImportedFeed> outcomes =
        feed::ImportFeeds(document, feed::FeedSubscription(), 5);
    ASSERT_EQ(outcomes.size(), 100000u);
    size_t subscribed = 0;
    for (const feed::ImportedFeed& outcome : outcomes) {
        if (outcome.outcome == feed::ImportedFeed::Outcome::kSubscribed)
            ++subscribed;
        else
            EXPECT_EQ(outcome.reason, feed::kImportBoundReason);
    }
    EXPECT_EQ(subscribed, 5u);
    EXPECT_EQ(groupdb::ListGroups().size(), 5u);
}

TEST(OpmlExport, ValidXmlThatAnotherDeviceImportsToTheSameSubscriptions) {
    CompanionDevice device;
    // Names and URLs hold characters that XML must escape, quotes of both kinds and non-ASCII
    // text. "ber" stands in a literal of its own because "b" would be read as part of the \x9C
    // escape.
    const std::vector<std::pair<std::string, std::string>> feeds = {
        {"http://a.example/feed?x=1&y=2", "Fish & \"chips\""},
        {"https://b.example/q?t='<rss>'", "Angle <brackets>"},
        {"http://c.example/\xC3\xBC",
         "\xC3\x9C"
         "ber"},
        {"http://d.example/", "d.example"},
    };
    for (const auto& [url, name] : feeds)
        device.Ok({"subscribe", "rss", url, name});
    device.Ok({"subscribe", "nntp", "news.example", "comp.test"});  // not a feed: not exported
    const std::string file = device.device().Host("export.opml");
    device.Ok({"export", "--opml", file});

    // A conforming parser reads it, with every xmlUrl exactly as subscribed.
    const std::string lint = "xmllint --noout '" + file + "' 2>&1";
    // The shell gets the path in single quotes, so it must not contain one. Error output is joined
    // to the pipe to appear in the failure text; without xmllint installed the shell's nonzero
    // status fails the check.
    FILE* pipe = popen(lint.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string complaints;
    char line[512];
    // A line longer than the buffer arrives in pieces, which are simply joined.
    while (fgets(line, sizeof line, pipe) != nullptr)
        complaints += line;
    EXPECT_EQ(pclose(pipe), 0) << complaints;
    const std::string query = "xmllint --xpath '//outline/@xmlUrl' '" + file + "' 2>/dev/null";
    pipe = popen(query.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string urls;
    while (fgets(line, sizeof line, pipe) != nullptr)
        urls += line;
    pclose(pipe);
    // xmllint prints each attribute escaped again, one per line: four feed outlines.
    EXPECT_EQ(Lines(urls).size(), 4u) << urls;
    const std::string written = platform::testing::ReadHostFile(file);
    // The exact spelling is pinned, not just the meaning: & becomes &amp;, and below even the
    // apostrophe is escaped inside double quotes.
    EXPECT_TRUE(Contains(written, "xmlUrl=\"http://a.example/feed?x=1&amp;y=2\"")) << written;
    EXPECT_TRUE(Contains(written, "xmlUrl=\"https://b.example/q?t=&apos;&lt;rss&gt;&apos;\""))
        << written;
    // No feed URL above contains this text, so a match could only come from the nntp group.
    EXPECT_FALSE(Contains(written, "news.example"));

    // Imported on another device: the same feed subscriptions, nothing more.
    CompanionDevice other;
    const std::string copy = other.device().Host("import.opml");
    platform::testing::WriteHostFile(copy, written);
    const testing::RunResult imported = other.Run({"import", "--opml", copy});
    // Unlike the nested file, nothing here is refused, so the status is 0.
    EXPECT_EQ(imported.status, 0) << imported.err;
    std::map<std::string, std::string> exported = Groups(device);
    // With the nntp group taken out, both maps must be equal, names included, which shows that the
    // escaped titles also survive the round trip.
    exported.erase("comp.test");
    EXPECT_EQ(Groups(other), exported);
}

}  // namespace
}  // namespace companion
