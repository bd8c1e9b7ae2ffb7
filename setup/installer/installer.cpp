#include "setup/installer/installer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/codepage.h"
#include "platform/device.h"
#include "setup/core/post_setup.h"
#include "setup/core/setup_abi.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"

namespace setup {
namespace {

constexpr char16_t kProgramFilesFolder[] = u"\\Program Files";
constexpr char16_t kHelpFolder[] = u"\\Program Files\\Pelorin\\help";
// Its presence with the right header is what counts as "installed", for Install and Uninstall
// alike.
constexpr char16_t kManifest[] = u"\\Program Files\\Pelorin\\Pelorin.manifest";
// ReadManifest refuses a file whose first line differs, so changing this text makes existing
// manifests unreadable and their installations unknown to Uninstall.
constexpr char kManifestHeader[] = "pelorin-install 1";
constexpr char kHostProgram[] = "pelorin-home";
constexpr char kIconSource[] = "pelorin.svg";
constexpr char kEntryName[] = "pelorin-reader";
constexpr char kAutostartName[] = "pelorin-home.desktop";

// Environment of the chooser's answers (ZarventoPostSetup.exe reads them).
constexpr char kVariantVariable[] = "PELORIN_SETUP_VARIANT";
constexpr char kKeepVariable[] = "PELORIN_SETUP_KEEP";

struct Deliverable {
    const char* name;        // file name in the source folder
    const char16_t* folder;  // device folder it goes to
    const char16_t* target;  // file name there
};

// FilesToInstall demands each of these in the source folder, so a new row makes Install fail until
// the file is delivered there. Uninstall needs no matching change, since it reads the names from
// the manifest.
const Deliverable kDeliverables[] = {
    {"Pelorin3.exe", today::kProgramFolder, u"Pelorin3.exe"},
    {"TransportUsenet.DLL", today::kProgramFolder, u"TransportUsenet.DLL"},
    {"TransportFeed.DLL", today::kProgramFolder, u"TransportFeed.DLL"},
    {"UsenetDialogs.so", today::kProgramFolder, u"UsenetDialogs.so"},
    {"FeedDialogs.so", today::kProgramFolder, u"FeedDialogs.so"},
    {"ZarventoSetup.dll", today::kProgramFolder, kSetupLibraryFileName},
    {"ZarventoPostSetup.exe", today::kProgramFolder, kChooserFileName},
    {"ZarventoToday.dll", today::kWindowsFolder, today::kTodayLibraryFileName},
};
// The help pages (with the pictures they show) go below the program folder, where the reader's
// help window looks for them; at least these must be there.
const char* const kHelpPages[] = {"Pelorin3.htm", "TransportUsenet.htm", "TransportFeed.htm"};
constexpr char kHelpSource[] = "help";

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

// For device paths: the separator is a backslash and is put in unconditionally, so `folder` must
// not end with one.
std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    path += u'\\';
    path += name;
    return path;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads the bytes unchanged. An empty file is a success with empty content: streaming nothing sets
// the failure bit of `text`, but only `in` is examined.
bool ReadFile(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *content = text.str();
    return !in.bad();
}

// FNV-1a, 64 bits, as 16 hex digits: enough to tell our own file from a changed one.
std::string Hash(const std::string& content) {
    // The start value and the multiplier below are the standard 64-bit FNV constants, and the
    // product wraps modulo 2^64. Manifests store the result: with another hash, Uninstall would
    // take the user files of existing installations for changed ones and keep them.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : content) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

// Writes `content` beside `path` and renames it there, with the given permissions.
bool WriteReplacing(const std::string& path, const std::string& content, mode_t mode) {
    // The temporary file is in the target's folder, so the rename stays within one file system and
    // readers see either the old file or the complete new one.
    std::string temporary = path + ".install-XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno != EINTR)
            ok = false;
        // A short write advances by what was taken and the loop offers the rest; an interrupted
        // one advances by 0 and is repeated.
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // The call stands before `&& ok` so that it runs even after a failure. For close this matters:
    // otherwise the descriptor would leak.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // Short-circuiting keeps an incomplete file from ever replacing the target.
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

// Creates the host folder and its missing parents; answers those it created, outermost first.
bool MakeFolders(const std::string& path, std::vector<std::string>* created) {
    if (IsFolder(path))
        return true;
    // Parents come first by recursion: for /a/b/c with only /a present, /a/b is made and recorded,
    // then /a/b/c. The test slash > 0 ends the climb at the root.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), created))
        return false;
    // Mode 0700 gives new folders to the user alone; folders that exist already keep their
    // permissions.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    created->push_back(path);
    return true;
}

// ---- The manifest ------------------------------------------------------------------------

struct Manifest {
    // Sets, because a repeated installation adds to the entries read from the old manifest and a
    // path must not appear twice.
    std::set<std::u16string> folders;  // device folders the installation created
    std::set<std::u16string> files;    // device files it wrote
    struct UserFile {
        std::string hash;
    };
    // A vector keeps the order of writing; AddUserFile sees to it that a path occurs once.
    std::vector<std::pair<std::string, UserFile>> userFiles;  // host path, hash
    std::set<std::string> userFolders;  // host folders of the user's it created

    // A known path gets the new hash in place. Keeping the old one would make Uninstall think the
    // file rewritten by a second installation had been changed by the user.
    void AddUserFile(const std::string& path, const std::string& hash) {
        for (auto& [known, file] : userFiles) {
            if (known == path) {
                file.hash = hash;
                return;
            }
        }
        userFiles.push_back({path, {hash}});
    }
};

bool ReadManifest(Manifest* manifest) {
    std::string text;
    if (!ReadFile(platform::HostPath(kManifest), &text))
        return false;
    std::istringstream lines(text);
    std::string line;
    // Nothing has been stored in `manifest` at this point, so after false the caller still holds
    // an empty one it can fill.
    if (!std::getline(lines, line) || line != kManifestHeader)
        return false;
    while (std::getline(lines, line)) {
        // Each entry is a kind, a tab and the rest. Lines without a tab and unknown kinds are
        // passed over without an error.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string kind = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        if (kind == "folder") {
            manifest->folders.insert(platform::Utf8ToUtf16(rest));
        } else if (kind == "file") {
            manifest->files.insert(platform::Utf8ToUtf16(rest));
        } else if (kind == "user-folder") {
            manifest->userFolders.insert(rest);
        } else if (kind == "user-file") {
            // Splits at the last tab: the hash is hexadecimal and cannot hold one, so everything
            // before it is the path.
            const size_t second = rest.rfind('\t');
            if (second != std::string::npos)
                manifest->AddUserFile(rest.substr(0, second), rest.substr(second + 1));
        }
    }
    return true;
}

// Must write the kinds ReadManifest knows, in the same form. The file is replaced as a whole, so
// `manifest` has to contain the earlier entries too.
bool WriteManifest(const Manifest& manifest) {
    std::string text = std::string(kManifestHeader) + "\n";
    for (const std::u16string& folder : manifest.folders)
        text += "folder\t" + Utf8(folder) + "\n";
    for (const std::u16string& file : manifest.files)
        text += "file\t" + Utf8(file) + "\n";
    for (const auto& [path, file] : manifest.userFiles)
        text += "user-file\t" + path + "\t" + file.hash + "\n";
    for (const std::string& folder : manifest.userFolders)
        text += "user-folder\t" + folder + "\n";
    return WriteReplacing(platform::HostPath(kManifest), text, 0600);
}

// ---- The setup library -------------------------------------------------------------------

class SetupLibrary {
  public:
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency shows
    // here and not halfway through an installation. After a failed load the four pointers stay
    // null.
    explicit SetupLibrary(const std::string& path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            return;
        installInit = reinterpret_cast<InstallInitFunction>(dlsym(handle_, kInstallInit));
        installExit = reinterpret_cast<InstallExitFunction>(dlsym(handle_, kInstallExit));
        uninstallInit = reinterpret_cast<UninstallInitFunction>(dlsym(handle_, kUninstallInit));
        uninstallExit = reinterpret_cast<UninstallExitFunction>(dlsym(handle_, kUninstallExit));
    }
    ~SetupLibrary() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    // The object owns the handle; a copy would close it a second time.
    SetupLibrary(const SetupLibrary&) = delete;
    SetupLibrary& operator=(const SetupLibrary&) = delete;

    // Also false when the library did not load. Ask this before calling through the pointers,
    // since they are not checked one by one.
    bool Complete() const { return installInit && installExit && uninstallInit && uninstallExit; }

    InstallInitFunction installInit = nullptr;
    InstallExitFunction installExit = nullptr;
    UninstallInitFunction uninstallInit = nullptr;
    UninstallExitFunction uninstallExit = nullptr;

  private:
    void* handle_ = nullptr;
};

// ---- Desktop integration -----------------------------------------------------------------

std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    // An unset, empty or relative value is ignored and the folder below HOME is used.
    if (value != nullptr && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + fallbackBelowHome;
}

// A TryExec value: a plain string of the format, where only the backslash is escaped.
std::string TryExec(const std::string& program) {
    std::string out;
    for (char c : program) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

// Path and content are settled before the first write, so an error in preparing them leaves the
// system untouched.
struct UserFileToWrite {
    std::string path;
    std::string content;
};

// The user's files an installation may write, each with the folder of the user's it lies in
// ($XDG_DATA_HOME or $XDG_CONFIG_HOME): the icon, the desktop entry, the autostart entry.
struct UserPlace {
    std::string base;
    std::string path;
};
enum UserPlaceIndex { kIconPlace, kEntryPlace, kAutostartPlace };

std::vector<UserPlace> UserPlaces() {
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    return {{data, data + "/icons/hicolor/scalable/apps/" + kEntryName + ".svg"},
            {data, data + "/applications/" + kEntryName + ".desktop"},
            {config, config + "/autostart/" + kAutostartName}};
}

bool DesktopFiles(const InstallOptions& options, std::vector<UserFileToWrite>* files,
                  std::string* error) {
    const std::vector<UserPlace> places = UserPlaces();
    const std::string root = platform::DeviceRoot();
    const std::string reader = platform::HostPath(Join(today::kProgramFolder, u"Pelorin3.exe"));
    const std::string icon = std::string(kEntryName);
    std::string exec;
    if (options.desktop) {
        if (!DesktopExec({reader, "--device", root}, &exec)) {
            *error = "the device folder's name cannot be written into a desktop entry";
            return false;
        }
        std::string svg;
        if (!ReadFile(options.sourceFolder + "/" + kIconSource, &svg)) {
            *error = "no " + std::string(kIconSource) + " in " + options.sourceFolder;
            return false;
        }
        files->push_back({places[kIconPlace].path, svg});
        files->push_back({places[kEntryPlace].path,
                          "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.4\n"
                          "Name=Pelorin\n"
                          "GenericName=News Reader\n"
                          "Comment=Read newsgroups and web feeds offline\n"
                          "Exec=" +
                              exec +
                              " %f\n"
                              "TryExec=" +
                              TryExec(reader) +
                              "\n"
                              "Icon=" +
                              icon +
                              "\n"
                              "Terminal=false\n"
                              "Categories=Network;News;\n"
                              "Keywords=usenet;nntp;newsgroups;rss;feeds;offline;\n"
                              "StartupNotify=true\n"});
    }
    if (options.autostart) {
        const std::string host = options.sourceFolder + "/" + kHostProgram;
        if (!IsFile(host)) {
            *error = "no " + std::string(kHostProgram) + " in " + options.sourceFolder;
            return false;
        }
        if (!DesktopExec({host, "--device", root}, &exec)) {
            *error = "the device folder's name cannot be written into a desktop entry";
            return false;
        }
        files->push_back({places[kAutostartPlace].path,
                          "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.4\n"
                          "Name=Pelorin Home\n"
                          "Comment=The home screen with the reader's counters\n"
                          "Exec=" +
                              exec +
                              "\n"
                              "TryExec=" +
                              TryExec(host) +
                              "\n"
                              "Icon=" +
                              icon +
                              "\n"
                              "Terminal=false\n"});
    }
    for (const UserFileToWrite& file : *files) {
        if (file.path.find_first_of("\t\n") != std::string::npos) {
            *error = "the path " + file.path + " holds a tab or a line break";
            return false;
        }
    }
    return true;
}

// Waits for the children the setup library started (the chooser); false when one failed. The
// statuses are the chooser's (post_setup.h).
bool WaitForChildren(std::vector<std::string>* log) {
    bool ok = true;
    int status = 0;
    pid_t pid;
    // Takes any child of this process, not a particular one, and blocks until none is left: wait
    // then fails with ECHILD and the loop ends. An interrupted wait is repeated.
    while ((pid = wait(&status)) > 0 || (pid < 0 && errno == EINTR)) {
        if (pid < 0)
            continue;
        // A child ended by a signal gets 128 plus its number, as in a shell: signal 11 gives 139,
        // clear of the chooser's own statuses.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        switch (code) {
            case kChooserDone:
                break;
            case kChooserClosed:  // by the user: the installation stands
                log->push_back("the post-setup chooser was closed without a choice; run " +
                               Utf8(Join(today::kProgramFolder, kChooserFileName)) +
                               " to choose the screen variant and the components");
                break;
            case kChooserNoDisplay:
                ok = false;
                log->push_back(
                    "the post-setup chooser had no display to ask on; install with --variant "
                    "and --keep, or run it again on a display");
                break;
            case kChooserIncomplete:
                ok = false;
                log->push_back("the post-setup chooser could not do all it was asked (see above)");
                break;
            // Covers the usage status 2 as well as deaths by signal.
            default:
                ok = false;
                log->push_back("the post-setup chooser ended with status " + std::to_string(code));
        }
    }
    return ok;
}

}  // namespace

// Turns a command into the text of an Exec key, each word in quotes and separated by a space. A
// word a$b comes out as "a\\$b", and 50% as "50%%". `*exec` is set only on success.
bool DesktopExec(const std::vector<std::string>& words, std::string* exec) {
    std::string out;
    for (const std::string& word : words) {
        // The bytes are taken as unsigned: as signed chars, the bytes of UTF-8 letters would be
        // negative and be refused as control characters.
        for (unsigned char c : word) {
            if (c < 0x20 || c == 0x7f)
                return false;
        }
        if (!out.empty())
            out += ' ';
        // Inside quotes \ " ` $ take a backslash; the string level then doubles each backslash.
        out += '"';
        for (char c : word) {
            switch (c) {
                case '\\':
                    // Four backslashes for one: quoting makes two of it, and the string level
                    // doubles both.
                    out += "\\\\\\\\";
                    break;
                case '"':
                case '`':
                case '$':
                    out += "\\\\";
                    out += c;
                    break;
                // A single percent sign would begin a field code such as %f.
                case '%':
                    out += "%%";
                    break;
                default:
                    out += c;
            }
        }
        out += '"';
    }
    *exec = out;
    return true;
}

namespace {

// The files to install: the deliverables, and every file of the help folder.
struct FileToInstall {
    std::string from;       // host path
    std::u16string target;  // device path
};

// Checks the required files before Install writes anything. On failure `files` may already hold
// some entries, so the caller must not use it then.
bool FilesToInstall(const std::string& source, std::vector<FileToInstall>* files,
                    std::string* error) {
    for (const char* page : kHelpPages) {
        if (!IsFile(source + "/" + kHelpSource + "/" + page)) {
            *error = "no " + std::string(kHelpSource) + "/" + page + " in " + source;
            return false;
        }
    }
    for (const Deliverable& d : kDeliverables) {
        if (!IsFile(source + "/" + d.name)) {
            *error = "no " + std::string(d.name) + " in " + source;
            return false;
        }
        files->push_back({source + "/" + d.name, Join(d.folder, d.target)});
    }
    const std::string help = source + "/" + kHelpSource;
    if (DIR* folder = opendir(help.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // The leading dot excludes "." and ".." along with hidden files; subfolders fail
            // IsFile, so the help folder is copied one level deep.
            if (name[0] != '.' && IsFile(help + "/" + name))
                names.push_back(name);
        }
        closedir(folder);
        // readdir promises no order; sorting makes the copying and the log the same on each run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            files->push_back({help + "/" + name, Join(kHelpFolder, platform::Utf8ToUtf16(name))});
    }
    return true;
}

}  // namespace

bool Install(const InstallOptions& options, std::vector<std::string>* log, std::string* error) {
    std::vector<FileToInstall> files;
    if (!FilesToInstall(options.sourceFolder, &files, error)) {
        *error += " (build the project first, or name the folder with --from)";
        return false;
    }
    std::vector<UserFileToWrite> userFiles;
    if (!DesktopFiles(options, &userFiles, error))
        return false;
    SetupLibrary library(options.sourceFolder + "/ZarventoSetup.dll");
    if (!library.Complete()) {
        *error = "the setup library " + options.sourceFolder +
                 "/ZarventoSetup.dll lacks the installer's entry points";
        return false;
    }

    const std::string root = platform::DeviceRoot();
    setenv("PELORIN_DEVICE", root.c_str(), 1);
    if (!options.variant.empty())
        setenv(kVariantVariable, options.variant.c_str(), 1);
    if (!options.keep.empty())
        setenv(kKeepVariable, options.keep.c_str(), 1);
    Manifest manifest;
    const bool previously = ReadManifest(&manifest);
    library.installInit(nullptr, 1, previously ? 1 : 0, today::kProgramFolder);

    uint16_t failedFolders = 0, failedFiles = 0, failedKeys = 0, failedValues = 0;
    for (const std::u16string_view folder :
         {std::u16string_view(kHelpFolder), std::u16string_view(today::kWindowsFolder)}) {
        std::vector<std::string> created;
        if (!MakeFolders(platform::HostPath(folder), &created)) {
            ++failedFolders;
            log->push_back("cannot create " + Utf8(folder));
        }
        // Back to device paths: the folders are known by name.
        for (const std::u16string_view known :
             {std::u16string_view(kProgramFilesFolder), std::u16string_view(today::kProgramFolder),
              std::u16string_view(kHelpFolder), std::u16string_view(today::kWindowsFolder)}) {
            if (std::find(created.begin(), created.end(), platform::HostPath(known)) !=
                created.end()) {
                manifest.folders.insert(std::u16string(known));
            }
        }
    }
    for (const FileToInstall& file : files) {
        const std::u16string& target = file.target;
        const std::string& from = file.from;
        std::string content;
        struct stat info;
        if (!ReadFile(from, &content) || stat(from.c_str(), &info) != 0 ||
            !WriteReplacing(platform::HostPath(target), content, info.st_mode & 0755)) {
            ++failedFiles;
            log->push_back("cannot install " + Utf8(target));
            continue;
        }
        manifest.files.insert(target);
        log->push_back("installed " + Utf8(target));
    }
    if (!today::RegisterPelorinItem(Join(today::kWindowsFolder, today::kTodayLibraryFileName))) {
        ++failedKeys;
        log->push_back("cannot register the home-screen item");
    }
    SetInstallMarker(true);
    if (!InstallMarkerSet())
        ++failedValues;
    for (const UserFileToWrite& file : userFiles) {
        std::vector<std::string> created;
        const std::string folder = file.path.substr(0, file.path.rfind('/'));
        const bool made = MakeFolders(folder, &created);
        manifest.userFolders.insert(created.begin(), created.end());
        if (!made || !WriteReplacing(file.path, file.content, 0644)) {
            ++failedFiles;
            log->push_back("cannot write " + file.path);
            continue;
        }
        manifest.AddUserFile(file.path, Hash(file.content));
        log->push_back("wrote " + file.path);
    }
    if (!WriteManifest(manifest)) {
        *error = "cannot write the manifest " + platform::HostPath(kManifest);
        return false;
    }
    today::NotifySettingsChanged();

    bool chooserOk = library.installExit(nullptr, today::kProgramFolder, failedFolders, failedFiles,
                                         failedKeys, failedValues, 0) == kSetupContinue;
    if (!chooserOk)
        log->push_back("the post-setup chooser could not be started; run " +
                       Utf8(Join(today::kProgramFolder, kChooserFileName)) +
                       " to choose the screen variant and the components");
    chooserOk = WaitForChildren(log) && chooserOk;
    if (failedFolders + failedFiles + failedKeys + failedValues > 0) {
        *error = "the installation is incomplete";
        return false;
    }
    if (!chooserOk) {
        *error = "the post-setup chooser failed";
        return false;
    }
    return true;
}

namespace {

// ---- What an uninstallation may remove ---------------------------------------------------

// The device folders an installation creates or writes into.
const std::u16string_view kInstallationFolders[] = {kProgramFilesFolder, today::kProgramFolder,
                                                    kHelpFolder, today::kWindowsFolder};

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A device file an installation writes: a plain name in the program folder or its help folder,
// or the home-screen library in the Windows folder.
bool IsInstallationFile(std::u16string_view file) {
    const size_t slash = file.rfind(u'\\');
    if (slash == std::u16string_view::npos)
        return false;
    const std::u16string_view folder = file.substr(0, slash);
    const std::u16string_view name = file.substr(slash + 1);
    if (folder == today::kWindowsFolder)
        return name == today::kTodayLibraryFileName;  // the Windows folder is not ours alone
    return (folder == today::kProgramFolder || folder == kHelpFolder) && IsPlainName(Utf8(name));
}

// A folder of the user's that an installation may have created: one that holds a file it
// writes, from the folder of the user's it lies in down (that folder included); or one above
// that folder, below the home folder.
bool IsInstallationUserFolder(const std::string& folder) {
    const char* homeValue = std::getenv("HOME");
    const std::string home = homeValue != nullptr ? homeValue : "";
    for (const UserPlace& place : UserPlaces()) {
        if (place.path.rfind(folder + "/", 0) != 0)
            continue;
        if (folder.size() >= place.base.size() && folder.rfind(place.base, 0) == 0)
            return true;
        if (!home.empty() && folder.rfind(home + "/", 0) == 0)
            return true;
    }
    return false;
}

bool IsInstallationUserFile(const std::string& path) {
    for (const UserPlace& place : UserPlaces()) {
        if (place.path == path)
            return true;
    }
    return false;
}

// Whether `path`, which lies below `base`, is reached from there without a symbolic link and
// is a file (`folder` false: a regular file or a link, which is removed itself) or a folder.
bool ReachedWithoutLinks(const std::string& base, const std::string& path, bool folder) {
    if (path.rfind(base + "/", 0) != 0)
        return false;
    struct stat info;
    for (size_t slash = path.find('/', base.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (lstat(path.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return folder ? S_ISDIR(info.st_mode) : (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

// The folder of the user's below which `path` is checked for links.
std::string UserBase(const std::string& path) {
    for (const UserPlace& place : UserPlaces()) {
        if (path.rfind(place.base + "/", 0) == 0)
            return place.base;
        if (path == place.base)
            return place.base.substr(0, place.base.rfind('/'));
    }
    // A folder above the folders of the user's: from the home folder down.
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// An entry of the manifest that an installation never writes, or empty when there is none.
std::string ForeignEntry(const Manifest& manifest) {
    for (const std::u16string& folder : manifest.folders) {
        if (std::find(std::begin(kInstallationFolders), std::end(kInstallationFolders), folder) ==
            std::end(kInstallationFolders))
            return Utf8(folder);
    }
    for (const std::u16string& file : manifest.files) {
        if (!IsInstallationFile(file))
            return Utf8(file);
    }
    for (const auto& [path, file] : manifest.userFiles) {
        if (!IsInstallationUserFile(path))
            return path;
    }
    for (const std::string& folder : manifest.userFolders) {
        if (!IsInstallationUserFolder(folder))
            return folder;
    }
    return std::string();
}

}  // namespace

bool Uninstall(std::vector<std::string>* log, std::string* error) {
    Manifest manifest;
    if (!ReadManifest(&manifest)) {
        *error = "Pelorin is not installed in " + platform::DeviceRoot();
        return false;
    }
    const std::string foreign = ForeignEntry(manifest);
    if (!foreign.empty()) {
        *error = "the manifest " + platform::HostPath(kManifest) + " names " + foreign +
                 ", which no installation writes; nothing was removed";
        return false;
    }
    const std::string root = platform::DeviceRoot();
    setenv("PELORIN_DEVICE", root.c_str(), 1);
    SetupLibrary library(platform::HostPath(Join(today::kProgramFolder, kSetupLibraryFileName)));
    if (library.Complete())
        library.uninstallInit(nullptr, today::kProgramFolder);
    else
        log->push_back("the installed setup library is missing; going on without it");

    bool ok = true;
    for (const std::u16string& file : manifest.files) {
        const std::string host = platform::HostPath(file);
        struct stat info;
        if (lstat(host.c_str(), &info) != 0 && errno == ENOENT)
            continue;  // gone already
        if (!ReachedWithoutLinks(root, host, false)) {
            ok = false;
            log->push_back("kept " + Utf8(file) + ": not a file of the device folder itself");
            continue;
        }
        if (unlink(host.c_str()) == 0) {
            log->push_back("removed " + Utf8(file));
        } else if (errno != ENOENT) {
            ok = false;
            log->push_back("cannot remove " + Utf8(file) + ": " + std::strerror(errno));
        }
    }
    for (const auto& [path, file] : manifest.userFiles) {
        std::string content;
        if (!ReachedWithoutLinks(UserBase(path), path, false) || !ReadFile(path, &content))
            continue;  // gone already, or not the file that was written
        if (Hash(content) != file.hash) {
            log->push_back("kept " + path + ": it was changed after the installation");
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            log->push_back("removed " + path);
        } else {
            ok = false;
            log->push_back("cannot remove " + path + ": " + std::strerror(errno));
        }
    }
    today::UnregisterPelorinItem();
    settings::SettingsStore().Delete(kInstallMarker);
    unlink(platform::HostPath(kManifest).c_str());
    // Deepest first: a folder inside another has the longer path.
    std::vector<std::pair<std::string, std::string>> folders;  // base, folder
    for (const std::string& folder : manifest.userFolders)
        folders.push_back({UserBase(folder), folder});
    for (const std::u16string& folder : manifest.folders)
        folders.push_back({root, platform::HostPath(folder)});
    std::sort(folders.begin(), folders.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [base, folder] : folders) {
        if (!ReachedWithoutLinks(base, folder, true))
            continue;  // gone, or reached through a link
        if (rmdir(folder.c_str()) == 0)
            log->push_back("removed " + folder);
        else if (errno != ENOENT)
            log->push_back("kept " + folder + ": it holds other files");
    }
    if (library.Complete())
        library.uninstallExit(nullptr);
    if (!ok)
        *error = "some files could not be removed";
    return ok;
}

}  // namespace setup
