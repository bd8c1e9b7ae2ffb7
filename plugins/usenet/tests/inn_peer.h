// A private INN news server for one test program: started in a fresh temporary folder by
// scripts/peers/inn-peer.sh on free loopback ports, stopped and removed afterwards.
//
// InnPeerSuite is the base of a test suite over one such server: it starts once per suite
// (SetUpTestSuite calls StartInn with what the suite needs on it) and stops at the suite's end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

namespace usenet::testing {

class InnPeer {
  public:
    InnPeer() = default;
    ~InnPeer() { Stop(); }
    InnPeer(const InnPeer&) = delete;
    InnPeer& operator=(const InnPeer&) = delete;

    // Starts innd and the readers and creates the test groups. False with a reason when INN
    // is not installed or does not come up.
    bool Start(std::string* why);
    // Posts article files (LF line ends) through the plain reader.
    bool Post(const std::vector<std::string>& files, std::string* why);
    // Creates a group; feeds `count` generated articles into a group (numbered 1, 2, ... in a
    // new group, ids <feed.N.GROUP@pelorin.test>); removes articles from the spool.
    bool NewGroup(const std::string& group, std::string* why);
    bool Feed(const std::string& group, int count, std::string* why);
    // Feeds `count` more articles into a group fed `first` - 1 before (ids from `first` on).
    bool FeedMore(const std::string& group, int first, int count, std::string* why);
    // Removes a group from the server; sets a group's first article number from what the spool
    // still holds (after Cancel: as expiry leaves it).
    bool RemoveGroup(const std::string& group, std::string* why);
    bool Renumber(const std::string& group, std::string* why);
    bool Cancel(const std::vector<std::string>& messageIds, std::string* why);
    void Stop();

    int inndPort = 0;
    int plainPort = 0;     // no TLS, no AUTHINFO
    int tlsPort = 0;       // TLS, certificate for "localhost" from the test CA
    int wrongTlsPort = 0;  // TLS, certificate for another host name from the test CA
    int authPort = 0;      // demands AUTHINFO
    std::string dir;       // the server's folder
    std::string caFile;    // the test CA (PEM)
    std::string user;      // AUTHINFO user and password that authPort accepts
    std::string password;

  private:
    bool Script(const std::vector<std::string>& args, std::string* why);
    bool started_ = false;
};

class InnPeerSuite : public ::testing::Test {
  protected:
    // Starts the server, then `prepare` (groups, articles); a failure of either is the reason
    // each test of the suite fails or is skipped with.
    static void StartInn(const std::function<bool(InnPeer&, std::string*)>& prepare = nullptr) {
        peer_ = new InnPeer;
        started_ = peer_->Start(&startError_) && (!prepare || prepare(*peer_, &startError_));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // CI installs INN: a server that does not come up is a failure there, a skip elsewhere. A
    // suite's own SetUp calls this first and returns unless started_.
    void SetUp() override {
        if (started_)
            return;
        if (getenv("CI") != nullptr)
            FAIL() << startError_;
        GTEST_SKIP() << startError_;
    }

    // Shared by every suite of a program: GoogleTest runs one suite after the other, and each
    // sets them in its SetUpTestSuite.
    static inline InnPeer* peer_ = nullptr;
    static inline bool started_ = false;
    static inline std::string startError_;
};

}  // namespace usenet::testing
