#include "shared/message/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"

namespace message {
namespace {

// ---- Page texts ---------------------------------------------------------------------------

constexpr char kAttachHead[] =
    "<html>\n<head>\n<title>Attach list</title>\n</head>\n\n<body>\n"
    "<p><font size=\"3\"><b>Attach list</b><br></font></p>\n<p>\n<table border=\"0\">"
    "<tr>\n"
    "    <td align=\"left\" valign=\"top\" width=\"50%\"><font size=\"2\"><b>Name</b></font></td>\n"
    "    <td align=\"right\" valign=\"top\" width=\"20%\"><font "
    "size=\"2\"><b>Size</b></font></td>\n"
    "    <td align=\"left\" valign=\"top\" width=\"30%\"><font size=\"2\"><b>&nbsp;</b></font>"
    "</td>\n"
    "</tr>\n";

// The foot is split in two around the file count, and it starts by closing the table that
// kAttachHead leaves open for the rows.
constexpr char kAttachFootStart[] = "</table>\n<hr><font size=\"3\">Total files: ";
constexpr char kAttachFootEnd[] = "</font>\n</p></body></html>";

// Longest file name the host file system takes, in bytes, and the longest extension kept
// when a name has to be shortened.
constexpr size_t kMaxHostNameBytes = 255;
// Counted in UTF-8 bytes with the dot included.
constexpr size_t kMaxKeptExtension = 32;

// ---- Files --------------------------------------------------------------------------------

// Creates the folder and its missing parents owner-only (what is saved here comes from the
// user's messages); an existing folder is kept as it is.
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the root slash, and going up to size() covers the last component: "/a/b"
    // tries "/a", then "/a/b". An empty path makes no pass and returns true.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, pos);
        // EEXIST is also reported when a plain file has this name, so success here does not prove
        // that a folder exists; Prepare checks that separately.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// The close stands left of "&&" so that it runs even after a failed write; swapping the operands
// would leak the descriptor. A close error counts as failure because some file systems report a
// delayed write error there.
bool CloseChecked(int fd, bool ok) {
    return ::close(fd) == 0 && ok;
}

// Appends to a file, creating it; never writes through a symbolic link.
bool AppendToFile(const std::string& path, std::string_view data) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    return CloseChecked(fd, platform::durable::WriteAll(fd, data.data(), data.size()));
}

// Writes a file anew: an existing file or link of that name is removed first, then the file is
// created exclusively, so nothing is ever written through a link to elsewhere.
bool WriteNewFile(const std::string& path, std::string_view data) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = CloseChecked(fd, platform::durable::WriteAll(fd, data.data(), data.size()));
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

// "file://" URL of an absolute host path: bytes other than unreserved characters and "/" are
// percent-encoded, so "#", "?", "%", spaces and non-ASCII names survive URL parsing.
std::string FileUrl(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Room for the worst case, in which every byte becomes three characters.
    url.reserve(url.size() + absolutePath.size() * 3);
    for (const char c : absolutePath) {
        // Where char is signed, bytes from 0x80 up would be negative and give a wrong index into
        // kHex.
        const unsigned char b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~' ||
                           b == '/';
        if (plain) {
            url.push_back(c);
        } else {
            // High half first: a space (0x20) gives "%20", and byte 0xD0 gives kHex[13] and
            // kHex[0], "%D0".
            url.push_back('%');
            url.push_back(kHex[b >> 4]);
            url.push_back(kHex[b & 15]);
        }
    }
    return url;
}

// The only character of a cleaned name that changes its meaning in a page.
std::string EscapeAmpersands(std::string_view text) {
    // CleanName has already turned "<", ">" and the double quote into "_", so that character set
    // and this function have to change together.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// ---- Attachment names ---------------------------------------------------------------------

bool IsUnsafeNameChar(char16_t c) {
    // The separators "\", "/" and ":" are missing from this list because CleanName has cut
    // everything up to the last of them before it asks.
    return c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

// UTF-8 bytes for one UTF-16 unit. Each surrogate half counts 2, so a pair adds up to its 4 bytes
// and ShortenName can subtract unit by unit without decoding pairs.
size_t Utf8Length(char16_t c) {
    if (c < 0x80) {
        return 1;
    }
    if (c < 0x800) {
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return 2;  // half of a four-byte sequence
    }
    return 3;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

size_t Utf8Length(std::u16string_view text) {
    size_t n = 0;
    for (const char16_t c : text) {
        n += Utf8Length(c);
    }
    return n;
}

// Shortens a name to kMaxHostNameBytes of UTF-8, cutting the stem and keeping a short
// extension.
std::u16string ShortenName(std::u16string name) {
    if (Utf8Length(name) <= kMaxHostNameBytes) {
        return name;
    }
    std::u16string extension;
    const size_t dot = name.rfind(u'.');
    // A dot in first place does not start an extension, so a name like ".profile" is all stem.
    // With no extension kept, the name is simply cut at its end.
    if (dot != std::u16string::npos && dot > 0 &&
        Utf8Length(std::u16string_view(name).substr(dot)) <= kMaxKeptExtension) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    // For 200 Cyrillic letters plus ".txt" (404 bytes) the budget is 255 - 4 = 251; the loop drops
    // 75 letters, leaving 125 (250 bytes), 254 with the extension.
    const size_t budget = kMaxHostNameBytes - Utf8Length(extension);
    size_t bytes = Utf8Length(name);
    while (!name.empty() && bytes > budget) {
        bytes -= Utf8Length(name.back());
        name.pop_back();
    }
    // Units go from the back, so the low half of a pair goes first and the loop may stop there: 64
    // four-byte characters (256 bytes) lose one half, count 254, and then lose the other half
    // here.
    if (!name.empty() && IsHighSurrogate(name.back())) {
        name.pop_back();  // never leave half a surrogate pair
    }
    return name + extension;
}

std::u16string CleanName(std::string_view fileName, int attachmentNumber) {
    std::u16string wide;
    // When the ANSI conversion fails, each byte becomes the character of the same number, so there
    // is still a name to work with. The unsigned cast keeps bytes from 0x80 up out of the 0xFF80
    // range.
    if (!platform::MultiByteToWide(0, fileName, &wide)) {
        wide.clear();
        for (const char c : fileName) {
            wide.push_back(static_cast<unsigned char>(c));
        }
    }
    // "C:\docs\a.txt" becomes "a.txt"; a name that ends in a separator becomes empty and gets its
    // replacement below.
    const size_t cut = wide.find_last_of(u"\\/:");
    if (cut != std::u16string::npos) {
        wide.erase(0, cut + 1);
    }
    for (char16_t& c : wide) {
        if (IsUnsafeNameChar(c)) {
            c = u'_';
        }
    }
    // Has to follow the cut, which can itself produce these cases: "../.." is ".." by now, and as
    // attachment 3 it becomes "attachment3".
    if (wide.empty() || wide == u"." || wide == u"..") {
        const std::string number = std::to_string(attachmentNumber);
        wide = u"attachment";
        wide.append(number.begin(), number.end());
    }
    wide = ShortenName(std::move(wide));
    // Tests the final form of the name, since a match would let an attachment replace one of the
    // pages. The added "_" cannot break the length limit, as both names are short.
    const std::u16string folded = platform::FoldCase(wide);
    if (folded == u"attach.htm" || folded == u"index.htm") {
        wide.insert(wide.begin(), u'_');
    }
    return wide;
}

}  // namespace

// ---- OutputFolder -------------------------------------------------------------------------

OutputFolder::OutputFolder(std::string hostFolder) : path_(std::move(hostFolder)) {
    // Stops at one character so that the root "/" survives.
    while (path_.size() > 1 && path_.back() == '/') {
        path_.pop_back();
    }
}

OutputFolder OutputFolder::Default() {
    return OutputFolder(platform::HostPath(std::u16string_view(kOutputFolderDevicePath)));
}

std::string OutputFolder::FilePath(std::string_view hostName) const {
    std::string path = path_;
    // After the constructor's trimming, only the root itself can still end in a slash.
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(hostName);
    return path;
}

bool OutputFolder::Prepare() {
    namespace fs = std::filesystem;
    std::error_code ec;
    MakeFolders(path_);
    // This check decides, not the result of MakeFolders, which is ignored.
    if (!fs::is_directory(path_, ec)) {
        return false;
    }
    // The error_code overloads do not throw; a listing error ends the loop, while trouble with a
    // single entry goes to entryError and the loop continues.
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // is_directory follows links, so a link to a folder needs the second test; remove then
        // deletes the link and not its target.
        if (!it->is_directory(entryError) || it->is_symlink(entryError)) {
            fs::remove(it->path(), entryError);  // a file that cannot be deleted is left
        }
    }
    return AppendToFile(FilePath(kAttachPageName), kAttachHead);
}

std::string AttachmentFileName(std::string_view fileName, int attachmentNumber) {
    std::string name;
    const std::u16string wide = CleanName(fileName, attachmentNumber);
    // Falls back to UTF-8 when the name cannot be converted, the same way as the name shown in the
    // page row.
    if (!platform::WideToMultiByte(0, wide, &name)) {
        name = platform::Utf16ToUtf8(wide);
    }
    return name;
}

bool OutputFolder::SaveAttachment(std::string_view bytes, std::string_view fileName,
                                  int attachmentNumber) {
    const std::u16string wide = CleanName(fileName, attachmentNumber);
    const std::string hostPath = FilePath(platform::Utf16ToUtf8(wide));
    // The file is written before the row, so a failure adds no link to a file that was not saved.
    if (!WriteNewFile(hostPath, bytes)) {
        return false;
    }
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(hostPath, ec).lexically_normal().string();
    if (ec) {
        absolute = hostPath;
    }
    std::string shown;
    if (!platform::WideToMultiByte(0, wide, &shown)) {
        shown = platform::Utf16ToUtf8(wide);
    }
    // Escaping comes after the conversion and affects the page text alone; the link is built from
    // the path on disk.
    shown = EscapeAmpersands(shown);
    const std::string link = FileUrl(absolute);
    const char* colour = (attachmentNumber % 2 != 0) ? kOddRowColour : kEvenRowColour;
    const std::string size = std::to_string(bytes.size());

    std::string row;
    // The name appears twice in the row, as link text and after "#save_as_"; 600 leaves room for
    // the fixed markup.
    row.reserve(600 + link.size() + 2 * shown.size());
    row += "<tr>\n    <td align=\"left\" valign=\"top\" bgcolor=\"";
    row += colour;
    row += "\" width=\"50%\"><font size=\"2\"><a href=\"";
    row += link;
    row += "\">";
    row += shown;
    row += "</a></font></td>\n    <td align=\"right\" valign=\"top\" bgcolor=\"";
    row += colour;
    row += "\" width=\"20%\"><font size=\"2\">&nbsp;";
    row += size;
    row += "&nbsp;</font></td>\n    <td align=\"left\" valign=\"top\" bgcolor=\"";
    row += colour;
    row += "\" width=\"30%\"><font size=\"2\"><a href=\"#save_as_";
    row += shown;
    row += "\">Save as</a></font></td>\n</tr>\n";
    return AppendToFile(FilePath(kAttachPageName), row);
}

bool OutputFolder::AddProblem(std::string_view fileName, std::string_view problem,
                              int attachmentNumber) {
    const std::u16string wide = CleanName(fileName, attachmentNumber);
    std::string shown;
    if (!platform::WideToMultiByte(0, wide, &shown)) {
        shown = platform::Utf16ToUtf8(wide);
    }
    const char* colour = (attachmentNumber % 2 != 0) ? kOddRowColour : kEvenRowColour;
    std::string row = "<tr>\n    <td align=\"left\" valign=\"top\" bgcolor=\"";
    row += colour;
    row += "\" colspan=\"3\"><font size=\"2\" color=\"#B00000\">";
    row += EscapeAmpersands(shown);
    row += ": ";
    row += EscapeAmpersands(std::string(problem));
    row += "</font></td>\n</tr>\n";
    return AppendToFile(FilePath(kAttachPageName), row);
}

bool OutputFolder::Finish(int attachmentCount, const std::string* html) {
    std::string foot = kAttachFootStart;
    foot += std::to_string(attachmentCount);
    foot += kAttachFootEnd;
    bool ok = AppendToFile(FilePath(kAttachPageName), foot);
    if (html != nullptr) {
        // The write stands left of "&& ok" so that the article page is written even when appending
        // the foot failed.
        ok = WriteNewFile(FilePath(kIndexPageName), *html) && ok;
    }
    return ok;
}

}  // namespace message
