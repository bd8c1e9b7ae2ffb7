// A scripted NNTP server on 127.0.0.1 for what a real server will not do: silence, odd
// greetings, a connection dropped mid-block, answers split into many small packets, damaged
// compressed data. It serves one connection (and the next at each AcceptNext), plays its
// script, then keeps reading (answering QUIT with 205) until the client closes, and records
// every line the client sent. Sending stops once the client has gone.
//
// Capabilities: by default the server knows no CAPABILITIES command, as servers before RFC
// 3977 do: it answers "500" by itself whenever the client asks, without a step of the script,
// and keeps those requests out of the transcript (Negotiation() lists them), so scripts
// describe only what follows the login. With Capabilities::kScripted the request is a line
// like any other, for scripts that answer it themselves. StartCompression() makes everything
// after it compressed both ways (raw DEFLATE, as COMPRESS DEFLATE does).
//
// Overview: by default the server keeps none: it answers LIST OVERVIEW.FMT with "500" by
// itself, kept out of the transcript like CAPABILITIES, so that header-only fetches go on by
// HEAD as scripted. With Overview::kScripted the request is a line of the script.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace usenet::testing {

class ScriptedServer {
  public:
    struct Step {
        enum class Kind {
            kSend,
            kSendRepeated,
            kReadLine,
            kReadUntilDot,
            kPause,
            kClose,
            kStartCompression,
            kSendUncompressed,
            kAcceptNext,
        } kind;
        std::string bytes;
        size_t packet = 0;  // kSend: send in pieces of this many bytes (0: at once);
                            // kSendRepeated: how many times

        int ms = 0;  // kSend: pause between pieces; kPause: how long
    };
    static Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes), 0, 0}; }
    static Step SendInPackets(std::string bytes, size_t packet, int pauseMs) {
        return {Step::Kind::kSend, std::move(bytes), packet, pauseMs};
    }
    // Sends `piece` `times` times without holding the whole stream in memory.
    static Step SendRepeated(std::string piece, size_t times) {
        return {Step::Kind::kSendRepeated, std::move(piece), times, 0};
    }
    static Step ReadLine() { return {Step::Kind::kReadLine, {}, 0, 0}; }
    // Reads lines up to and including one that is a single "." (a posted article).
    static Step ReadUntilDot() { return {Step::Kind::kReadUntilDot, {}, 0, 0}; }
    static Step Pause(int ms) { return {Step::Kind::kPause, {}, 0, ms}; }
    static Step Close() { return {Step::Kind::kClose, {}, 0, 0}; }
    // Closes the connection and serves the next one with the rest of the script (the client
    // reconnecting).
    static Step AcceptNext() { return {Step::Kind::kAcceptNext, {}, 0, 0}; }
    // Everything sent and read after this step is compressed.
    static Step StartCompression() { return {Step::Kind::kStartCompression, {}, 0, 0}; }
    // Bytes sent as they are, also while compressing (damaged compressed data).
    static Step SendUncompressed(std::string bytes) {
        return {Step::Kind::kSendUncompressed, std::move(bytes), 0, 0};
    }

    enum class Capabilities { kUnknownCommand, kScripted };
    enum class Overview { kUnknownCommand, kScripted };

    explicit ScriptedServer(std::vector<Step> script,
                            Capabilities capabilities = Capabilities::kUnknownCommand,
                            Overview overview = Overview::kUnknownCommand);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", with `prefix` ("user:password@") in front.
    std::u16string Key(const std::u16string& prefix = u"") const;

    // Every line the client sent, without CR LF, in order. Call when the client is done: waits
    // until the session is over (client closed, or 10 s of silence); a client that has not
    // connected yet is not waited for.
    std::vector<std::string> Transcript();
    // Whether a client connected at all (valid after Transcript()).
    bool accepted() const { return accepted_; }
    // The CAPABILITIES (and LIST OVERVIEW.FMT) requests answered by the server itself (valid
    // after Transcript()).
    const std::vector<std::string>& Negotiation() const { return negotiation_; }
    // Bytes sent to the client, as they went on the wire (valid after Transcript()).
    uint64_t bytesSent() const { return bytesSent_; }

  private:
    void Run();
    bool ReadOneLine(int fd, std::string* pending, std::string* line);
    // Compressed when compressing; false once the client is gone.
    bool Send(int fd, const char* p, size_t n);
    int AcceptOne();  // the next connection, or -1 when none comes

    std::vector<Step> script_;
    Capabilities capabilities_;
    Overview overview_;
    std::vector<std::string> negotiation_;
    uint64_t bytesSent_ = 0;
    struct Zlib;
    std::unique_ptr<Zlib> zlib_;  // while compressing
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    bool accepted_ = false;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace usenet::testing
