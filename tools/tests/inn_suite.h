// The base of the companion's suites against a private INN on loopback: the server starts once
// per suite (SetUpTestSuite calls StartInn with what the suite needs on it) and stops at its
// end; each test gets a fresh device, or is skipped with the reason when the server did not
// start.
//
//     class MySuite : public InnSuite {
//       protected:
//         static void SetUpTestSuite() {
//             StartInn([](InnPeer& peer, std::string* why) { return peer.NewGroup("a", why); });
//         }
//     };
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/usenet/tests/inn_peer.h"
#include "tools/tests/companion_harness.h"

namespace companion::testing {

class InnSuite : public ::testing::Test {
  protected:
    using InnPeer = usenet::testing::InnPeer;

    // Starts the server, then `prepare` (groups, articles); a failure of either skips the
    // suite's tests with its reason.
    static void StartInn(const std::function<bool(InnPeer&, std::string*)>& prepare = nullptr) {
        peer_ = new InnPeer;
        started_ = peer_->Start(&startError_) && (!prepare || prepare(*peer_, &startError_));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // Skips the test when the server is not there; otherwise a fresh device. A suite's own
    // SetUp calls this first and returns when IsSkipped().
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << startError_;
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

    static inline InnPeer* peer_ = nullptr;
    static inline bool started_ = false;
    static inline std::string startError_;
    std::unique_ptr<CompanionDevice> device_;
};

}  // namespace companion::testing
