// Files handed to the reader on its command line: a group file opens that group, a saved web
// page (.mht) is shown by the desktop's browser. Paths are host paths here: a group file is
// accepted only inside the device root, and a page is written out and handed over as a file,
// never run.
#pragma once

#include <string>

namespace shell {

enum class CommandLineFileKind {
    kOther,  // ignored
    kGroup,  // a file of a group database: the reader opens that group's article list
    kPage,   // a saved web page: shown outside the reader, then the program ends
};

struct CommandLineFile {
    CommandLineFileKind kind = CommandLineFileKind::kOther;
    std::u16string error;      // why it could not be used (empty when it could)
    std::string pageHostPath;  // kPage: the page to hand to the browser
};

// What a file path names, by its extension (letter case ignored).
CommandLineFileKind KindOfCommandLineFile(const std::string& hostPath);

// Handles one path. A group file inside the device root stores its folder as DatabasePath,
// its name (without extension) as LastOpenedGroup and the thread list as LastReaderViewMode; one
// outside the root changes nothing and says so. A page is read whole first (an unreadable one
// changes nothing), then written with its parts into a folder of its own below the output
// folder — never into the folder a running reader shows its articles from — as
// "index-YYYYMMDDhhmmss.htm".
CommandLineFile HandleCommandLineFile(const std::string& hostPath);

}  // namespace shell
