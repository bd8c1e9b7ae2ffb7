// A private INN news server for one test program: started in a fresh temporary folder by
// scripts/peers/inn-peer.sh on free loopback ports, stopped and removed afterwards.
#pragma once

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

}  // namespace usenet::testing
