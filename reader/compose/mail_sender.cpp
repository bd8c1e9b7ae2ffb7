#include "reader/compose/mail_sender.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "reader/compose/composition.h"
#include "reader/sync/outbox.h"
#include "shared/message/address_parser.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/message/mime_codecs.h"
#include "shared/settings/settings_store.h"

extern char** environ;

namespace compose {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

constexpr size_t kLineLimit = 78;      // header lines are folded to stay within it
constexpr size_t kMaxWordLength = 75;  // of one encoded word (RFC 2047)
constexpr size_t kMaxAddressLength = 254;
constexpr size_t kMaxMessageIdLength = 250;
constexpr size_t kMaxAccountLength = 64;
constexpr size_t kMaxProgramOutput = 200;  // characters of the hand-over program's words kept
constexpr uint32_t kUtf8 = 65001;

std::atomic<unsigned> g_counter{0};

std::u16string ErrorText(int error) {
    return Utf8ToUtf16(std::strerror(error));
}

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A header value out of a user's or an article's text: a run of CR and LF would end the header
// line and start a header of the author's choosing, so it becomes one space, as does any other
// control character; surrounding blanks go.
std::u16string HeaderText(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            while (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n'))
                ++i;
        }
        out += IsControl(text[i]) ? u' ' : text[i];
    }
    const size_t first = out.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(u' ') + 1 - first);
}

bool IsPlainAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
}

// The one mailbox of an address text, as header bytes; empty when there is none that a header
// can carry (non-ASCII addresses need a mail system that takes UTF-8 headers, which is not
// known here).
std::string AddressOf(std::u16string_view text) {
    const std::u16string mailbox = message::AddressParser::MailboxOf(text);
    if (mailbox.size() > kMaxAddressLength || !IsPlainAscii(mailbox))
        return {};
    return Utf16ToUtf8(mailbox);
}

struct Charset {
    uint32_t codePage;
    std::string name;
};

// The code page the message is written in: the given one when the host converts it and it holds
// every character of the texts, otherwise UTF-8, so that nothing the user wrote turns into "?".
// Code pages with shift states (the ISO-2022 Japanese ones, HZ, UTF-7) are never used: their
// text cannot be cut into separate encoded words.
Charset ChooseCharset(uint32_t codePage, std::initializer_list<std::u16string_view> texts) {
    if (codePage == 0)
        codePage = platform::AnsiCodePage();
    const char* name = message::CharsetOfCodePage(codePage);
    const bool shifting =
        codePage == 50220 || codePage == 50221 || codePage == 52936 || codePage == 65000;
    bool usable = name != nullptr && !shifting && platform::CanConvert(codePage);
    for (const std::u16string_view text : texts) {
        std::string bytes;
        std::u16string back;
        usable = usable && platform::WideToMultiByte(codePage, text, &bytes) &&
                 platform::MultiByteToWide(codePage, bytes, &back) && back == text;
    }
    if (!usable)
        return {kUtf8, "UTF-8"};
    return {codePage, name};
}

// `text` as RFC 2047 encoded words in the B form, each at most `room` characters long and
// holding whole characters (a surrogate pair is never cut).
std::vector<std::string> EncodedWords(std::u16string_view text, const Charset& charset,
                                      size_t room) {
    const std::string prefix = "=?" + charset.name + "?B?";
    const auto length = [&](size_t bytes) { return prefix.size() + (bytes + 2) / 3 * 4 + 2; };
    std::vector<std::string> words;
    std::string chunk;  // the bytes of text[start, end)
    size_t start = 0, end = 0;
    while (end < text.size()) {
        size_t next = end + 1;
        if (text[end] >= 0xD800 && text[end] < 0xDC00 && next < text.size() &&
            text[next] >= 0xDC00 && text[next] < 0xE000)
            ++next;
        std::string bytes = message::FromWide(text.substr(start, next - start), charset.codePage);
        if (end > start && length(bytes.size()) > room) {
            words.push_back(prefix + message::EncodeBase64(chunk, true) + "?=");
            start = end;
            continue;
        }
        chunk = std::move(bytes);
        end = next;
    }
    if (end > start)
        words.push_back(prefix + message::EncodeBase64(chunk, true) + "?=");
    return words;
}

std::vector<std::string> SplitAtSpaces(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t space; (space = text.find(' ', start)) != std::string_view::npos; start = space + 1)
        words.emplace_back(text.substr(start, space - start));
    words.emplace_back(text.substr(start));
    return words;
}

// "Name:" and the tokens, each after a space; a line break goes before the space of a token
// that would make the line longer than 78 characters (never before an empty token, which
// stands for one more space, so no line is blank).
std::string HeaderLine(std::string_view name, const std::vector<std::string>& tokens) {
    std::string out(name);
    out += ':';
    size_t lineStart = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0 && !tokens[i].empty() &&
            out.size() - lineStart + 1 + tokens[i].size() > kLineLimit) {
            out += "\r\n";
            lineStart = out.size();
        }
        out += ' ';
        out += tokens[i];
    }
    return out + "\r\n";
}

// Room for one token so that "Name: token" fits on the first line and " token" on any other.
size_t TokenRoom(std::string_view name) {
    return std::min(kMaxWordLength, kLineLimit - name.size() - 2);
}

// An unstructured header (Subject): the text as it is when it is plain ASCII that folds at its
// spaces; otherwise, and whenever it holds "=?" that a reader would take for an encoded word,
// the whole text as encoded words.
std::string TextHeader(std::string_view name, std::u16string_view value, const Charset& charset) {
    const std::u16string text = HeaderText(value);
    const size_t room = TokenRoom(name);
    if (IsPlainAscii(text) && text.find(u"=?") == std::u16string::npos) {
        const std::vector<std::string> words = SplitAtSpaces(Utf16ToUtf8(text));
        if (std::all_of(words.begin(), words.end(),
                        [room](const std::string& word) { return word.size() <= room; }))
            return HeaderLine(name, words);
    }
    return HeaderLine(name, EncodedWords(text, charset, room));
}

bool IsAtomText(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               std::u16string_view(u" !#$%&'*+-/=?^_`{|}~").find(c) != std::u16string_view::npos;
    });
}

// An address header: "Name: display-name <address>", or the bare address without a name. The
// name stays as it is when it is made of atoms, is quoted when it is other plain ASCII that
// fits on the line, and is written as encoded words otherwise.
std::string AddressHeader(std::string_view name, std::u16string_view displayName,
                          const std::string& address, const Charset& charset) {
    const std::u16string text = HeaderText(displayName);
    const size_t room = TokenRoom(name);
    std::vector<std::string> tokens;
    if (!text.empty() && IsPlainAscii(text) && text.find(u"=?") == std::u16string::npos) {
        std::string quoted = "\"";
        for (const char c : Utf16ToUtf8(text)) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        const std::vector<std::string> atoms = SplitAtSpaces(Utf16ToUtf8(text));
        const bool fits = std::all_of(atoms.begin(), atoms.end(),
                                      [room](const std::string& a) { return a.size() <= room; });
        if (IsAtomText(text) && fits)
            tokens = atoms;
        else if (quoted.size() <= room)
            tokens.push_back(quoted);
    }
    if (!text.empty() && tokens.empty())
        tokens = EncodedWords(text, charset, room);
    tokens.push_back(tokens.empty() ? address : "<" + address + ">");
    return HeaderLine(name, tokens);
}

// "<id-left@id-right>" in printable ASCII without spaces or further angle brackets.
bool IsMessageId(std::string_view id) {
    if (id.size() < 5 || id.size() > kMaxMessageIdLength || id.front() != '<' || id.back() != '>')
        return false;
    const std::string_view inner = id.substr(1, id.size() - 2);
    const size_t at = inner.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == inner.size())
        return false;
    return std::all_of(inner.begin(), inner.end(),
                       [](char c) { return c > ' ' && c < 127 && c != '<' && c != '>'; });
}

std::string RandomHex() {
    std::random_device device;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
    return text;
}

// A new Message-ID in the domain of the sender's address (the host's own name is not known to
// be a real one; "localhost" stands in when the address gives no plain domain).
std::string NewMessageId(const std::string& senderAddress) {
    std::string domain = senderAddress.substr(senderAddress.find('@') + 1);
    if (domain.empty() || domain.front() == '[')
        domain = "localhost";
    timeval now{};
    gettimeofday(&now, nullptr);
    return "<" + std::to_string(now.tv_sec) + "." + std::to_string(now.tv_usec) + "." +
           std::to_string(getpid()) + "." + std::to_string(++g_counter) + "." + RandomHex() + "@" +
           domain + ">";
}

// The message as filed: the header lines and the body in quoted-printable. Quoted-printable
// rather than the ContentTransferEncoding of articles: a mail may cross relays that take only
// 7-bit text or lines of at most 998 bytes (the composer does not wrap), it keeps the text
// readable in the store, and it protects lines starting with "." or "From ".
// Returns the error text, empty when the message was built.
std::u16string BuildMessage(const MailMessage& mail, bool draft, std::string* out) {
    const std::string to = AddressOf(mail.to);
    if (to.empty() && !draft)
        return u"The reply has no recipient: \"" + HeaderText(mail.to) +
               u"\" holds no usable e-mail address.";
    const std::string from = AddressOf(mail.fromEmail);
    if (from.empty() && !draft)
        return u"Your e-mail address \"" + HeaderText(mail.fromEmail) +
               u"\" is missing or not usable; enter it in the settings first.";
    const Charset charset = ChooseCharset(
        mail.codePage, {HeaderText(mail.subject), HeaderText(mail.fromName), mail.body});

    std::string header = "Date: " + Utf16ToUtf8(message::FormatNowRfc822()) + "\r\n";
    if (!from.empty())
        header += AddressHeader("From", mail.fromName, from, charset);
    if (!to.empty())
        header += "To: " + to + "\r\n";
    header += TextHeader("Subject", mail.subject, charset);
    header += "Message-ID: " + NewMessageId(from) + "\r\n";
    if (IsMessageId(mail.inReplyTo)) {
        header += "In-Reply-To: " + mail.inReplyTo + "\r\n";
        header += "References: " + mail.inReplyTo + "\r\n";
    }
    // With SendFlowed the body is written as flowed text, as articles are.
    const bool flowed = settings::SettingsStore().Read(settings::kSendFlowed) != 0;
    const std::u16string body16 =
        flowed ? outbox::ReformatForSending(mail.body, charset.codePage) : mail.body;
    header += "MIME-Version: 1.0\r\n";
    header += "Content-Type: text/plain; charset=" + charset.name +
              (flowed ? "; format=flowed" : "") + "\r\n";
    header += "Content-Transfer-Encoding: quoted-printable\r\n";
    header += "X-Mailer: Zarvento Pelorin " + Utf16ToUtf8(settings::kVersionText) + "\r\n";

    std::string body =
        message::EncodeQuotedPrintable(message::FromWide(WithCrLf(body16), charset.codePage));
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
        body += "\r\n";
    *out = header + "\r\n" + body;
    return {};
}

// A Maildir file name: seconds.MmicrosecondsPpidQcounter.host, with "/" and ":" of the host name
// written as "\057" and "\072".
std::string UniqueName() {
    timeval now{};
    gettimeofday(&now, nullptr);
    char host[256] = "localhost";
    if (gethostname(host, sizeof host) != 0 || host[0] == '\0')
        std::strcpy(host, "localhost");
    host[sizeof host - 1] = '\0';
    std::string hostName;
    for (const char* c = host; *c != '\0'; ++c)
        hostName += *c == '/' ? "\\057" : *c == ':' ? "\\072" : std::string(1, *c);
    char name[128];
    std::snprintf(name, sizeof name, "%lld.M%06ldP%ldQ%u.", static_cast<long long>(now.tv_sec),
                  static_cast<long>(now.tv_usec), static_cast<long>(getpid()), ++g_counter);
    return name + hostName;
}

std::u16string MakeFolder(const std::string& path) {
    std::error_code ignored;
    if (mkdir(path.c_str(), 0700) == 0 ||
        (errno == EEXIST && std::filesystem::is_directory(path, ignored)))
        return {};
    return u"The mail folder \"" + Utf8ToUtf16(path) + u"\" cannot be created: " + ErrorText(errno);
}

// Files the message into the account's Maildir (host path), into new/, or as a seen draft into
// cur/ of its drafts folder. Missing folders are made, private to the user.
MailResult FileMessage(const std::string& account, const std::string& bytes, bool draft) {
    MailResult result;
    // The folders above the account ("My Documents\\Mail"), made private like the rest.
    std::vector<std::string> above;
    std::error_code ignored;
    for (std::filesystem::path up = std::filesystem::path(account).parent_path();
         !up.empty() && !std::filesystem::is_directory(up, ignored) && up != up.parent_path();
         up = up.parent_path())
        above.push_back(up.string());
    for (auto folder = above.rbegin(); folder != above.rend(); ++folder) {
        result.error = MakeFolder(*folder);
        if (!result.error.empty())
            return result;
    }
    const std::string drafts = account + "/" + Utf16ToUtf8(kDraftsFolder);
    const std::string folder = draft ? drafts : account;
    std::vector<std::string> folders = {account, account + "/tmp", account + "/new",
                                        account + "/cur"};
    if (draft)
        folders.insert(folders.end(), {drafts, drafts + "/tmp", drafts + "/new", drafts + "/cur"});
    for (const std::string& path : folders) {
        result.error = MakeFolder(path);
        if (!result.error.empty())
            return result;
    }
    if (draft) {
        // The mark of a Maildir++ folder below an account.
        const int mark =
            open((drafts + "/maildirfolder").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (mark < 0) {
            result.error = u"The mail folder \"" + Utf8ToUtf16(drafts) + u"\" cannot be marked: " +
                           ErrorText(errno);
            return result;
        }
        close(mark);
    }

    std::string name, temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = UniqueName();
        temporary = folder + "/tmp/" + name;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        result.error = u"No message file can be made in \"" + Utf8ToUtf16(folder) + u"/tmp\": " +
                       ErrorText(errno);
        return result;
    }
    bool written = platform::durable::WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int writeError = errno;
    if (close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        result.error = u"The message could not be written into \"" + Utf8ToUtf16(folder) + u"\": " +
                       ErrorText(writeError);
        return result;
    }

    const std::string target = folder + (draft ? "/cur/" + name + ":2,DS" : "/new/" + name);
    // A hard link never replaces a file; a file system without them (a FAT card) gets a rename,
    // which the unique name keeps from meeting another message.
    bool moved = link(temporary.c_str(), target.c_str()) == 0;
    if (moved)
        unlink(temporary.c_str());  // a leftover in tmp/ is only a copy, cleaned by mail programs
    else if (errno != EEXIST)
        moved = rename(temporary.c_str(), target.c_str()) == 0;
    if (!moved) {
        const int moveError = errno;
        unlink(temporary.c_str());
        result.error = u"The message could not be filed into \"" + Utf8ToUtf16(folder) + u"\": " +
                       ErrorText(moveError);
        return result;
    }
    result.fileName = target;
    if (!platform::durable::SyncFolderOf(target)) {
        result.error = u"The mail folder \"" + Utf8ToUtf16(folder) +
                       u"\" could not be written to the disk: " + ErrorText(errno);
        return result;
    }
    result.ok = true;
    return result;
}

std::vector<std::string> CommandWords(std::u16string_view command) {
    std::vector<std::string> words;
    std::u16string word;
    for (const char16_t c : command) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            if (!word.empty())
                words.push_back(Utf16ToUtf8(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(Utf16ToUtf8(word));
    return words;
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

std::u16string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return Utf8ToUtf16(std::to_string(duration.count() / 1000)) + u" s";
    return Utf8ToUtf16(std::to_string(duration.count())) + u" ms";
}

// What the program wrote to its output and error streams, as one line for an error text.
std::u16string ProgramSaid(const std::string& output) {
    std::u16string text = HeaderText(Utf8ToUtf16(output));
    if (text.empty())
        return {};
    if (text.size() > kMaxProgramOutput)
        text = text.substr(0, kMaxProgramOutput) + u"...";
    return u" It said: " + text;
}

// Runs the hand-over program (`words` and "-t") with `message` on its standard input and waits
// for it, at most `timeout`. Empty when it read the whole message and exited with status 0,
// otherwise the error text. The program's output and error streams are read (and the start
// kept for the error text) so that it can never block on them.
std::u16string HandOver(const std::vector<std::string>& words, const std::string& message,
                        std::chrono::milliseconds timeout) {
    std::string shown;
    for (const std::string& word : words)
        shown += (shown.empty() ? "" : " ") + word;
    const std::u16string command = u"The mail command \"" + Utf8ToUtf16(shown) + u"\"";

    // The input is a socket, so that writing to a program that went away fails with EPIPE
    // instead of raising SIGPIPE in the reader.
    int input[2], output[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return command + u" could not be started: " + ErrorText(errno);
    Descriptor ours(input[0]), theirs(input[1]);
    if (pipe2(output, O_CLOEXEC) != 0)
        return command + u" could not be started: " + ErrorText(errno);
    Descriptor said(output[0]), saying(output[1]);

    std::vector<std::string> arguments = words;
    arguments.push_back("-t");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, saying.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, saying.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    theirs.Close();
    saying.Close();
    if (spawned != 0)
        return command + u" could not be started: " + ErrorText(spawned);

    fcntl(ours.get(), F_SETFL, fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    fcntl(said.get(), F_SETFL, fcntl(said.get(), F_GETFL) | O_NONBLOCK);
    std::string printed;
    const auto keep = [&printed](const char* bytes, size_t size) {
        printed.append(bytes, std::min(size, 4 * kMaxProgramOutput - printed.size()));
    };
    size_t written = 0;
    int status = 0;
    bool timedOut = false, lost = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR) {
            lost = true;  // reaped elsewhere: its status is unknown
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (ours.get() >= 0)
            fds[count++] = {ours.get(), POLLOUT, 0};
        if (said.get() >= 0)
            fds[count++] = {said.get(), POLLIN, 0};
        // A short wait, so that the program's exit is seen soon after it happens.
        poll(fds, count, static_cast<int>(std::min<int64_t>(left.count(), 20)));
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == ours.get()) {
                const ssize_t sent = send(ours.get(), message.data() + written,
                                          message.size() - written, MSG_NOSIGNAL);
                if (sent > 0)
                    written += static_cast<size_t>(sent);
                else if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    ours.Close();  // the program closed its input
                if (written == message.size())
                    ours.Close();  // the end of the message
            } else {
                char buffer[4096];
                const ssize_t got = read(said.get(), buffer, sizeof buffer);
                if (got > 0)
                    keep(buffer, static_cast<size_t>(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    said.Close();
            }
        }
    }
    // What it wrote just before it ended (a process it left behind may hold the stream open,
    // so only what is there now).
    for (char buffer[4096]; said.get() >= 0;) {
        const ssize_t got = read(said.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        keep(buffer, static_cast<size_t>(got));
    }

    if (timedOut)
        return command + u" did not finish within " + DurationText(timeout) + u" and was stopped." +
               ProgramSaid(printed);
    if (lost)
        return command + u" ended, but its exit status could not be read.";
    if (WIFSIGNALED(status))
        return command + u" was ended by signal " + Utf8ToUtf16(std::to_string(WTERMSIG(status))) +
               u"." + ProgramSaid(printed);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return command + u" failed with exit status " +
               Utf8ToUtf16(std::to_string(WEXITSTATUS(status))) + u"." + ProgramSaid(printed);
    if (written < message.size())
        return command + u" ended before it had read the whole message." + ProgramSaid(printed);
    return {};
}

// Sendmail-style programs read a message in the host's text form, one LF per line, and make
// CR LF themselves when they pass it on; some would keep a CR they were given as part of a line.
std::string WithLf(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        if (!(message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n'))
            out += message[i];
    }
    return out;
}

std::string AccountFolder(const settings::SettingsStore& store) {
    return platform::HostPath(std::u16string(kMailStoreFolder) + u"\\" +
                              AccountFolderName(store.Read(settings::kMailAccount)));
}

}  // namespace

std::u16string AccountFolderName(std::u16string_view configured) {
    std::u16string name(configured);
    name.erase(0, name.find_first_not_of(u' '));
    name.erase(name.find_last_not_of(u' ') + 1);
    const bool usable = !name.empty() && name.size() <= kMaxAccountLength && name.front() != u'.' &&
                        name.find(u"..") == std::u16string::npos &&
                        std::none_of(name.begin(), name.end(), [](char16_t c) {
                            return c == u'/' || c == u'\\' || c == u':' || IsControl(c);
                        });
    return usable ? name : std::u16string(settings::kMailAccount.emptyReadsAs);
}

MailResult MailSender::Send(const MailMessage& mail) {
    MailResult result;
    std::string bytes;
    result.error = BuildMessage(mail, false, &bytes);
    if (!result.error.empty())
        return result;
    const settings::SettingsStore store;
    // The store first: it is the record of what was sent, also when the hand-over fails.
    result = FileMessage(AccountFolder(store), bytes, false);
    if (!result.ok)
        return result;
    const std::vector<std::string> command = CommandWords(store.Read(settings::kSendmailCommand));
    if (!command.empty()) {
        result.error = HandOver(command, WithLf(bytes), timeout_);
        result.ok = result.error.empty();
    }
    return result;
}

MailResult MailSender::SaveDraft(const MailMessage& mail) {
    MailResult result;
    std::string bytes;
    result.error = BuildMessage(mail, true, &bytes);
    if (!result.error.empty())
        return result;
    const settings::SettingsStore store;
    return FileMessage(AccountFolder(store), bytes, true);
}

}  // namespace compose
