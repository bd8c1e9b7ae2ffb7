// Flowed text (RFC 3676): reading it (reflow by its own rules, also when quoting for a reply),
// writing it for sending, and telling it from fixed text by an article's Content-Type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/message/mime_article.h"
#include "shared/message/text_reformatter.h"

namespace message {
namespace {

std::string Reflow(std::string_view text, TextFormat format, int width = 75,
                   std::string_view quoteMark = "") {
    ReformatOptions options;
    options.input = format;
    const TextReformatter reformatter(nullptr, 65001, text, width, quoteMark, options);
    return std::string(reformatter.Result());
}

std::string AsFlowed(std::string_view text, int width) {
    ReformatOptions options;
    options.flowedOutput = true;
    const TextReformatter reformatter(nullptr, 65001, text, width, "", options);
    return std::string(reformatter.Result());
}

struct ReadCase {
    const char* name;
    std::string text;
    TextFormat format;
    int width;
    const char* quoteMark;
    std::string shown;  // display output: every line ends in " \n"
};

TEST(FlowedText, IsReflowedByItsOwnRules) {
    const ReadCase cases[] = {
        {"soft breaks join, a hard one ends the paragraph",
         "Hello \nworld, this is \nflowed.\nNext line\n", TextFormat::kFlowed, 75, "",
         "Hello world, this is flowed. \nNext line \n"},
        // Short and list-like lines that the guessing would split stay in their paragraph,
        // and two long hard lines are never joined.
        {"no paragraph is guessed",
         "Hi \n- not a list \n1. nor this\n" + std::string(40, 'a') + "\n" + std::string(40, 'b') +
             "\n",
         TextFormat::kFlowed, 75, "",
         "Hi - not a list 1. nor this \n" + std::string(40, 'a') + " \n" + std::string(40, 'b') +
             " \n"},
        {"delsp=yes drops the space of a soft break", "Diction \nary words \nend\n",
         TextFormat::kFlowedDelSp, 75, "", "Dictionary wordsend \n"},
        {"without delsp that space is text", "Diction \nary\n", TextFormat::kFlowed, 75, "",
         "Diction ary \n"},
        {"one space of stuffing is removed, more indentation stays",
         " >not a quote\n From me\n   code\n", TextFormat::kFlowed, 75, "",
         ">not a quote \nFrom me \n  code \n"},
        {"quote depth by the leading marks, a change of depth ends the paragraph",
         ">> deep \n>> deeper\n> flat \n> text \n>> back\nmine\n", TextFormat::kFlowed, 75, "",
         " >> deep deeper \n > flat text \n >> back \nmine \n"},
        {"the signature separator stands alone, also after a soft line", "Bye \n-- \nJane \nRoe\n",
         TextFormat::kFlowed, 75, "", "Bye \n-- \nJane Roe \n"},
        {"a quoted empty line is an empty line", "> a\n>\n> b\n", TextFormat::kFlowed, 75, "",
         " > a \n\n > b \n"},
        {"a long paragraph wraps to the width, quoted lines keep their marks",
         "> one two three \n> four five six\n", TextFormat::kFlowed, 14, "",
         " > one two \n > three four \n > five six \n"},
        {"quoting for a reply adds a level, plain lines get the mark",
         "> quoted \ntext\nmine \nhere\n", TextFormat::kFlowed, 75, "JR>",
         " >> quoted \n JR> text \n JR> mine here \n"},
        {"CR LF line ends", "a \r\nb\r\n", TextFormat::kFlowed, 75, "", "a b \n"},
        {"UTF-8 of mixed scripts", "Привет, \n世界 \nand ελληνικά\n", TextFormat::kFlowed, 75, "",
         "Привет, 世界 and ελληνικά \n"},
        {"a last soft line without an end", "open \nend ", TextFormat::kFlowed, 75, "",
         "open end \n"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(Reflow(c.text, c.format, c.width, c.quoteMark), c.shown) << c.name;
    }
}

TEST(FlowedText, FixedTextKeepsTheGuessing) {
    // The same lines read as fixed text: paragraphs are guessed and trailing spaces mean
    // nothing.
    const std::string words = "A line of text that is long enough ";
    EXPECT_EQ(Reflow(words + "\nto be joined to the next one\n" + words, TextFormat::kFixed, 200),
              words + "to be joined to the next one " + words + "\n");
    EXPECT_EQ(Reflow(" >not a quote", TextFormat::kFixed), " > not a quote \n");
}

struct WriteCase {
    const char* name;
    const char* text;
    int width;
    const char* sent;
};

TEST(FlowedText, IsWrittenForSending) {
    const WriteCase cases[] = {
        {"soft breaks end in a space, the paragraph's last line does not",
         "one two three four five six\n\nnext", 12, "one two \nthree four \nfive six\n\nnext\n"},
        {"quoted lines keep their depth", "> > quoted words here and more", 14,
         ">> quoted \n>> words here \n>> and more\n"},
        {"initials are not a depth: their lines get hard breaks (and stuffing)",
         "JR> quoted words here", 14, "  JR> quoted\n  JR> words\n  JR> here\n"},
        {"From, > and a space at the start of a line are stuffed", "aaaa bbbb From here > x", 10,
         "aaaa bbbb \n From here \n > x\n"},
        {"the signature separator keeps its space", "Bye\n--\nJane", 75, "Bye\n-- \nJane\n"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(AsFlowed(c.text, c.width), c.sent) << c.name;
    }
}

TEST(FlowedText, WrittenTextReadsBackAsItsParagraphs) {
    const std::string text =
        "Hello Jane,\n\nA first paragraph that is long enough to be wrapped into a few lines, "
        "with From at a line start perhaps.\n> > an old quote that runs over the width of the "
        "line as well\n> a newer quote\n\n--\nJohn";
    for (const int width : {20, 33, 75}) {
        const std::string sent = AsFlowed(text, width);
        for (size_t start = 0; start < sent.size();) {
            const size_t end = sent.find('\n', start);
            EXPECT_LE(end - start, static_cast<size_t>(width + 2)) << sent;
            start = end + 1;
        }
        EXPECT_EQ(Reflow(sent, TextFormat::kFlowed, 400),
                  "Hello Jane, \n\nA first paragraph that is long enough to be wrapped into a "
                  "few lines, with From at a line start perhaps. \n >> an old quote that runs "
                  "over the width of the line as well \n > a newer quote \n\n-- \nJohn \n")
            << "width " << width << ":\n"
            << sent;
    }
}

TEST(FlowedText, FixedLinesAreMadeSafe) {
    EXPECT_EQ(FixedLinesAsFlowed("a  \r\n indented\nFrom me\n-- \n> quoted  \n"),
              "a\n  indented\n From me\n-- \n> quoted\n");
}

TEST(FlowedText, ContentTypeSaysWhetherTextIsFlowed) {
    struct Case {
        const char* header;
        TextFormat format;
    } const cases[] = {
        {"Content-Type: text/plain; charset=utf-8; format=flowed", TextFormat::kFlowed},
        {"Content-Type: text/plain; format=\"Flowed\"; DelSp=Yes", TextFormat::kFlowedDelSp},
        {"Content-Type: text/plain; charset=utf-8;\r\n\tformat=flowed; delsp=yes",
         TextFormat::kFlowedDelSp},
        {"Content-Type: text/plain; format=fixed", TextFormat::kFixed},
        {"Content-Type: text/plain; x-format=flowed", TextFormat::kFixed},
        {"Subject: format=flowed", TextFormat::kFixed},
    };
    for (const Case& c : cases) {
        const std::string article = std::string("From: a@b\r\n") + c.header + "\r\n\r\nBody \r\n";
        MimeArticle parsed;
        parsed.ProcessArticle(article, true);
        EXPECT_EQ(parsed.textFormat(), c.format) << c.header;
        EXPECT_EQ(TextFormatOfArticle(article), c.format) << c.header;
    }
    // The text part of a multipart article decides, and the text keeps its soft breaks.
    const std::string multipart =
        "Content-Type: multipart/mixed; boundary=\"=_frontier\"\r\n\r\n--=_frontier\r\n"
        "Content-Type: text/plain; format=flowed\r\n\r\nsoft \r\nhard\r\n--=_frontier\r\n"
        "Content-Type: application/octet-stream; name=x.bin\r\n\r\nxx\r\n--=_frontier--\r\n";
    MimeArticle parsed;
    EXPECT_EQ(parsed.ProcessArticle(multipart, true), "soft \r\nhard\r\n");
    EXPECT_EQ(parsed.textFormat(), TextFormat::kFlowed);
}

}  // namespace
}  // namespace message
