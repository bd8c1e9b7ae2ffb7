#include "reader/compose/mail_sender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"
#include "reader/compose/composition.h"
#include "shared/message/codepages.h"
#include "shared/message/mime_article.h"
#include "shared/message/mime_codecs.h"
#include "shared/settings/settings_store.h"

namespace compose {
namespace {

using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

// Six letters that code pages 20866 and 1251 can hold and 28591 cannot, so they decide in the
// cases below between the group's charset and UTF-8.
const std::u16string kCyrillic = u"\x041f\x0440\x0438\x0432\x0435\x0442";  // "Privet"

// A filed message split into its header fields (unfolded) and its body.
struct Message {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;

    // Ignores letter case, as mail programs do with field names, so "BCC" would be counted as
    // well. The sizes are compared first because std::equal reads name.size() characters from the
    // field without checking its end.
    int Count(std::string_view name) const {
        return static_cast<int>(std::count_if(fields.begin(), fields.end(), [name](const auto& f) {
            return f.first.size() == name.size() &&
                   std::equal(name.begin(), name.end(), f.first.begin(), [](char a, char b) {
                       // tolower is undefined for negative values, which a plain char may hold;
                       // hence the cast.
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        }));
    }
    // Gives the first field of that exact spelling, so a test that reads a value also checks the
    // letter case of its name. A missing field yields a marker, which cannot be mistaken for an
    // empty value.
    std::string Value(std::string_view name) const {
        for (const auto& field : fields) {
            if (field.first == name)
                return field.second;
        }
        return "<missing " + std::string(name) + ">";
    }
};

::testing::AssertionResult Fails(const std::string& why, const std::string& line) {
    return ::testing::AssertionFailure() << why << ": [" << line << "]";
}

// Reads a message as a mail program would, and checks the form RFC 5322 and MIME demand of it:
// lines end in CR LF; the header is 7-bit, every line "Name: value" or a continuation that
// starts with white space, none longer than 78 characters; an empty line ends it; the
// quoted-printable body has lines of at most 76 characters.
::testing::AssertionResult Parse(const std::string& bytes, Message* out) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The first test fails on a CR without an LF after it and on an LF after anything but a
        // CR. It looks only at following bytes, so an LF at the very start needs the second test.
        if ((bytes[i] == '\r') != (i + 1 < bytes.size() && bytes[i + 1] == '\n') ||
            (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')))
            return Fails("a line end other than CR LF at " + std::to_string(i), bytes);
    }
    size_t pos = 0;
    for (;;) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos)
            return Fails("no empty line after the header", bytes);
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty())
            break;
        if (line.size() > 78)
            return Fails("header line longer than 78", line);
        // Works whether char is signed or not: a byte from 0x80 up is either negative and below
        // the space, or above 126.
        if (!std::all_of(line.begin(), line.end(),
                         [](char c) { return c == '\t' || (c >= ' ' && c < 127); }))
            return Fails("raw byte in the header", line);
        if (line[0] == ' ' || line[0] == '\t') {
            // A continuation needs a field to continue, and one of white space only could be taken
            // for the empty line that ends the header.
            if (out->fields.empty() || line.find_first_not_of(" \t") == std::string::npos)
                return Fails("bad continuation line", line);
            // Only the CR LF is dropped and the leading white space stays, so two encoded words
            // folded over two lines end up with a space between them, where DecodeText splits.
            out->fields.back().second += line;
            continue;
        }
        const size_t colon = line.find(':');
        // When the line has no white space the search gives npos, which is never below the colon's
        // position, so only white space inside the field name fails.
        if (colon == std::string::npos || colon == 0 || line.find_first_of(" \t") < colon)
            return Fails("not a header line", line);
        // Skips one space after the colon. For "Subject:" with nothing behind it the position
        // equals the line's size, and substr then gives an empty value.
        const size_t value =
            colon + 1 < line.size() && line[colon + 1] == ' ' ? colon + 2 : colon + 1;
        out->fields.emplace_back(line.substr(0, colon), line.substr(value));
    }
    out->body = bytes.substr(pos);
    for (size_t start = 0; start < out->body.size();) {
        const size_t end = out->body.find("\r\n", start);
        // Also catches a last line without CR LF: end is then npos, the difference is far above
        // 76, and the function returns before end + 2 could wrap around to the start.
        if (end - start > 76)
            return Fails("body line longer than 76", out->body.substr(start, end - start));
        start = end + 2;
    }
    return ::testing::AssertionSuccess();
}

// A header text as RFC 2047 reads it: encoded words decoded with the reader's own decoder and
// the white space between two of them dropped; plain text as it is.
std::u16string DecodeText(const std::string& value) {
    if (value.find("=?") == std::string::npos)
        return platform::Utf8ToUtf16(value);
    message::MimeArticle article;
    std::string bytes;
    uint32_t codePage = 0;
    size_t start = 0;
    // Splits at single spaces. The last word ends at value.size(), which sets start one past it
    // and ends the loop. Plain words among encoded ones, or a doubled space, give the "not an
    // encoded word" text, so a value must be encoded as a whole or not at all.
    while (start <= value.size()) {
        const size_t space = std::min(value.find(' ', start), value.size());
        const std::string word = value.substr(start, space - start);
        if (word.size() < 4 || word.compare(0, 2, "=?") != 0 ||
            word.compare(word.size() - 2, 2, "?=") != 0)
            return u"<not an encoded word: " + platform::Utf8ToUtf16(word) + u">";
        // The bytes of the words are joined and converted once at the end with the last word's
        // code page, so the words are taken to share one charset.
        bytes += article.DecodeEncodedWords(word);
        codePage = article.codePage();
        start = space + 1;
    }
    return message::ToWide(bytes, codePage);
}

std::string Charset(const Message& message) {
    const std::string type = message.Value("Content-Type");
    const size_t at = type.find("charset=");
    return at == std::string::npos ? std::string()
                                   : type.substr(at + 8, type.find(';', at) - at - 8);
}

// The transfer encoding is undone first, since the charset applies to the bytes it gives.
std::u16string DecodedBody(const Message& message) {
    return message::ToWide(message::DecodeQuotedPrintable(message.body),
                           message::CodePageOfCharset(Charset(message)));
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code a missing folder gives an empty list instead of an exception, so "nothing
    // filed" holds whether or not the folder was made. The names are sorted below because
    // directory order is not defined.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A message that is accepted as it stands: both addresses are valid, and its code page 20866 is
// koi8-r in the header.
MailMessage Reply() {
    MailMessage mail;
    mail.to = u"Eve Example <eve@example.org>";
    mail.subject = u"Re: offline reading";
    mail.body = u"Hello Eve\n\nBye\n";
    mail.codePage = 20866;
    mail.fromName = u"Ann Smith";
    mail.fromEmail = u"ann@example.org";
    mail.inReplyTo = "<1234.abc@news.example.org>";
    return mail;
}

class MailSenderTest : public ::testing::Test {
  protected:
    // The folder used while no MailAccount setting has been written, on which most tests rely.
    std::string Account() const { return device.Host("My Documents/Mail/Pelorin"); }

    // Sends one message that must be filed into new/ as the only file there; returns it parsed.
    Message SendAndRead(const MailMessage& mail) {
        const MailResult result = MailSender().Send(mail);
        EXPECT_TRUE(result.ok) << platform::Utf16ToUtf8(result.error);
        const std::vector<std::string> names = Names(Account() + "/new");
        EXPECT_EQ(names.size(), 1u);
        // A file still in tmp/ would mean that filing left its temporary copy behind.
        EXPECT_EQ(Names(Account() + "/tmp"), std::vector<std::string>());
        // EXPECT_EQ lets the test run on after a failure, so names may be empty here and must not
        // be indexed unchecked.
        EXPECT_EQ(result.fileName, Account() + "/new/" + (names.empty() ? "" : names[0]));
        Message message;
        EXPECT_TRUE(Parse(ReadHostFile(result.fileName), &message));
        // Makes room for the next call, which again expects exactly one file; the tests that send
        // in a loop depend on it.
        std::filesystem::remove(result.fileName);
        return message;
    }

    // The setting stays in force for later sends in the same test until it is written again.
    void SetCommand(const std::string& command) {
        settings::SettingsStore().Write(settings::kSendmailCommand, platform::Utf8ToUtf16(command));
    }

    // A stand-in for the host's sendmail: a program that saves its arguments (one a line) and
    // its input next to itself, and then does `tail` (a shell command line ending the script).
    std::string StandIn(const std::string& tail) {
        const std::string path = device.Host("bin/sendmail");
        // The cat reads its input to the end before `tail` runs, so a failing tail fails after the
        // whole message was taken. $0 gives the script's own folder, which is where the tests look
        // for argv and stdin.
        WriteHostFile(path,
                      "#!/bin/sh\n"
                      "dir=$(dirname \"$0\")\n"
                      "printf '%s\\n' \"$@\" > \"$dir/argv\"\n"
                      "cat > \"$dir/stdin\"\n" +
                          tail + "\n");
        // Without the execute bit the program could not be started, and the tests would see that
        // error instead of the tail's effect.
        chmod(path.c_str(), 0755);
        return path;
    }

    // Google Test builds a new fixture for each test, so the file counts start from an empty
    // store.
    platform::testing::TempDevice device;
};

TEST_F(MailSenderTest, HostileArticleGivesOneWellFormedMessage) {
    struct Case {
        std::u16string to, subject, fromName;
        std::string inReplyTo;
        std::u16string subjectReads;  // the Subject as a mail program shows it
    };
    // A run of line breaks in a subject becomes one space, and breaks at either end vanish:
    // "\rBcc: x@y\r" reads "Bcc: x@y". The last subject is written in pieces because B and c are
    // hex digits and would otherwise be read as part of the \x escape before them.
    const Case cases[] = {
        {u"Eve <eve@example.org>\r\nBcc: x@y", u"Re: hi $E\r\nBcc: x@y\r\n\r\nbody?",
         u"Ann\r\nBcc: x@y", "<a@b>\r\nBcc: x@y", u"Re: hi $E Bcc: x@y body?"},
        {u"eve@example.org (x\r\nBcc: x@y)", u"Re: " + kCyrillic + u"\nBcc: x@y",
         kCyrillic + u"\r\nBcc: x@y", "<a@b>\nBcc: x@y", u"Re: " + kCyrillic + u" Bcc: x@y"},
        {u"\"Bcc: x@y\" <eve@example.org>", u"\rBcc: x@y\r", u"\"Ann\" <a@b>\nBcc: x@y",
         "<a\r\nBcc: x@y>", u"Bcc: x@y"},
        // Looks like an encoded word, so it is encoded itself and reads as written.
        {u"eve@example.org", u"=?utf-8?Q?Bcc:_x@y?=", u"=?utf-8?Q?=0ABcc:_x@y?=", "<a b@c>",
         u"=?utf-8?Q?Bcc:_x@y?="},
        {u"eve@example.org",
         u"\x0001"
         u"Bcc: x@y"
         u"\x0000\t\x007f",
         u"Ann", "a@b", u"Bcc: x@y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
        MailMessage mail = Reply();
        mail.to = c.to;
        mail.subject = c.subject;
        mail.fromName = c.fromName;
        mail.inReplyTo = c.inReplyTo;
        const Message message = SendAndRead(mail);
        EXPECT_EQ(message.Count("Bcc"), 0);
        EXPECT_EQ(message.Count("To"), 1);
        EXPECT_EQ(message.Count("From"), 1);
        EXPECT_EQ(message.Count("Subject"), 1);
        // The identifiers here hold a line break or a space, or lack the angle brackets. Such a
        // value is left out of both headers rather than repaired.
        EXPECT_EQ(message.Count("In-Reply-To"), 0);
        EXPECT_EQ(message.Count("References"), 0);
        // The exact total catches an extra field under a name that the counts above do not ask
        // for.
        EXPECT_EQ(message.fields.size(), 9u);
        EXPECT_EQ(message.Value("To"), "eve@example.org");
        EXPECT_EQ(DecodeText(message.Value("Subject")), c.subjectReads);
        const std::string from = message.Value("From");
        // Takes what follows the last space, because a display name may itself hold something like
        // <a@b>.
        EXPECT_EQ(from.substr(from.rfind(' ') + 1), "<ann@example.org>");
    }
}

TEST_F(MailSenderTest, FieldsOfAReply) {
    MailMessage mail = Reply();
    // Mixes LF with CR LF, has a line of a single dot and one starting with "From", and lacks a
    // final line end. The text must come back unchanged but for CR LF ends throughout and one
    // added at the close.
    mail.body = u"Hello Eve\n.\nFrom here on\r\n" + kCyrillic;
    const Message message = SendAndRead(mail);
    EXPECT_EQ(message.Value("From"), "Ann Smith <ann@example.org>");
    EXPECT_EQ(message.Value("To"), "eve@example.org");
    EXPECT_EQ(message.Value("Subject"), "Re: offline reading");
    EXPECT_EQ(message.Value("In-Reply-To"), "<1234.abc@news.example.org>");
    EXPECT_EQ(message.Value("References"), "<1234.abc@news.example.org>");
    EXPECT_EQ(message.Value("MIME-Version"), "1.0");
    EXPECT_EQ(message.Value("Content-Type"), "text/plain; charset=koi8-r");
    EXPECT_EQ(message.Value("Content-Transfer-Encoding"), "quoted-printable");
    // "Tue, 15 Dec 2026 12:00:00 +0100": a zone, never a bare local time.
    const std::string date = message.Value("Date");
    // Guards the index below: a zone such as "+0100" is five characters, so its sign stands at
    // size() - 5.
    ASSERT_GE(date.size(), 5u);
    EXPECT_TRUE(date[date.size() - 5] == '+' || date[date.size() - 5] == '-') << date;
    const std::string id = message.Value("Message-ID");
    EXPECT_EQ(id.front(), '<');
    // The part after the @ is the domain of the sender's address.
    EXPECT_EQ(id.substr(id.find('@')), "@example.org>");
    EXPECT_EQ(DecodedBody(message), u"Hello Eve\r\n.\r\nFrom here on\r\n" + kCyrillic + u"\r\n");
    // Each message has an identifier of its own.
    EXPECT_NE(SendAndRead(mail).Value("Message-ID"), id);
}

// With SendFlowed the reply is flowed text: its paragraphs wrap with soft breaks and its quoted
// lines keep their depth.
TEST_F(MailSenderTest, FlowedReply) {
    settings::SettingsStore().Write(settings::kSendFlowed, 1);
    settings::SettingsStore().Write(settings::kReformatOutWidth, 20);
    MailMessage mail = Reply();
    mail.body = u"> > an old quote to be wrapped\r\n\r\nMy answer, " + kCyrillic +
                u", is long enough to wrap.";
    const Message message = SendAndRead(mail);
    settings::SettingsStore().Write(settings::kSendFlowed, 0);
    EXPECT_EQ(message.Value("Content-Type"), "text/plain; charset=koi8-r; format=flowed");
    EXPECT_EQ(DecodedBody(message), u">> an old quote to \r\n>> be wrapped\r\n\r\nMy answer, " +
                                        kCyrillic + u", \r\nis long enough to \r\nwrap.\r\n");
}

TEST_F(MailSenderTest, TextIsKeptWhateverTheCodePage) {
    const std::u16string longCyrillic = [] {
        std::u16string text = u"Re:";
        // 3 + 12 * 7 = 87 characters, as many bytes in Windows-1251. An encoded word may be 75
        // characters long at most, so this needs several.
        for (int i = 0; i < 12; ++i)
            text += u" " + kCyrillic;
        return text;
    }();
    const std::u16string longAscii = [] {
        std::u16string text = u"Re:";
        // Ten words of 6 characters and ten of 7, with "Re:", make 133 characters, which must be
        // folded to stay within 78.
        for (int i = 0; i < 20; ++i)
            text += u" word" + platform::Utf8ToUtf16(std::to_string(i));
        return text;
    }();
    std::u16string smiles;  // pairs of surrogates that encoded words must not cut
    // 30 pairs are 120 bytes in UTF-8 and 160 characters in base64, so the text has to be split,
    // and each split must fall between pairs.
    for (int i = 0; i < 30; ++i)
        smiles += u"\xD83D\xDE00";
    struct Case {
        uint32_t codePage;
        std::u16string subject, name;
        std::string charset;
    };
    const Case cases[] = {
        {20866, u"Re: " + kCyrillic, kCyrillic + u" Roe", "koi8-r"},
        {1251, longCyrillic, u"Jane", "Windows-1251"},
        // Characters the group's code page lacks: the mail goes out in UTF-8 instead.
        {28591, u"Re: caf\x00e9 " + kCyrillic, u"Jane", "UTF-8"},
        {20866, u"Re: \xD83D\xDE00 smile", u"Jane", "UTF-8"},
        {65001, longCyrillic + u"\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00", u"Jane", "UTF-8"},
        {65001, smiles, u"Re: " + smiles, "UTF-8"},
        // A code page that cannot be cut into encoded words, or that nobody knows.
        {50220, u"Re: " + kCyrillic, u"Jane", "UTF-8"},
        {12345, u"Re: caf\x00e9", u"Jane", "UTF-8"},
        // Plain ASCII stays plain, folded at its spaces; a word longer than a line is encoded.
        {20866, longAscii, u"Roe, Jane \"JR\"", "koi8-r"},
        {20866, u"Re: " + std::u16string(90, u'x'), u"Jane", "koi8-r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
        MailMessage mail = Reply();
        mail.codePage = c.codePage;
        mail.subject = c.subject;
        mail.fromName = c.name;
        // The same text as body puts long lines through quoted-printable: the 120 bytes of the
        // smiles become 360 characters there, which soft line breaks must cut to 76.
        mail.body = c.subject;
        const Message message = SendAndRead(mail);
        EXPECT_EQ(Charset(message), c.charset);
        EXPECT_EQ(DecodeText(message.Value("Subject")), c.subject);
        const std::string from = message.Value("From");
        const size_t angle = from.rfind(" <");
        std::string name = from.substr(0, angle);
        if (name.front() == '"') {
            name = name.substr(1, name.size() - 2);
            // Dropping each backslash undoes the escaping of the quotes in "JR"; this works
            // because no name in the cases has a backslash of its own.
            name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
        }
        EXPECT_EQ(DecodeText(name), c.name);
        EXPECT_EQ(DecodedBody(message), c.subject + u"\r\n");
        const bool ascii =
            std::all_of(c.subject.begin(), c.subject.end(), [](char16_t ch) { return ch < 0x80; });
        if (!ascii) {
            // rfind from position 0 asks whether the value starts with this text. The leading
            // "Re:" is thus inside the first encoded word too, and the encoding is base64.
            EXPECT_EQ(message.Value("Subject").rfind("=?" + c.charset + "?B?", 0), 0u);
        }
    }
}

TEST_F(MailSenderTest, AReplyWithoutAddressesIsRefusedAndNothingIsFiled) {
    struct Case {
        std::u16string to, fromEmail, errorNames;
    };
    // A mailbox that starts with a hyphen, a name without an address, an empty text and a letter
    // outside ASCII all count as no address. The message must tell the user which side is missing.
    const Case cases[] = {
        {u"-oQ/tmp/x@evil (x)", u"ann@example.org", u"recipient"},
        {u"Jane Roe", u"ann@example.org", u"recipient"},
        {u"", u"ann@example.org", u"recipient"},
        {u"\x0438\x0432@example.org", u"ann@example.org", u"recipient"},
        {u"eve@example.org", u"", u"Your e-mail address"},
        {u"eve@example.org", u"-f@evil", u"Your e-mail address"},
    };
    for (const Case& c : cases) {
        MailMessage mail = Reply();
        mail.to = c.to;
        mail.fromEmail = c.fromEmail;
        const MailResult result = MailSender().Send(mail);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.errorNames), std::u16string::npos)
            << platform::Utf16ToUtf8(result.error);
        EXPECT_EQ(result.fileName, "");
    }
    // Checked once after the loop, so a file left by an earlier case would still show.
    EXPECT_EQ(Names(Account() + "/new"), std::vector<std::string>());
}

TEST_F(MailSenderTest, HandOverGetsTheMessageAndNoRecipientOnItsCommandLine) {
    const std::string program = StandIn("exit 0");
    // The doubled space and the tab at the end must not turn into empty arguments, which would
    // show as blank lines in argv.
    SetCommand(program + "  -oi\t");
    MailMessage mail = Reply();
    mail.to = u"Eve <eve@example.org>\r\nBcc: x@y";
    mail.subject = u"Re: -f evil@example.net " + kCyrillic;
    const MailResult result = MailSender().Send(mail);
    ASSERT_TRUE(result.ok) << platform::Utf16ToUtf8(result.error);
    EXPECT_EQ(ReadHostFile(device.Host("bin/argv")), "-oi\n-t\n");
    // Exactly the filed message, in the host's text form.
    std::string filed = ReadHostFile(result.fileName);
    // The filed message has CR only as part of a line end, so dropping each one gives the LF form.
    filed.erase(std::remove(filed.begin(), filed.end(), '\r'), filed.end());
    EXPECT_EQ(ReadHostFile(device.Host("bin/stdin")), filed);
    EXPECT_EQ(Names(Account() + "/new").size(), 1u);
}

TEST_F(MailSenderTest, AFailedHandOverIsReportedAndTheMessageStaysFiled) {
    struct Case {
        std::string tail;  // of the stand-in; empty: the program is missing
        std::vector<std::u16string> errorNames;
    };
    // `kill -9 $$` ends the script's own shell, so the sender sees a signal and not an exit
    // status. With `exec` the sleep takes over the shell's process, so killing that process leaves
    // no sleeping child behind.
    const Case cases[] = {
        {"echo 'queue is full' >&2; exit 75", {u"exit status 75", u"queue is full"}},
        {"kill -9 $$", {u"signal 9"}},
        {"exec sleep 30", {u"did not finish within 300 ms", u"stopped"}},
        {"", {u"could not be started", u"No such file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string program = c.tail.empty() ? device.Host("bin/missing") : StandIn(c.tail);
        SetCommand(program + " -oi");
        MailSender sender;
        sender.SetCommandTimeout(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        const MailResult result = sender.Send(Reply());
        // Well below the 30 seconds of the sleep, so it shows that the program was killed and not
        // waited for, yet far enough above the 300 ms limit for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(result.ok);
        const std::string error = platform::Utf16ToUtf8(result.error);
        // The error quotes the configured command, so the user can see which setting to look at.
        EXPECT_NE(error.find(program + " -oi"), std::string::npos) << error;
        for (const std::u16string& name : c.errorNames)
            EXPECT_NE(result.error.find(name), std::u16string::npos) << error;
        EXPECT_TRUE(std::filesystem::exists(result.fileName)) << result.fileName;
    }
    // One file for each of the four cases: nothing is removed in between, and a failed hand-over
    // neither deletes nor overwrites a message.
    EXPECT_EQ(Names(Account() + "/new").size(), 4u);
}

TEST_F(MailSenderTest, DraftsAreFiledAndNeverHandedOver) {
    // The file "ran" is the only trace looked for, so it must be absent after each of the two
    // drafts.
    SetCommand(StandIn("touch \"$dir/ran\""));
    MailMessage mail = Reply();
    const MailResult draft = MailSender().SaveDraft(mail);
    ASSERT_TRUE(draft.ok) << platform::Utf16ToUtf8(draft.error);
    const std::string drafts = Account() + "/.Drafts";
    const std::vector<std::string> names = Names(drafts + "/cur");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(draft.fileName, drafts + "/cur/" + names[0]);
    // The last five characters are the Maildir flags: D for draft and S for seen, in the
    // alphabetical order the format asks for.
    EXPECT_EQ(names[0].substr(names[0].size() - 5), ":2,DS");
    // In Maildir++ this marker file tells mail programs that the folder belongs to the account
    // above it and is not a mailbox of its own.
    EXPECT_TRUE(std::filesystem::exists(drafts + "/maildirfolder"));
    EXPECT_EQ(Names(drafts + "/new"), std::vector<std::string>());
    EXPECT_EQ(Names(drafts + "/tmp"), std::vector<std::string>());
    EXPECT_EQ(Names(Account() + "/new"), std::vector<std::string>());
    EXPECT_FALSE(std::filesystem::exists(device.Host("bin/ran")));
    Message message;
    ASSERT_TRUE(Parse(ReadHostFile(draft.fileName), &message));
    EXPECT_EQ(message.Value("To"), "eve@example.org");

    // A draft may still lack its addresses.
    mail.to = u"nobody";
    mail.fromEmail.clear();
    const MailResult unaddressed = MailSender().SaveDraft(mail);
    ASSERT_TRUE(unaddressed.ok) << platform::Utf16ToUtf8(unaddressed.error);
    Message partial;
    ASSERT_TRUE(Parse(ReadHostFile(unaddressed.fileName), &partial));
    // An address that cannot be used leaves its header out altogether; an empty To or From would
    // not be a valid field.
    EXPECT_EQ(partial.Count("To"), 0);
    EXPECT_EQ(partial.Count("From"), 0);
    EXPECT_EQ(partial.Value("Subject"), "Re: offline reading");
    EXPECT_FALSE(std::filesystem::exists(device.Host("bin/ran")));
}

TEST_F(MailSenderTest, AccountFolders) {
    const struct {
        std::u16string configured, folder;
    } cases[] = {
        {u"Work", u"Work"},
        {u"  Home Mail ", u"Home Mail"},
        {u"", u"Pelorin"},
        {u"   ", u"Pelorin"},
        {u"..", u"Pelorin"},
        {u"../../etc", u"Pelorin"},
        {u"a..b", u"Pelorin"},
        {u".Drafts", u"Pelorin"},
        {u"a/b", u"Pelorin"},
        {u"a\\b", u"Pelorin"},
        {u"a:b", u"Pelorin"},
        {u"a\nb", u"Pelorin"},
        {std::u16string(65, u'a'), u"Pelorin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountFolderName(c.configured), c.folder) << platform::Utf16ToUtf8(c.configured);

    settings::SettingsStore().Write(settings::kMailAccount, u"../../outside");
    EXPECT_TRUE(MailSender().Send(Reply()).ok);
    EXPECT_EQ(Names(Account() + "/new").size(), 1u);
    settings::SettingsStore().Write(settings::kMailAccount, u"Work");
    const MailResult work = MailSender().Send(Reply());
    EXPECT_TRUE(work.ok);
    EXPECT_EQ(work.fileName.rfind(device.Host("My Documents/Mail/Work/new/"), 0), 0u);
    EXPECT_EQ(Names(device.Host("My Documents/Mail")),
              (std::vector<std::string>{"Pelorin", "Work"}));
    // Every folder the store made is the user's alone, those above the accounts too.
    for (const char* folder : {"My Documents", "My Documents/Mail", "My Documents/Mail/Work",
                               "My Documents/Mail/Work/new"}) {
        struct stat info {};
        ASSERT_EQ(stat(device.Host(folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(MailSenderTest, AStoreThatCannotBeMadeIsReported) {
    // A plain file under the folder's name makes its creation fail for any user, while missing
    // permissions would not stop a test run as root.
    WriteHostFile(device.Host("My Documents/Mail"), "a file where the folder belongs");
    const MailResult result = MailSender().Send(Reply());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(u"cannot be created"), std::u16string::npos)
        << platform::Utf16ToUtf8(result.error);
    // The empty name tells the caller that nothing was filed; after a failed hand-over ok is false
    // as well, but the name is set.
    EXPECT_EQ(result.fileName, "");
}

}  // namespace
}  // namespace compose
