#include "plugins/usenet/nntp_connection.h"

#include <openssl/crypto.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "plugins/usenet/link_rule.h"
#include "plugins/usenet/net_stream.h"
#include "plugins/usenet/server_key.h"
#include "shared/message/codepages.h"

namespace usenet {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "300 s".
std::u16string SecondsText(int ms) {
    return platform::Utf8ToUtf16(std::to_string(ms / 1000) + " s");
}

ReadStatus ToReadStatus(StreamStatus status) {
    switch (status) {
        case StreamStatus::kOk:
            return ReadStatus::kOk;
        case StreamStatus::kTimeout:
            return ReadStatus::kTimeout;
        case StreamStatus::kClosed:
            return ReadStatus::kClosed;
        case StreamStatus::kFailed:
        case StreamStatus::kCorrupt:
            break;
    }
    return ReadStatus::kFailed;
}

// Lines of a CAPABILITIES answer read at most: real lists have a dozen.
constexpr int kMaxCapabilityLines = 256;

// Whether a capability line ("COMPRESS DEFLATE SHRINK") offers DEFLATE compression.
bool OffersDeflate(std::u16string_view line) {
    std::u16string upper(line);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c == u'\t')
            c = u' ';
    }
    if (upper.rfind(u"COMPRESS ", 0) != 0)
        return false;
    const std::u16string arguments = u" " + upper.substr(9) + u" ";
    return arguments.find(u" DEFLATE ") != std::u16string::npos;
}

// The choice of the settings and of the server's own key (NoCompression, AlwaysCompress).
CompressionChoice CompressionFor(const ConnectionOptions& options, std::u16string_view host,
                                 int port) {
    platform::RegistryKey key;
    const bool serverKey =
        key.Open(platform::RegistryRoot::kCurrentUser, ServerSettingsKey(host, port));
    const auto set = [&](const char16_t* name) {
        uint32_t value = 0;
        return serverKey && key.ReadDword(name, &value) && value != 0;
    };
    if (!options.compress || set(kNoCompressionValue))
        return CompressionChoice::kNever;
    if (options.compressAlways || set(kAlwaysCompressValue))
        return CompressionChoice::kAlways;
    return CompressionChoice::kAuto;
}

// Appends bytes with every CR left out.
void AppendWithoutCr(std::string* out, const char* p, size_t n) {
    while (n > 0) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
        const size_t run = cr != nullptr ? static_cast<size_t>(cr - p) : n;
        out->append(p, run);
        if (cr == nullptr)
            return;
        p += run + 1;
        n -= run + 1;
    }
}

std::u16string AnsiToWide(const std::string& bytes) {
    std::u16string wide;
    if (platform::MultiByteToWide(0, bytes, &wide))
        return wide;
    wide.clear();
    for (unsigned char c : bytes)
        wide.push_back(c);  // Latin-1 when the host lacks the ANSI code page
    return wide;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

template <typename String>
void Wipe(String* s) {
    if (!s->empty())
        OPENSSL_cleanse(&(*s)[0], s->size() * sizeof((*s)[0]));
    s->clear();
}

}  // namespace

std::u16string ServerSettingsKey(std::u16string_view host, int port) {
    return std::u16string(kServerSettingsKeyPath) + u"\\" + platform::FoldCase(host) + u":" +
           platform::Utf8ToUtf16(std::to_string(port));
}

NntpConnection::NntpConnection(const ConnectionOptions& options)
    : options_(options), stream_(new NetStream) {}

NntpConnection::~NntpConnection() {
    Close();
}

bool NntpConnection::connected() const {
    return stream_->IsOpen();
}

uint64_t NntpConnection::bytesReceived() const {
    return stream_->bytesReceived();
}

bool NntpConnection::compressing() const {
    return stream_->compressing();
}

int NntpConnection::SilenceMs() const {
    int budget = options_.readBudget > 0 ? options_.readBudget : kDefaultReadBudget;
    if (budget > INT_MAX / kReadBudgetUnitMs)
        budget = INT_MAX / kReadBudgetUnitMs;
    return budget * kReadBudgetUnitMs;
}

int NntpConnection::DeadlineMs() const {
    int seconds = options_.answerDeadlineSeconds > 0 ? options_.answerDeadlineSeconds
                                                     : kDefaultAnswerDeadlineSeconds;
    if (seconds > INT_MAX / 1000)
        seconds = INT_MAX / 1000;
    return seconds * 1000;
}

ReadStatus NntpConnection::FillBefore(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    const int silence = SilenceMs();
    if (left <= 0) {
        readFailure_ = u"no complete answer within " + SecondsText(DeadlineMs());
        return ReadStatus::kTimeout;
    }
    const bool deadlineFirst = left < silence;
    const StreamStatus status = stream_->Fill(deadlineFirst ? static_cast<int>(left) : silence);
    if (status == StreamStatus::kTimeout && deadlineFirst)
        readFailure_ = u"no complete answer within " + SecondsText(DeadlineMs());
    if (status == StreamStatus::kCorrupt)
        readFailure_ = kErrorDamagedCompression + platform::Utf8ToUtf16(stream_->corruption());
    return ToReadStatus(status);
}

void NntpConnection::Interrupt() {
    stream_->Interrupt();
}

bool NntpConnection::Fail(std::u16string_view text) {
    error_ = std::u16string(text);
    Close();
    return false;
}

bool NntpConnection::Connect(std::u16string_view serverKey) {
    // A session whose last read or write failed is out of step with the server: open a new
    // one rather than reuse it.
    if (loggedIn_ && healthy_ && connected() && SameServerKey(serverKey, serverKey_))
        return true;
    Close();
    error_.clear();

    network_ = platform::AttachNetwork(options_.connectToWorkFirst, kNetworkAttachTimeoutMs);
    if (network_ == 0)
        return false;

    serverKey_ = std::u16string(serverKey);
    std::u16string clearKey;
    std::string why;
    if (!UnprotectServerKey(serverKey, &clearKey, &why))
        return Fail(platform::Utf8ToUtf16(why));
    ServerAddress address = ParseServerKey(clearKey);
    Wipe(&clearKey);
    const int port = address.port == 0 ? kDefaultNntpPort : address.port;

    if (port <= 0 || port > 65535) {
        Wipe(&address.password);
        return Fail(u"invalid port " + platform::Utf8ToUtf16(std::to_string(port)));
    }
    bool ok = stream_->Open(platform::Utf16ToUtf8(address.host), static_cast<uint16_t>(port),
                            address.ssl, SilenceMs());
    healthy_ = ok;
    ++generation_;
    if (ok) {
        ok = Greet();
        if (ok) {
            loggedIn_ = true;
            if (!address.user.empty())
                ok = Authenticate(address.user, address.password);
        }
        const bool compress =
            ok && (!address.ssl || options_.compressOverTls) &&
            WantCompression(CompressionFor(options_, address.host, port), stream_->PeerIsLocal());
        if (ok && compress)
            ok = NegotiateCompression();
    } else {
        // Unknown host, refused, no answer, certificate not accepted: the stream says which.
        error_ = platform::Utf8ToUtf16(stream_->error());
        Close();
    }
    Wipe(&address.password);
    return ok;
}

bool NntpConnection::Greet() {
    std::u16string line;
    if (ReadLine(&line) != ReadStatus::kOk)
        return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
    if (!StartsWith(line, u"200") && !StartsWith(line, u"201"))
        return Fail(line);
    return true;
}

bool NntpConnection::Authenticate(const std::u16string& user, const std::u16string& password) {
    // An answer that repeats the password is cut to its status code.
    auto answerText = [&password](const std::u16string& line) {
        if (password.empty() || line.find(password) == std::u16string::npos)
            return line;
        return line.substr(0, line.find(u' '));
    };
    std::u16string line;
    if (!SendCommand(u"AUTHINFO USER " + user + u"\r\n") || ReadLine(&line) != ReadStatus::kOk)
        return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
    if (!StartsWith(line, u"381"))
        return Fail(answerText(line));

    std::string command = "AUTHINFO PASS " + message::FromWide(password, options_.codePage);
    command += "\r\n";
    const bool sent = SendBytes(command);
    Wipe(&command);
    if (!sent || ReadLine(&line) != ReadStatus::kOk)
        return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
    if (!StartsWith(line, u"281"))
        return Fail(answerText(line));
    return true;
}

bool NntpConnection::NegotiateCompression() {
    std::u16string line;
    if (!SendCommand(u"CAPABILITIES\r\n") || ReadLine(&line) != ReadStatus::kOk)
        return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
    if (!StartsWith(line, u"101"))
        return true;  // no capability list: a server from before RFC 3977
    bool deflate = false;
    for (int read = 0;; ++read) {
        if (read == kMaxCapabilityLines)
            return Fail(kErrorOverlongLine);  // a list without end is no list
        if (ReadLine(&line) != ReadStatus::kOk)
            return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
        if (line == u".")
            break;
        deflate = deflate || OffersDeflate(line);
    }
    if (!deflate)
        return true;
    if (!SendCommand(u"COMPRESS DEFLATE\r\n") || ReadLine(&line) != ReadStatus::kOk)
        return Fail(readFailure_.empty() ? kErrorConnectingToServer : readFailure_);
    // Refused ("403", "502"): the connection goes on uncompressed.
    if (StartsWith(line, u"206") && !stream_->StartCompression())
        return Fail(u"compression could not be started");
    return true;
}

void NntpConnection::Close() {
    if (connected() && loggedIn_ && healthy_) {
        // Polite goodbye; its answer does not matter. Skipped when the server has already
        // failed to answer, so a silent server costs one read budget, not two.
        std::u16string ignored;
        if (SendCommand(u"QUIT\r\n"))
            static_cast<void>(ReadLine(&ignored));
    }
    loggedIn_ = false;
    healthy_ = false;
    stream_->Close();
    block_.clear();
    if (network_ != 0) {
        platform::ReleaseNetwork(network_);
        network_ = 0;
    }
}

bool NntpConnection::SendCommand(std::u16string_view command) {
    if (!connected())
        return false;
    stream_->DiscardBuffered();
    return SendBytes(message::FromWide(command, options_.codePage));
}

bool NntpConnection::SendBytes(std::string_view bytes) {
    if (!connected())
        return false;
    const StreamStatus status = stream_->WriteAll(bytes, SilenceMs());
    bytesSent_ += bytes.size();
    if (status != StreamStatus::kOk) {
        healthy_ = false;
        return false;
    }
    return true;
}

ReadStatus NntpConnection::ReadLine(std::u16string* line) {
    line->clear();
    lineBytes_.clear();
    readFailure_.clear();
    if (!connected())
        return ReadStatus::kFailed;
    const int64_t deadline = NowMs() + DeadlineMs();
    for (;;) {
        if (stream_->size() == 0) {
            const ReadStatus status = FillBefore(deadline);
            if (status != ReadStatus::kOk) {
                healthy_ = false;
                *line = AnsiToWide(lineBytes_);
                return status;
            }
        }
        const char* p = stream_->data();
        const size_t n = stream_->size();
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t take = lf != nullptr ? static_cast<size_t>(lf - p) : n;
        AppendWithoutCr(&lineBytes_, p, take);
        stream_->Consume(lf != nullptr ? take + 1 : take);
        if (lineBytes_.size() > kMaxLineBytes) {
            // Whatever follows is not the answer to anything: the session is out of step.
            healthy_ = false;
            readFailure_ = kErrorOverlongLine;
            lineBytes_.resize(kMaxLineBytes);
            *line = AnsiToWide(lineBytes_);
            return ReadStatus::kFailed;
        }
        if (lf != nullptr) {
            *line = AnsiToWide(lineBytes_);
            return ReadStatus::kOk;
        }
    }
}

// No empty line is sent after a block to provoke the server: INN ignores it, so it gains
// nothing, and a server that answered it (500) would put that answer in front of the answer
// to the next command, which then reads the wrong line.
ReadStatus NntpConnection::ReadDataBlock(size_t maxBytes) {
    if (block_.capacity() > kMaxLineBytes)
        std::string().swap(block_);  // a large earlier block gives its memory back
    block_.clear();
    readFailure_.clear();
    if (!connected())
        return ReadStatus::kFailed;
    const int64_t deadline = NowMs() + DeadlineMs();
    size_t lineStart = 0;
    // Past the limit the block holds only the start of the current line (at most two bytes:
    // enough to recognise the terminator).
    bool dropping = false;
    size_t dropped = 0;
    for (;;) {
        if (stream_->size() == 0) {
            const ReadStatus status = FillBefore(deadline);
            if (status != ReadStatus::kOk) {
                healthy_ = false;
                if (dropping)
                    block_.clear();
                else if (block_.size() > lineStart && block_[lineStart] == '.')
                    block_.erase(lineStart, 1);
                return status;
            }
        }
        const char* p = stream_->data();
        const size_t n = stream_->size();
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t take = lf != nullptr ? static_cast<size_t>(lf - p) + 1 : n;
        AppendWithoutCr(&block_, p, take);
        stream_->Consume(take);
        if (dropping) {
            dropped += take;
            if (dropped > kMaxDroppedBytes) {
                // A block without end: the connection is given up rather than read forever.
                readFailure_ = u"the server sent a block that did not end within " +
                               platform::Utf8ToUtf16(std::to_string(kMaxDroppedBytes)) +
                               u" bytes past the limit";
                healthy_ = false;
                Close();
                return ReadStatus::kTooLarge;
            }
            if (lf == nullptr) {
                if (block_.size() > 2)
                    block_.resize(2);
                continue;
            }
            const bool end = block_ == ".\n";
            block_.clear();
            if (end)
                return ReadStatus::kTooLarge;
            continue;
        }
        if (lf != nullptr) {
            // A whole line, LF included, now ends the block.
            const size_t length = block_.size() - 1 - lineStart;
            if (length >= 1 && block_[lineStart] == '.') {
                if (length == 1) {
                    block_.resize(lineStart);  // the terminator
                    return ReadStatus::kOk;
                }
                block_.erase(lineStart, 1);  // the server doubled this leading dot
            }
            lineStart = block_.size();
        }
        if (block_.size() > maxBytes) {
            // Keep the start of the unfinished line only, and free the rest.
            std::string start(block_, lineStart, 2);
            block_.swap(start);
            lineStart = 0;
            dropping = true;
        }
    }
}

}  // namespace usenet
