// A web server on 127.0.0.1 for the feed benchmark: serves one file at one path until it is
// stopped (SIGTERM or SIGINT), and prints its port on standard output once it listens.
//
//   feed_file_server FILE PATH
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "plugins/feed/tests/http_test_server.h"

namespace {
volatile sig_atomic_t gStop = 0;
extern "C" void OnStop(int) {
    gStop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: feed_file_server FILE /PATH\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "feed_file_server: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream body;
    body << in.rdbuf();
    feed::test::HttpTestServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "feed_file_server: cannot listen\n");
        return 1;
    }
    feed::test::HttpResponse response;
    response.contentType = "application/rss+xml";
    response.body = body.str();
    server.Serve(argv[2], response);
    signal(SIGTERM, OnStop);
    signal(SIGINT, OnStop);
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    while (!gStop)
        pause();
    return 0;
}
