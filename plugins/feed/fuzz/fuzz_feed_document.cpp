// The feed reader and the whole item walk on arbitrary bytes: parse (as RSS, and as Atom when
// the bytes say so), charset, every channel, every article with every getter, and LoadArticle
// of the last message-id seen. Checks that the tree is well formed, that every raw content
// lies inside the document, and that the quick plain-text path agrees with HtmlToText; runs
// the URL resolution and link rewriting on the input as well. A streaming reading of the same
// bytes (what the transport reads) must reach the same limits and answer every article alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/feed/atom_feed.h"
#include "plugins/feed/feed_articles.h"
#include "plugins/feed/feed_document.h"
#include "plugins/feed/feed_markup.h"
#include "plugins/feed/tests/feed_test_util.h"
#include "shared/message/html_text.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Every node's children point back at it; names of ordinary elements are lower case; raw
// contents are views into the document's bytes.
void CheckTree(const feed::FeedNode* root, std::string_view bytes) {
    for (const feed::FeedNode* node = root; node != nullptr; node = node->nextSibling) {
        if (!node->content.empty()) {
            Check(node->content.data() >= bytes.data());
            Check(node->content.data() + node->content.size() <= bytes.data() + bytes.size());
        }
        for (const feed::FeedNode* child = node->firstChild; child != nullptr;
             child = child->nextSibling)
            Check(child->parent == node);
        if (node->HasClosingTag()) {
            for (char c : node->name)
                Check(!(c >= 'A' && c <= 'Z'));
        }
    }
}

// A streaming reading of `bytes` reaches the limits a whole one reaches, and answers alike.
void CheckStreamingAgrees(const std::string& bytes, feed::ParseLimits limits,
                          const std::string& base) {
    limits.maxLiveNodes = limits.maxNodes;
    feed::ParseStatus wholeStatus, streamedStatus;
    feed::FeedArticles whole(1251), streamed(1251);
    whole.SetDocument(feed::ParseFeed(bytes, 65001, &wholeStatus, limits), base);
    streamed.SetDocument(
        feed::ParseFeedStreaming(feed::DocumentBytes(bytes), 65001, &streamedStatus, limits), base);
    // A whole tree counts all its nodes, a streaming one those it holds at once.
    if (wholeStatus == feed::ParseStatus::kTooManyNodes ||
        streamedStatus == feed::ParseStatus::kTooManyNodes)
        return;
    Check(wholeStatus == streamedStatus);
    if (wholeStatus == feed::ParseStatus::kOk)
        Check(feed::test::WalkTranscript(&whole) == feed::test::WalkTranscript(&streamed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string small = bytes.substr(0, 512);
    Check(feed::PlainText(small) == message::HtmlToText(small));

    feed::ParseLimits limits;
    limits.maxNodes = 20000;  // keep each run short
    feed::ParseStatus status;
    auto document = feed::ParseFeed(bytes, 65001, &status, limits);
    Check(document->root() != nullptr);
    Check(document->nodeCount() <= limits.maxNodes);
    for (const feed::FeedNode* node = document->root(); node != nullptr; node = node->nextSibling)
        CheckTree(node, document->bytes());
    Check(feed::DocumentCharset(*document).size() <= feed::kMaxCharsetLength);

    const std::string base = "http://fuzz.example/dir/feed.xml";
    feed::ResolveUrl(base, small);
    feed::ResolveUrl(small, "../x?y#z");
    feed::AbsoluteLinks(small, base);
    feed::AttributeValue(small, "href", feed::ReferenceBytes::kUtf8);
    CheckStreamingAgrees(bytes, limits, base);

    feed::FeedArticles articles(1251);
    articles.SetDocument(std::move(document), base);
    if (articles.QueryGroups()) {
        while (articles.FetchGroups() != nullptr) {
        }
    }
    if (!articles.Select())
        return 0;
    const int32_t count = articles.Query();
    int32_t delivered = 0;
    std::string lastId;
    while (articles.Fetch()) {
        ++delivered;
        Check(articles.GetFrom() != nullptr);
        articles.GetSubject();
        articles.GetText();
        articles.GetHtml();
        Check(articles.GetBuffer() != nullptr);
        lastId = articles.GetMessageID();
        Check(lastId.size() <= feed::kMaxCategoryIdLength);
        const char* references = articles.GetReferences();
        Check((references == nullptr) == articles.OnCategory());
        articles.GetTime();
    }
    Check(delivered == count);
    if (count > 0)
        articles.LoadArticle(lastId.c_str());

    return 0;
}
