// A scripted NNTP server on 127.0.0.1 for what a real server will not do: silence, odd
// greetings, a connection dropped mid-block, answers split into many small packets. It
// serves one connection, plays its script, then keeps reading (answering QUIT with 205) until
// the client closes, and records every line the client sent.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace usenet::testing {

class ScriptedServer {
  public:
    struct Step {
        enum class Kind { kSend, kSendRepeated, kReadLine, kReadUntilDot, kPause, kClose } kind;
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

    explicit ScriptedServer(std::vector<Step> script);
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

  private:
    void Run();
    bool ReadOneLine(int fd, std::string* pending, std::string* line);

    std::vector<Step> script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    bool accepted_ = false;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace usenet::testing
