// The output folder of an article shown in full: the saved attachments with the attachment page
// "attach.htm" and the article's HTML page "index.htm". The only part of the message model that
// writes to the disk.
#pragma once

#include <string>
#include <string_view>

namespace message {

// Device path of the output folder, and the names of the two pages in it.
inline constexpr char16_t kOutputFolderDevicePath[] = u"\\Temp\\ZarventoPelorin";
inline constexpr char kAttachPageName[] = "attach.htm";
inline constexpr char kIndexPageName[] = "index.htm";

// The folder of attachment files and the two pages, for one article at a time: Prepare, then
// SaveAttachment per attachment, then Finish. Files are only ever written inside the folder,
// whatever the attachment names say. Not thread-safe; one article at a time per folder.
//
// attach.htm is 8-bit text in the device's ANSI code page. Each row links the saved file with
// a "file://" URL of its absolute host path (percent-encoded UTF-8), and shows the name (and
// gives it to "#save_as_") in the ANSI code page with "&" written as "&amp;".
class OutputFolder {
  public:
    // `hostFolder`: host path of the folder; a trailing "/" is removed.
    explicit OutputFolder(std::string hostFolder);
    // The folder "\\Temp\\ZarventoPelorin" inside the device root.
    static OutputFolder Default();

    const std::string& path() const { return path_; }

    // Creates the folder (an existing one is fine), deletes the files in it (a file that cannot
    // be deleted is left; sub-folders are left) and writes the head of attach.htm. False when
    // the folder cannot be created or attach.htm cannot be written.
    bool Prepare();

    // Saves one attachment under AttachmentFileName(fileName, attachmentNumber), replacing a
    // file of that name, and appends its row to attach.htm (colour by `attachmentNumber`, 1 for
    // the first). False, with no row added, when the file cannot be written.
    bool SaveAttachment(std::string_view bytes, std::string_view fileName, int attachmentNumber);

    // Appends a row to attach.htm that says what is wrong with an attachment (`problem`, plain
    // text of ours) under its name, in the colour of `attachmentNumber`. False when attach.htm
    // cannot be written.
    bool AddProblem(std::string_view fileName, std::string_view problem, int attachmentNumber);

    // Appends the foot of attach.htm with `attachmentCount`; when `html` is not null writes it
    // byte for byte to index.htm. False when a write failed.
    bool Finish(int attachmentCount, const std::string* html);

  private:
    std::string FilePath(std::string_view hostName) const;

    std::string path_;
};

// The name (8-bit, device ANSI code page) under which SaveAttachment stores an attachment:
// the last path component of `fileName` (after the last "\\", "/" or ":"), with characters a
// device file name cannot hold (control characters, <>"|?*) turned into "_", cut to at most
// 255 bytes on the host (keeping a short extension). An empty name, "." or ".." becomes
// "attachment<number>"; "attach.htm" and "index.htm" (any letter case) get a leading "_".
std::string AttachmentFileName(std::string_view fileName, int attachmentNumber);

// Row colours of attach.htm: odd-numbered attachments (1, 3, ...) and even-numbered ones.
inline constexpr char kOddRowColour[] = "#D0D0D0";
inline constexpr char kEvenRowColour[] = "#C0FFFF";

}  // namespace message
