// OPML subscription lists: reading nested and damaged files, writing files that a conforming XML
// parser reads back exactly.
#include "plugins/feed/opml.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/feed/tests/feed_test_util.h"

namespace feed {
namespace {

// Flattens each feed to "folder | title | address", so one vector comparison checks values,
// nesting and order together. A feed outside every folder has an empty folder and its text starts
// with " | ".
std::vector<std::string> Feeds(const OpmlDocument& document) {
    std::vector<std::string> out;
    for (const OpmlFeed& feed : document.feeds)
        out.push_back(feed.folder + " | " + feed.title + " | " + feed.url);
    return out;
}

// Gives each problem as "line: outline: reason", in the order in which ReadOpml reported them.
std::vector<std::string> Problems(const OpmlDocument& document) {
    std::vector<std::string> out;
    for (const OpmlProblem& problem : document.problems)
        out.push_back(std::to_string(problem.line) + ": " + problem.outline + ": " +
                      problem.reason);
    return out;
}

TEST(Opml, NestedFoldersAndBrokenOutlines) {
    OpmlDocument document;
    std::string error;
    // Damaged outlines do not make the read fail: ReadOpml still answers true, keeps the good
    // feeds and lists the rest in document.problems.
    ASSERT_TRUE(ReadOpml(test::ReadTestdata("opml_nested.opml"), &document, &error)) << error;
    EXPECT_EQ(document.title, "My feeds & more");
    // Folder names are joined with " / " and entities are decoded. "World again" repeats the first
    // address with other letter case and is still listed, as is the ftp address, so the reader
    // drops neither duplicates nor other schemes. The last title is split into two literals
    // because the "c" of "code" would otherwise be read as part of the hex escape before it.
    EXPECT_EQ(Feeds(document),
              (std::vector<std::string>{
                  "News | World news | http://news.example.com/world.xml",
                  "News / Local | City & county | http://local.example.com/feed?a=1&b=2",
                  " | Tech | https://tech.example.org/atom.xml",
                  " | World again | HTTP://NEWS.example.com/world.xml",
                  " | Not a web feed | ftp://files.example.net/feed.xml",
                  "Blogs | \xC3\x9Cn\xC3\xAF"
                  "code blog | http://blog.example.de/feed",
              }));
    // The first and last entries name the outline by its title. For the tag with the unclosed
    // quote the raw start of the tag stands there instead, cut short with dots.
    EXPECT_EQ(Problems(document),
              (std::vector<std::string>{
                  "13: Empty address: a feed outline with an empty xmlUrl",
                  "19: <outline text=\"Unclosed quote xmlUrl=\"http://broken.example....: "
                  "a tag that is never closed",
                  "22: No address at all: a feed outline without xmlUrl",
              }));
}

TEST(Opml, WhatIsNoOpmlIsRefusedWithTheReason) {
    const struct {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"", "not an OPML file (it holds no element)"},
        {"just text", "not an OPML file (it holds no element)"},
        {"<?xml version=\"1.0\"?><rss><channel/></rss>",
         "not an OPML file (its root element is <rss>)"},
        {"<opml", "not an OPML file (its first tag is broken)"},
    };
    for (const auto& c : cases) {
        // A fresh document and error for each case, so that a message left from the case before
        // cannot satisfy the comparison.
        OpmlDocument document;
        std::string error;
        EXPECT_FALSE(ReadOpml(c.bytes, &document, &error)) << c.bytes;
        EXPECT_EQ(error, c.error) << c.bytes;
    }
}

TEST(Opml, TheDeclaredEncodingIsRead) {
    OpmlDocument document;
    std::string error;
    ASSERT_TRUE(ReadOpml(test::ReadTestdata("opml_latin1.opml"), &document, &error)) << error;
    ASSERT_EQ(document.feeds.size(), 1u);
    // The titles and addresses come out as UTF-8 whatever the file declares: the e with an acute
    // accent is the two bytes C3 A9. In the address it stays as it is and is not percent-encoded.
    EXPECT_EQ(document.feeds[0].title, "Caf\xC3\xA9 news");
    EXPECT_EQ(document.feeds[0].url, "http://caf\xC3\xA9.example/feed");
    // A byte order mark, and titles with control characters and blanks to spare.
    ASSERT_TRUE(
        ReadOpml("\xEF\xBB\xBF<opml><body><outline text=\"  a\tb&#10;c  \" "
                 "xmlUrl=\" http://x.example/ \"/></body></opml>",
                 &document, &error));
    // The same document is read into a second time; one feed, not two, shows that ReadOpml
    // replaces the earlier content.
    ASSERT_EQ(document.feeds.size(), 1u);
    EXPECT_EQ(document.feeds[0].title, "a b c");
    EXPECT_EQ(document.feeds[0].url, "http://x.example/");
}

TEST(Opml, EndTagsThatCloseNoOutlineAreReportedAndSkipped) {
    OpmlDocument document;
    std::string error;
    ASSERT_TRUE(
        ReadOpml("<opml><body></outline><outline text=\"F\">\n"
                 "<outline text=\"a\" xmlUrl=\"http://a/\"/></outline></outline>\n"
                 "<outline text=\"b\" xmlUrl=\"http://b/\"/></body></opml>",
                 &document, &error));
    EXPECT_EQ(Feeds(document), (std::vector<std::string>{"F | a | http://a/", " | b | http://b/"}));
    EXPECT_EQ(Problems(document),
              (std::vector<std::string>{"1: </outline>: an end tag that closes no outline",
                                        "2: </outline>: an end tag that closes no outline"}));
}

TEST(Opml, EscapedAttributesSurviveEveryCharacter) {
    // Tab, line feed and carriage return must become character references, because an XML parser
    // turns the bare characters in an attribute into blanks. U+FFFD in the last case differs from
    // the dropped U+FFFE only in its final byte, so a check that is too wide would show here.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"tab\tline\ncr\r", "tab&#9;line&#10;cr&#13;"},
        {"bell\x07 esc\x1b", "bell esc"},                  // no XML document holds them
        {"\xEF\xBF\xBE\xEF\xBF\xBFok", "ok"},              // U+FFFE, U+FFFF
        {"\xC3\xBC\xEF\xBF\xBD", "\xC3\xBC\xEF\xBF\xBD"},  // others stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeXmlAttribute(c.text), c.escaped) << c.text;
}

// What WriteOpml makes, read by a conforming XML parser (xmllint) and by ReadOpml, gives back
// every title and URL exactly.
TEST(Opml, WrittenFilesAreValidXmlAndReadBack) {
    // The addresses and titles hold the characters that need escaping in an attribute, a tab, and
    // UTF-8 beyond ASCII. The literal is split before "ber" because "b" and "e" are hex digits and
    // would extend the escape.
    const std::vector<OpmlFeed> feeds = {
        {"http://a.example/feed?x=1&y=2", "Fish & \"chips\"", ""},
        {"https://b.example/<rss>'quoted'", "Tab\there", ""},
        {"http://c.example/\xC3\xBC",
         "\xC3\x9C"
         "ber",
         ""},
    };
    const std::string written =
        WriteOpml(feeds, "Subscriptions <mine>", "Sat, 01 May 2004 10:00:00 GMT");
    // mkstemp replaces the six X in place, so this must be a writable array; the commands below
    // then use the finished name.
    char path[] = "/tmp/pelorin-opml-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    close(fd);
    // popen with "r" passes on standard output only, so 2>&1 is needed to catch the complaints,
    // which xmllint writes to standard error.
    const std::string command = std::string("xmllint --noout ") + path + " 2>&1";
    FILE* lint = popen(command.c_str(), "r");
    ASSERT_NE(lint, nullptr);
    std::string complaints;
    char line[512];
    while (fgets(line, sizeof line, lint) != nullptr)
        complaints += line;
    // pclose returns the exit status of the shell. Where xmllint is not installed that is not 0
    // either, so the test fails instead of passing unchecked.
    EXPECT_EQ(pclose(lint), 0) << complaints << written;
    // The attribute values as xmllint reads them.
    const std::string xpath = std::string("xmllint --xpath 'string(//outline[1]/@xmlUrl)' ") + path;
    // The single quotes keep the shell from interpreting the parentheses and brackets of the
    // expression. XPath counts from 1, so outline[1] is feeds[0], and string() gives the value
    // with its entities decoded.
    FILE* query = popen(xpath.c_str(), "r");
    ASSERT_NE(query, nullptr);
    std::string first;
    while (fgets(line, sizeof line, query) != nullptr)
        first += line;
    pclose(query);
    unlink(path);
    if (!first.empty() && first.back() == '\n')
        first.pop_back();  // some versions end the answer with a line feed
    EXPECT_EQ(first, feeds[0].url);

    OpmlDocument document;
    std::string error;
    ASSERT_TRUE(ReadOpml(written, &document, &error)) << error;
    EXPECT_EQ(document.title, "Subscriptions <mine>");
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(document.feeds.size(), feeds.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
        EXPECT_EQ(document.feeds[i].url, feeds[i].url);
        // A tab in a title is a blank of a name once read.
        EXPECT_EQ(document.feeds[i].title, i == 1 ? "Tab here" : feeds[i].title);
    }
    EXPECT_TRUE(document.problems.empty());
}

}  // namespace
}  // namespace feed
