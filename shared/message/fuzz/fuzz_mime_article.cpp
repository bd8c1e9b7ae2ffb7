// Whole-article processing on arbitrary bytes: parse only, and (for inputs whose first byte is
// odd) full processing into a private folder, checking that nothing appears beside it.
#include <dirent.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/message/mime_article.h"

namespace {

struct Sandbox {
    Sandbox() {
        char pattern[] = "/tmp/fuzz_mime_article_XXXXXX";
        root = mkdtemp(pattern);
        out = root + "/out";
    }
    ~Sandbox() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Only "out" may exist in the root after a full run.
    bool Clean() const {
        DIR* dir = opendir(root.c_str());
        if (dir == nullptr) {
            return false;
        }
        bool clean = true;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "out") {
                std::fprintf(stderr, "unexpected file beside the output folder: %s\n",
                             name.c_str());
                clean = false;
            }
        }
        closedir(dir);
        return clean;
    }
    std::string root;
    std::string out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Sandbox sandbox;
    const std::string_view article(reinterpret_cast<const char*>(data), size);
    message::MimeArticle parsed;
    parsed.SetShowOnlineImages(size % 3 != 0);
    parsed.ProcessArticle(article, true);
    if (size > 0 && (data[0] & 1) != 0) {
        parsed.SetOutputFolder(sandbox.out);
        parsed.ProcessArticle(article.substr(1), false);
        if (!sandbox.Clean()) {
            abort();
        }
    }
    return 0;
}
