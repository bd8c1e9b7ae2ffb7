// What a link tapped in an article page may do. Article pages come from the network and are
// untrusted: a "#save_as_" link saves only a file that the attachment page of the output folder
// offers and that is a plain file there; web and mail addresses are opened outside the reader
// only after the user has seen them; everything else (files, scripts, data, other schemes,
// relative paths) is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::u16string_view kSaveAsPrefix = u"#save_as_";

enum class ArticleLinkKind {
    kSaveAs,    // copy a file of the output folder to a place the user picks
    kExternal,  // an http, https or mailto address for the desktop, after the user said Yes
    kRefused,   // never opened, never run
};

struct ArticleLink {
    ArticleLinkKind kind = ArticleLinkKind::kRefused;
    std::u16string target;   // save-as: the file name; external: the address; else the link
    std::string sourcePath;  // save-as: host path of the file in the output folder
};

// Decides about `link` (the href as the page gave it, character references resolved) shown from
// the output folder at host path `outputFolder` (its attach.htm is read for save-as links).
ArticleLink ClassifyArticleLink(std::u16string_view link, const std::string& outputFolder);

// A single file name: not empty, not "." or "..", without "/", "\\", NUL or control characters.
bool IsPlainFileName(std::u16string_view name);

// The names the attachment page offers to "Save as" (its "#save_as_" links), decoded from the
// device's ANSI code page with "&amp;" resolved, in page order.
std::vector<std::u16string> SaveAsNames(std::string_view attachPage);

// Host path of the file `name` in the output folder when `name` is a plain file name and the
// file is a regular file there (a symbolic link does not count); empty otherwise.
std::string OutputFolderFile(const std::string& outputFolder, std::u16string_view name);

// The code page an HTML page declares with a charset ("<meta charset=...>" or a content type
// with "charset=") near its start, when the charset table knows it; `fallback` otherwise.
uint32_t PageCodePage(std::string_view page, uint32_t fallback);

}  // namespace shell
