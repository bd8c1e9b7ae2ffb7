/*
 * Decides what a tapped link may do, and finds the code page that a page declares.
 * ClassifyArticleLink starts from a refused result and changes it only once the checks for that
 * sort of link have passed, so each early return is a refusal. For a save-as link it reads the
 * attachment page from the output folder, takes the offered names with SaveAsNames and has
 * OutputFolderFile confirm the file on disk. Other links are trimmed and tested by scheme.
 * PageCodePage stands apart from this path, and nothing is kept between calls.
 */
#include "reader/shell/article_links.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "shared/message/codepages.h"
#include "shared/message/output_folder.h"

namespace shell {
namespace {

// Attachment pages are small; a larger file is not one the message model wrote.
constexpr std::streamsize kMaxAttachPageBytes = 4 * 1024 * 1024;
// How far into a page a charset declaration is looked for.
constexpr size_t kCharsetSearchBytes = 4096;

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Only `text` is folded to lower case, so a capital letter in `prefix` would never match.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Covers 0x00 to 0x1F, DEL and the range up to 0x9F, so NUL, tab and line breaks count too.
bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// An address the desktop may open: http:// or https:// with a host, or mailto: with an
// address; no control characters (they could hide part of the address from the user).
bool IsExternalAddress(std::u16string_view link) {
    if (std::any_of(link.begin(), link.end(), IsControl))
        return false;
    for (std::u16string_view scheme : {u"http://", u"https://"}) {
        if (StartsWithNoCase(link, scheme)) {
            const std::u16string_view rest = link.substr(scheme.size());
            return !rest.empty() && rest.front() != u'/';
        }
    }
    // "mailto:" is 7 characters long, so a longer link has something after the colon.
    return StartsWithNoCase(link, u"mailto:") && link.size() > 7;
}

// Reads at most kMaxAttachPageBytes and leaves the rest of a longer file out. A shorter file puts
// the stream in a failed state, so the result is sized by gcount() and the state is not checked. A
// file that cannot be opened gives an empty string, in which SaveAsNames finds no names.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::string data(static_cast<size_t>(kMaxAttachPageBytes), '\0');
    in.read(&data[0], kMaxAttachPageBytes);
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

char LowerByte(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || IsControl(c); });
}

std::vector<std::u16string> SaveAsNames(std::string_view attachPage) {
    static constexpr std::string_view kHref = "href=\"#save_as_";
    std::vector<std::u16string> names;
    size_t pos = 0;
    while ((pos = attachPage.find(kHref, pos)) != std::string_view::npos) {
        pos += kHref.size();
        const size_t end = attachPage.find('"', pos);
        // A value without a closing quote ends the scan; the names found before it are kept.
        if (end == std::string_view::npos)
            break;
        std::string name;
        const std::string_view raw = attachPage.substr(pos, end - pos);
        // The '&' of "&amp;" is pushed and its other four characters are skipped: in "a&amp;b" the
        // index goes from 1 to 5 and the loop steps on to 'b', giving "a&b". The output is not
        // scanned again, so "&amp;amp;" gives "&amp;".
        for (size_t i = 0; i < raw.size(); ++i) {
            name.push_back(raw[i]);
            if (raw.compare(i, 5, "&amp;") == 0)
                i += 4;
        }
        std::u16string wide;
        // If this conversion fails, the whole name is decoded as UTF-8 instead.
        if (!platform::MultiByteToWide(0, name, &wide))
            wide = platform::Utf8ToUtf16(name);
        names.push_back(std::move(wide));
        pos = end + 1;
    }
    return names;
}

std::string OutputFolderFile(const std::string& outputFolder, std::u16string_view name) {
    if (outputFolder.empty() || !IsPlainFileName(name))
        return std::string();
    const std::string path = JoinPath(outputFolder, platform::Utf16ToUtf8(name));
    struct stat st {};
    // lstat describes a symbolic link itself where stat would follow it, so a link fails S_ISREG
    // even when it points to a regular file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return path;
}

ArticleLink ClassifyArticleLink(std::u16string_view link, const std::string& outputFolder) {
    ArticleLink result;
    result.target.assign(link);
    if (link.substr(0, kSaveAsPrefix.size()) == kSaveAsPrefix) {
        const std::u16string_view name = link.substr(kSaveAsPrefix.size());
        if (!IsPlainFileName(name))
            return result;
        const std::vector<std::u16string> listed =
            SaveAsNames(ReadSmallFile(JoinPath(outputFolder, message::kAttachPageName)));
        // The comparison is exact, case included, so the link must carry the name in the decoded
        // form that SaveAsNames returns.
        if (std::find(listed.begin(), listed.end(), name) == listed.end())
            return result;
        std::string path = OutputFolderFile(outputFolder, name);
        if (path.empty())
            return result;
        result.kind = ArticleLinkKind::kSaveAs;
        result.target.assign(name);
        result.sourcePath = std::move(path);
        return result;
    }
    // Trimming comes first because IsExternalAddress refuses tabs and line breaks: those around an
    // address are dropped, those inside it still lead to a refusal.
    const std::u16string_view address = Trimmed(link);
    if (IsExternalAddress(address)) {
        result.kind = ArticleLinkKind::kExternal;
        result.target.assign(address);
    }
    return result;
}

// Tries one "charset" after another until one gives a code page. For <meta charset="UTF-8"> it
// skips the '=' and the quote, collects "utf-8" up to the closing quote and looks that up. A name
// the table does not know does not end the search, so a later declaration can still count.
uint32_t PageCodePage(std::string_view page, uint32_t fallback) {
    std::string head(page.substr(0, kCharsetSearchBytes));
    std::transform(head.begin(), head.end(), head.begin(), LowerByte);
    static constexpr std::string_view kCharset = "charset";
    size_t pos = 0;
    while ((pos = head.find(kCharset, pos)) != std::string::npos) {
        pos += kCharset.size();
        size_t i = pos;
        while (i < head.size() && (head[i] == ' ' || head[i] == '\t'))
            ++i;
        // `pos` already lies past this word, so the next search cannot find the same one again.
        if (i >= head.size() || head[i] != '=')
            continue;
        ++i;
        while (i < head.size() && (head[i] == ' ' || head[i] == '"' || head[i] == '\''))
            ++i;
        const size_t start = i;
        while (i < head.size() &&
               ((head[i] >= 'a' && head[i] <= 'z') || (head[i] >= '0' && head[i] <= '9') ||
                head[i] == '-' || head[i] == '_' || head[i] == '.' || head[i] == ':'))
            ++i;
        const uint32_t codePage = message::CodePageOfCharset(head.substr(start, i - start));
        if (codePage != 0)
            return codePage;
    }
    return fallback;
}

}  // namespace shell
