// The base of the companion's suites against a private INN on loopback: the server of
// usenet::testing::InnPeerSuite (once per suite; where it does not come up a test fails in CI
// and is skipped elsewhere), and a fresh device for each test.
//
//     class MySuite : public InnSuite {
//       protected:
//         static void SetUpTestSuite() {
//             StartInn([](InnPeer& peer, std::string* why) { return peer.NewGroup("a", why); });
//         }
//     };
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/usenet/tests/inn_peer.h"
#include "tools/tests/companion_harness.h"

namespace companion::testing {

class InnSuite : public usenet::testing::InnPeerSuite {
  protected:
    using InnPeer = usenet::testing::InnPeer;

    // A fresh device once the server is there (see InnPeerSuite::SetUp). A suite's own SetUp
    // calls this first and returns unless started_.
    void SetUp() override {
        InnPeerSuite::SetUp();
        if (started_)
            device_ = std::make_unique<CompanionDevice>();
    }

    // The server's plain NNTP address.
    static std::string Server() { return "127.0.0.1:" + std::to_string(peer_->plainPort); }
    std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
        return device_->Ok(args, input);
    }
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
        return device_->Run(args, input);
    }

    std::unique_ptr<CompanionDevice> device_;
};

}  // namespace companion::testing
