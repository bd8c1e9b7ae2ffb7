// Hostile articles end to end: the companion synchronizing articles a hostile poster or server
// makes, against a private INN and the scripted news server, under limits of memory and time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "shared/groupdb/group_database.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

namespace companion {
namespace {

using testing::CompanionDevice;
using testing::RunResult;

constexpr uint64_t kOneGiB = uint64_t{1} << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

int32_t StoredCount(const std::u16string& base, int32_t* withHtml = nullptr) {
    groupdb::GroupDatabase db;
    if (!db.Open(base))
        return -1;
    const int32_t count = db.RecordCount();
    if (withHtml != nullptr) {
        *withHtml = 0;
        for (int32_t n = 0; n < count; ++n) {
            if (db.SelectByNumber(n) && db.HasHtml())
                ++*withHtml;
        }
    }
    return count;
}

std::string PlainArticle(const std::string& group, const std::string& id) {
    return "From: Ann <ann@pelorin.test>\nNewsgroups: " + group + "\nSubject: plain " + id +
           "\nMessage-ID: <" + id + "@pelorin.test>\n\nJust text.\n";
}

// 3.6 KB: three parts located at "e" and named with 250 "e", and an HTML part of "e".
std::string LetterReferenceArticle(const std::string& group) {
    const std::string name(250, 'e');
    std::string article = "From: Eve <eve@pelorin.test>\nNewsgroups: " + group +
                          "\nSubject: e\nMessage-ID: <letters@pelorin.test>\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/related; boundary=\"b\"\n\n";
    for (int i = 0; i < 3; ++i) {
        article += "--b\nContent-Location: e\nContent-Type: image/gif; name=\"" + name +
                   "\"\nContent-Transfer-Encoding: base64\n\nR0lG\n";
    }
    article += "--b\nContent-Type: text/html\n\n";
    for (int line = 0; line < 30; ++line)
        article += std::string(70, 'e') + "\n";
    return article + "--b--\n";
}

class HostileInn : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() { StartInn(); }
    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        device_->Ok({"set", "TaskTimeout", "20"});
    }

    void Post(const std::string& name, const std::string& text) {
        const std::string file = device_->device().Host(name);
        platform::testing::WriteHostFile(file, text);
        std::string why;
        ASSERT_TRUE(peer_->Post({file}, &why)) << why;
    }
};

// The references of the article once multiplied its HTML by 250 per part until the memory ran
// out, on every run; now the group and the group after it are stored within 1 GiB.
TEST_F(HostileInn, ArticleWhoseNamesHoldItsReferencesIsStoredAndTheRunGoesOn) {
    constexpr char kLetters[] = "pelorin.hostile.letters";
    constexpr char kAfter[] = "pelorin.hostile.zafter";
    std::string why;
    ASSERT_TRUE(peer_->NewGroup(kLetters, &why)) << why;
    ASSERT_TRUE(peer_->NewGroup(kAfter, &why)) << why;
    const std::string hostile = LetterReferenceArticle(kLetters);
    ASSERT_LT(hostile.size(), 4000u);
    Post("letters.txt", hostile);
    Post("plain1.txt", PlainArticle(kLetters, "plain.1"));
    Post("plain2.txt", PlainArticle(kAfter, "plain.2"));
    device_->Ok({"subscribe", "nntp", Server(), kLetters, "--from-start"});
    device_->Ok({"subscribe", "nntp", Server(), kAfter, "--from-start"});

    // AddressSanitizer reserves far more address space than any limit: there only the time
    // is bounded.
    if (!kSanitized)
        device_->options().addressSpaceBytes = kOneGiB;
    device_->options().cpuSeconds = 60;
    const RunResult run = device_->Run({"sync"});
    EXPECT_EQ(run.status, 0) << run.err;
    int32_t withHtml = 0;
    EXPECT_EQ(StoredCount(u"pelorin.hostile.letters", &withHtml), 2);
    EXPECT_EQ(withHtml, 1);
    EXPECT_EQ(StoredCount(u"pelorin.hostile.zafter"), 1);
}

}  // namespace
}  // namespace companion
