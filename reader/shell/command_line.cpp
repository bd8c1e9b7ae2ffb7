/*
 * Handles a file named on the command line, choosing by its extension between a news group and a
 * saved page. A group file is not opened here: its folder and name are written to the settings
 * store along with the thread list mode. A saved page is read whole, unpacked by MimeArticle into
 * a sub-folder of the output folder, and its index page is renamed to a name built from the time.
 * Failures come back as text in the result's `error`.
 */
#include "reader/shell/command_line.h"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "shared/message/mime_article.h"
#include "shared/message/output_folder.h"
#include "shared/settings/settings_store.h"

namespace shell {

namespace {

// Entries must be lower case, since they are compared with a lowered path, and kExtensionLength
// characters long with the dot, since OpenGroupFile cuts that many off the name.
constexpr std::array<const char*, 7> kGroupExtensions = {".eco", ".ttl", ".art", ".xtl",
                                                         ".ytl", ".bdy", ".ids"};
constexpr char kPageExtension[] = ".mht";
constexpr size_t kExtensionLength = 4;
// The sub-folder of the output folder that opened pages are written to.
constexpr char16_t kOpenedPagesFolder[] = u"\\opened";
// 64 shifted left by 20 bits is 67,108,864 bytes; a file of exactly that size still passes the
// check in OpenPage.
constexpr size_t kMaxPageBytes = size_t{64} << 20;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The size test comes first because text.size() - n would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Resolves symbolic links and ".." parts; a path that does not exist gives an empty string.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

CommandLineFile OpenGroupFile(const std::string& hostPath) {
    CommandLineFile result;
    result.kind = CommandLineFileKind::kGroup;
    const std::string file = RealPath(hostPath);
    const std::string root = RealPath(platform::DeviceRoot());
    if (file.empty()) {
        result.error = u"The group file cannot be found: " + platform::Utf8ToUtf16(hostPath);
        return result;
    }
    // Both paths are resolved, so a plain prefix test works. The slash test keeps out siblings:
    // with root "/a/dev", the file "/a/dev2/x.eco" shares the prefix but has '2' where the slash
    // must be. The length test makes sure that this position exists.
    if (root.empty() || file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 ||
        file[root.size()] != '/') {
        result.error = u"Only groups inside the reader's device folder can be opened (" +
                       platform::Utf8ToUtf16(root) + u"): " + platform::Utf8ToUtf16(file);
        return result;
    }
    const std::string relative = file.substr(root.size() + 1);
    const size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // For "news/comp.misc.eco" the folder becomes "\news\" and the group "comp.misc"; a file
    // directly in the root keeps the folder "\".
    std::u16string folder = u"\\";
    if (slash != std::string::npos) {
        folder += platform::Utf8ToUtf16(relative.substr(0, slash));
        for (char16_t& c : folder) {
            if (c == u'/')
                c = u'\\';
        }
        folder += u'\\';
    }
    // The refusals above return before this point, so they leave the settings unchanged.
    settings::SettingsStore store;
    store.Write(settings::kDatabasePath, folder);
    store.Write(settings::kLastOpenedGroup,
                platform::Utf8ToUtf16(name.substr(0, name.size() - kExtensionLength)));
    store.Write(settings::kLastReaderViewMode, settings::kThreadListMode);
    return result;
}

std::string PageName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // The precision in each format pads with zeros, so minute 7 gives "07" and the time part takes
    // 14 digits for a four-digit year.
    std::snprintf(name, sizeof(name), "index-%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d.htm",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return name;
}

CommandLineFile OpenPage(const std::string& hostPath) {
    CommandLineFile result;
    result.kind = CommandLineFileKind::kPage;
    std::string text;
    struct stat info;
    // stat runs before the read, so a folder, pipe or oversized file is turned away without being
    // opened.
    if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxPageBytes ||
        !platform::durable::ReadWhole(hostPath, &text, kMaxPageBytes)) {
        result.error = u"The saved page cannot be read: " + platform::Utf8ToUtf16(hostPath);
        return result;
    }
    const std::string folder =
        platform::HostPath(std::u16string(message::kOutputFolderDevicePath) + kOpenedPagesFolder);
    message::MimeArticle article;
    article.SetOutputFolder(folder);
    article.ProcessArticle(text, false);
    const std::string index = folder + "/" + message::kIndexPageName;
    const std::string page = folder + "/" + PageName();
    // The rename also clears the index name, so a later call does not mistake this page's index
    // for its own result.
    if (!platform::durable::Exists(index) || std::rename(index.c_str(), page.c_str()) != 0) {
        result.error = u"The saved page holds nothing to show: " + platform::Utf8ToUtf16(hostPath);
        return result;
    }
    result.pageHostPath = page;
    return result;
}

}  // namespace

// Judges by the name alone and does not touch the file: "NEWS.ECO" is a group whether or not it
// exists.
CommandLineFileKind KindOfCommandLineFile(const std::string& hostPath) {
    const std::string lower = Lower(hostPath);
    for (const char* ext : kGroupExtensions) {
        if (EndsWith(lower, ext))
            return CommandLineFileKind::kGroup;
    }
    return EndsWith(lower, kPageExtension) ? CommandLineFileKind::kPage
                                           : CommandLineFileKind::kOther;
}

CommandLineFile HandleCommandLineFile(const std::string& hostPath) {
    switch (KindOfCommandLineFile(hostPath)) {
        case CommandLineFileKind::kGroup:
            return OpenGroupFile(hostPath);
        case CommandLineFileKind::kPage:
            return OpenPage(hostPath);
        case CommandLineFileKind::kOther:
            break;
    }
    // Other files get a default-constructed result, with nothing read and no setting written.
    return CommandLineFile();
}

}  // namespace shell
