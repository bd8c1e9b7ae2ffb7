// pelorin-install as people run it, on temporary device and user folders: the files, the
// home-screen item's registration and the installation marker in place, the four entry points
// of the setup library called in the installer protocol's order around them (a recording
// stand-in of the library), the desktop entries; uninstall takes away what install added and
// nothing else. End to end with the real setup library and chooser: the variant byte of the
// installed programs, the components kept, and the installed reader drawing itself at scale 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "setup/core/post_setup.h"
#include "setup/installer/installer.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

const std::string kBin = PELORIN_BIN_DIR;
const std::string kInstaller = kBin + "/pelorin-install";
// Comes from the test output folder, not from kBin, but has the real library's file name, so that
// the fixture can link it among the deliverables in its place.
const std::string kStandInLibrary =
    std::string(PELORIN_TEST_BIN_DIR) + "/standin/ZarventoSetup.dll";

struct Ran {
    // The exit code; it stays -1 when the program did not exit by itself, for instance when a
    // signal ended it. 127 is what Start's child returns when the program could not be executed.
    int status = -1;
    std::string out, err;
};

// Runs `program` with exactly `environment`, collecting its output.
Ran Start(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& environment, const std::string& scratch) {
    // The names are the same for every run, so runs that share a scratch folder must follow one
    // another.
    const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Output goes to files rather than pipes, so the parent can wait for the exit first and
        // read afterwards; with a pipe, a child that filled it would block while the parent
        // waited.
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execve needs both arrays to end in a null pointer. The entries point into the strings of
        // `args` and `environment`, which stay alive until the new program takes over.
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& v : environment)
            envp.push_back(const_cast<char*>(v.c_str()));
        // In a sanitizer build, Qt's own leaks in the programs are not reported.
        std::string suppressions = "LSAN_OPTIONS=suppressions=" PELORIN_LSAN_SUPPRESSIONS;
        envp.push_back(&suppressions[0]);
        envp.push_back(nullptr);
        // There is no search along PATH, so `program` must be a path. execve returns only on
        // failure, and _exit then ends the forked copy without running the test program's exit
        // handlers or flushing its buffers a second time.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ran run;
    // WEXITSTATUS has a meaning only for a normal exit, hence the test before it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadHostFile(out);
    run.err = ReadHostFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Every file and folder below `root` with its content, leaving out the registry store (the
// device's own, compared value by value instead).
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    // A missing root gives the same empty map as an empty folder; callers that care about the
    // difference check fs::exists as well.
    if (!fs::exists(root))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // A prefix test on the path relative to the root: ".registry.db-journal" directly in the
        // root is left out too, while "Windows/.registry.db" would be kept.
        if (relative.rfind(".registry.db", 0) == 0)
            continue;
        // Folders get an entry of their own, so an empty folder left behind by an uninstall makes
        // two trees differ.
        tree[relative] = entry.is_directory() ? "(folder)" : ReadHostFile(entry.path().string());
    }
    return tree;
}

// Only text that ends in a newline counts as a line: "a\nb\nc" gives "a" and "b", and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A device (its folder's name one a shell would take apart), the user's folders and a folder
// of deliverables with the recording stand-in as the setup library.
class InstallerTest : public ::testing::Test {
  protected:
    InstallerTest() {
        root_ = scratch_.root() + "/my device $HOME \"x\"";
        fs::create_directories(root_);
        // This sets the root for the test process only; the programs it starts learn the device
        // from their --device argument.
        platform::SetDeviceRoot(root_);
        source_ = scratch_.root() + "/source";
        fs::create_directories(source_ + "/help");
        for (const char* name : {"Pelorin3.exe", "TransportUsenet.DLL", "TransportFeed.DLL",
                                 "UsenetDialogs.so", "FeedDialogs.so", "ZarventoToday.dll",
                                 "ZarventoPostSetup.exe", "pelorin-home", "pelorin.svg"}) {
            // Links instead of copies: a test can rename one away to make a deliverable missing
            // without touching the build output.
            fs::create_symlink(kBin + "/" + name, source_ + "/" + name);
        }
        // The pages are linked one by one into a real folder, so that a single page can be taken
        // away as well.
        for (const auto& page : fs::directory_iterator(kBin + "/help"))
            fs::create_symlink(page.path(), source_ + "/help/" + page.path().filename().string());
        fs::create_symlink(kStandInLibrary, source_ + "/ZarventoSetup.dll");
        record_ = scratch_.root() + "/calls.txt";
        // HOME and the XDG folders lie in the scratch folder, which keeps desktop entries out of
        // the real user's folders. PELORIN_SETUP_RECORD names the file that Calls reads.
        environment_ = {"PATH=/usr/bin:/bin", "HOME=" + scratch_.root() + "/home",
                        "XDG_DATA_HOME=" + scratch_.root() + "/data",
                        "XDG_CONFIG_HOME=" + scratch_.root() + "/config",
                        "PELORIN_SETUP_RECORD=" + record_};
    }
    // The body runs before the members are destroyed, so the device root no longer names the
    // scratch folder when scratch_ goes.
    ~InstallerTest() override { platform::SetDeviceRoot(std::string()); }

    std::string Data(const std::string& path) const { return scratch_.root() + "/data/" + path; }
    std::string Config(const std::string& path) const {
        return scratch_.root() + "/config/" + path;
    }
    std::string Device(const std::string& path) const { return root_ + "/" + path; }

    // Taken by value because the fixed options go in front: {"--desktop"} becomes --device, the
    // root, --from, the source folder, --desktop.
    Ran Installer(std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", root_, "--from", source_});
        return Start(kInstaller, args, environment_, scratch_.root());
    }
    // No --from here: the uninstall has to manage with what it finds on the device and in the
    // user's folders.
    Ran Uninstaller() {
        return Start(kInstaller, {"--device", root_, "--uninstall"}, environment_, scratch_.root());
    }
    // Reading uses the record up. A test must call this after each run whose calls it does not
    // want to see in the next comparison.
    std::vector<std::string> Calls() {
        const std::vector<std::string> calls = Lines(ReadHostFile(record_));
        fs::remove(record_);
        return calls;
    }

    TempDevice scratch_;
    std::string root_, source_, record_;
    std::vector<std::string> environment_;
};

// One long sequence of install, install again, uninstall, uninstall again; each stage checks the
// state that the stage before it left.
TEST_F(InstallerTest, InstallsAroundTheSetupLibraryAndUninstallsWhatItAdded) {
    // What was there before: a setting of the reader, another program's library and menu entry.
    settings::SettingsStore().WriteString(u"LastUserName", u"Ann");
    WriteHostFile(Device("Windows/other.dll"), "theirs");
    WriteHostFile(Data("applications/other.desktop"), "[Desktop Entry]\n");
    // Taken after the foreign files are written, so the comparison at the end also proves that
    // they survived. The reader's setting lives in the registry store, which Tree leaves out, and
    // is therefore checked by itself.
    const auto deviceBefore = Tree(root_);
    const auto userBefore = Tree(scratch_.root() + "/data");

    Ran run = Installer({"--desktop", "--autostart"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string folder = "folder=\\Program Files\\Pelorin";
    // The recorded state pins the order: at Install_Init the reader, the item and the marker are
    // not there yet, and at Install_Exit all three are.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "Install_Init first=1 previously=0 " + folder +
                               " reader=absent item=none marker=0",
                           "Install_Exit " + folder +
                               " failed=0,0,0,0,0 reader=present item=registered marker=1"}));

    const std::map<std::string, std::string> installed = {
        {"Program Files/Pelorin/Pelorin3.exe", "Pelorin3.exe"},
        {"Program Files/Pelorin/TransportUsenet.DLL", "TransportUsenet.DLL"},
        {"Program Files/Pelorin/TransportFeed.DLL", "TransportFeed.DLL"},
        {"Program Files/Pelorin/UsenetDialogs.so", "UsenetDialogs.so"},
        {"Program Files/Pelorin/FeedDialogs.so", "FeedDialogs.so"},
        {"Program Files/Pelorin/ZarventoPostSetup.exe", "ZarventoPostSetup.exe"},
        {"Program Files/Pelorin/help/Pelorin3.htm", "help/Pelorin3.htm"},
        {"Program Files/Pelorin/help/TransportUsenet.htm", "help/TransportUsenet.htm"},
        {"Program Files/Pelorin/help/TransportFeed.htm", "help/TransportFeed.htm"},
        {"Program Files/Pelorin/help/home-screen-scale1.png", "help/home-screen-scale1.png"},
        {"Windows/ZarventoToday.dll", "ZarventoToday.dll"},
    };
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch prints the target's name
    // instead of two binaries.
    for (const auto& [target, from] : installed) {
        EXPECT_TRUE(ReadHostFile(Device(target)) == ReadHostFile(kBin + "/" + from)) << target;
    }
    EXPECT_EQ(ReadHostFile(Device("Program Files/Pelorin/ZarventoSetup.dll")),
              ReadHostFile(kStandInLibrary));
    EXPECT_EQ(access(Device("Program Files/Pelorin/Pelorin3.exe").c_str(), X_OK), 0);
    const std::vector<today::TodayItem> items = today::ListTodayItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, today::kPelorinItemName);
    EXPECT_EQ(items[0].library, u"\\Windows\\ZarventoToday.dll");
    EXPECT_TRUE(items[0].enabled);
    // fs::canonical resolves links in the path of the temporary folder, so the expected path has
    // the resolved form that hostLibrary is compared in.
    EXPECT_EQ(items[0].hostLibrary, fs::canonical(Device("Windows/ZarventoToday.dll")).string());
    EXPECT_TRUE(InstallMarkerSet());

    // The desktop entries start the installed programs by their paths, quoted as the format
    // wants ($ " and \ escaped), and the icon is beside them.
    const std::string entry = ReadHostFile(Data("applications/pelorin-reader.desktop"));
    // Two layers of escaping: the quoted argument turns $ into \$, and the string value then
    // doubles that backslash. In the file the folder reads my device \\$HOME \\"x\\", and the C++
    // literal doubles each backslash once more.
    const std::string quotedRoot = scratch_.root() + "/my device \\\\$HOME \\\\\"x\\\\\"";
    // %f stands outside the quotes because it is a field code that the desktop replaces with the
    // opened file.
    EXPECT_NE(entry.find("\nExec=\"" + quotedRoot +
                         "/Program Files/Pelorin/Pelorin3.exe\" "
                         "\"--device\" \"" +
                         quotedRoot + "\" %f\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=pelorin-reader\n"), std::string::npos);
    EXPECT_EQ(ReadHostFile(Data("icons/hicolor/scalable/apps/pelorin-reader.svg")),
              ReadHostFile(kBin + "/pelorin.svg"));
    const std::string autostart = ReadHostFile(Config("autostart/pelorin-home.desktop"));
    // Unlike the reader, pelorin-home is started from the source folder; it is not among the files
    // expected on the device.
    EXPECT_NE(autostart.find("\nExec=\"" + source_ + "/pelorin-home\" \"--device\" \"" +
                             quotedRoot + "\"\n"),
              std::string::npos)
        << autostart;
    // An extra check by the desktop's own tool, made only on machines that have it.
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        for (const std::string& file : {Data("applications/pelorin-reader.desktop"),
                                        Config("autostart/pelorin-home.desktop")}) {
            const Ran valid =
                Start("/usr/bin/desktop-file-validate", {file}, environment_, scratch_.root());
            EXPECT_EQ(valid.status, 0) << file << ": " << valid.out << valid.err;
        }
    }

    // Installed again over itself: the library hears that it was.
    run = Installer({"--desktop", "--autostart"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Besides proving that the library was called, this empties the record, so the uninstall below
    // is compared with its own two calls alone.
    ASSERT_FALSE(Calls().empty());

    run = Uninstaller();
    ASSERT_EQ(run.status, 0) << run.err;
    // The mirror image of the installation: Uninstall_Init still finds everything in place, and
    // Uninstall_Exit comes after the removal.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "Uninstall_Init " + folder + " reader=present item=registered marker=1",
                           "Uninstall_Exit reader=absent item=none marker=0"}));
    EXPECT_EQ(Tree(root_), deviceBefore);
    EXPECT_EQ(Tree(scratch_.root() + "/data"), userBefore);
    // The config folder did not exist before the installation, so the folder itself has to go too,
    // not just the autostart entry.
    EXPECT_FALSE(fs::exists(Config("")));
    EXPECT_EQ(settings::SettingsStore().ReadString(u"LastUserName"), u"Ann");
    EXPECT_FALSE(settings::SettingsStore().Exists(kInstallMarker));
    EXPECT_TRUE(today::ListTodayItems().empty());

    // With nothing left to remove, a second uninstall is an error with a message, not a silent
    // success.
    run = Uninstaller();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not installed"), std::string::npos) << run.err;
}

TEST_F(InstallerTest, AChangedDesktopEntryIsKept) {
    ASSERT_EQ(Installer({"--desktop"}).status, 0);
    const std::string entry = Data("applications/pelorin-reader.desktop");
    // One appended line is enough to make the entry differ from what the installer wrote, as when
    // a user hides it from the menu.
    WriteHostFile(entry, ReadHostFile(entry) + "NoDisplay=true\n");
    const Ran run = Uninstaller();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_NE(run.out.find("kept " + entry), std::string::npos) << run.out;
    // Keeping is decided file by file: the untouched icon goes although its entry stays, and the
    // run still counts as a success.
    EXPECT_FALSE(fs::exists(Data("icons/hicolor/scalable/apps/pelorin-reader.svg")));
}

// FNV-1a of 64 bits, as the manifest keeps the hash of a user's file.
std::string ManifestHash(const std::string& content) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : content) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Uninstalling removed what a changed manifest named (a user's file with its right hash, an
// empty folder, files of other programs) and followed symbolic links out of the device and the
// user's folders. A manifest naming what no installation writes is refused whole; files reached
// through a link are kept.
TEST_F(InstallerTest, UninstallRemovesNothingOutsideTheInstallation) {
    ASSERT_EQ(Installer({"--desktop", "--autostart"}).status, 0);
    Calls();
    const std::string manifestPath = Device("Program Files/Pelorin/Pelorin.manifest");
    const std::string manifest = ReadHostFile(manifestPath);
    const std::string outside = scratch_.root() + "/outside";
    const std::string precious = outside + "/precious.txt";
    WriteHostFile(precious, "the user's own");
    fs::create_directories(outside + "/empty");
    WriteHostFile(Device("Windows/other.dll"), "another program's");
    WriteHostFile(Device("Temp/kept.txt"), "temporary");
    const std::string foreignEntries[] = {
        "user-file\t" + precious + "\t" + ManifestHash("the user's own"),
        "user-file\t" + Data("applications/other.desktop") + "\t" + ManifestHash(""),
        "user-folder\t" + outside + "/empty",
        "user-folder\t" + Data("applications/../../outside/empty"),
        "file\t\\Program Files\\Pelorin\\..\\..\\Temp\\kept.txt",
        "file\t\\Windows\\other.dll",
        "file\t\\Temp\\kept.txt",
        "folder\t\\Temp",
    };
    for (const std::string& entry : foreignEntries) {
        SCOPED_TRACE(entry);
        WriteHostFile(manifestPath, manifest + entry + "\n");
        const Ran run = Uninstaller();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("nothing was removed"), std::string::npos) << run.err;
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(fs::exists(Device("Program Files/Pelorin/Pelorin3.exe")));
        EXPECT_EQ(ReadHostFile(precious), "the user's own");
        EXPECT_TRUE(fs::exists(outside + "/empty"));
        EXPECT_TRUE(fs::exists(Device("Windows/other.dll")));
        EXPECT_TRUE(fs::exists(Device("Temp/kept.txt")));
    }

    // The manifest as written, but a device folder and a user's folder are now links to folders
    // outside that hold files of the same names and contents.
    WriteHostFile(manifestPath, manifest);
    const std::string windows = outside + "/windows";
    fs::create_directories(windows);
    fs::copy_file(Device("Windows/ZarventoToday.dll"), windows + "/ZarventoToday.dll");
    fs::remove_all(Device("Windows"));
    fs::create_directory_symlink(windows, Device("Windows"));
    const std::string applications = outside + "/applications";
    fs::create_directories(applications);
    const std::string entry = ReadHostFile(Data("applications/pelorin-reader.desktop"));
    WriteHostFile(applications + "/pelorin-reader.desktop", entry);
    fs::remove_all(Data("applications"));
    fs::create_directory_symlink(applications, Data("applications"));

    const Ran run = Uninstaller();
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kept \\Windows\\ZarventoToday.dll"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(windows + "/ZarventoToday.dll"));
    EXPECT_EQ(ReadHostFile(applications + "/pelorin-reader.desktop"), entry);
    EXPECT_TRUE(fs::is_symlink(Device("Windows")));
    // What lies inside the installation's own folders is gone.
    EXPECT_FALSE(fs::exists(Device("Program Files/Pelorin")));
    EXPECT_FALSE(fs::exists(Config("autostart/pelorin-home.desktop")));
    EXPECT_EQ(ReadHostFile(precious), "the user's own");
}

// The real setup library with a chooser that cannot be run: the files are installed, and the
// installer says that the choice was never offered instead of reporting success.
TEST_F(InstallerTest, AChooserThatDoesNotStartFailsTheInstallation) {
    fs::remove(source_ + "/ZarventoSetup.dll");
    fs::create_symlink(kBin + "/ZarventoSetup.dll", source_ + "/ZarventoSetup.dll");
    fs::remove(source_ + "/ZarventoPostSetup.exe");
    WriteHostFile(source_ + "/ZarventoPostSetup.exe", "not a program");
    fs::permissions(source_ + "/ZarventoPostSetup.exe", fs::perms::owner_read);
    const Ran run = Installer({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the post-setup chooser could not be started"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.err.find("cannot start"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(Device("Program Files/Pelorin/Pelorin3.exe")));
}

TEST_F(InstallerTest, AMissingDeliverableInstallsNothing) {
    const auto before = Tree(root_);
    // One file from the top of the source folder and one from its help folder, as both kinds must
    // be found missing before anything is written.
    for (const char* missing : {"TransportFeed.DLL", "help/Pelorin3.htm"}) {
        fs::rename(source_ + "/" + missing, source_ + "/away");
        const Ran run = Installer({"--desktop"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("no " + std::string(missing) + " in " + source_), std::string::npos)
            << run.err;
        EXPECT_EQ(Tree(root_), before);
        // The scratch data folder is created by an installation, so its absence shows that the
        // desktop part was not begun either.
        EXPECT_FALSE(fs::exists(Data("")));
        EXPECT_TRUE(Calls().empty());
        // Put back so that the next round lacks only its own file. The checks above are EXPECT,
        // not ASSERT, so a failure does not skip this step.
        fs::rename(source_ + "/away", source_ + "/" + missing);
    }
}

TEST(DesktopExec, QuotedForTheFormat) {
    // Each special character passes through both layers: one backslash becomes two inside the
    // quotes and four in the value. A percent sign is doubled so that it is not read as a field
    // code, and words with a newline or a tab are refused.
    const struct {
        std::vector<std::string> words;
        const char* exec;  // null: refused
    } cases[] = {
        {{"/opt/p/Pelorin3.exe"}, "\"/opt/p/Pelorin3.exe\""},
        {{"/a b/x", "--device", "/d"}, "\"/a b/x\" \"--device\" \"/d\""},
        {{"/a$b`c\"d"}, "\"/a\\\\$b\\\\`c\\\\\"d\""},
        {{"/a\\b"}, "\"/a\\\\\\\\b\""},
        {{"/100%"}, "\"/100%%\""},
        {{"/a\nb"}, nullptr},
        {{"/a\tb"}, nullptr},
    };
    for (const auto& c : cases) {
        std::string exec;
        EXPECT_EQ(DesktopExec(c.words, &exec), c.exec != nullptr) << c.words[0];
        // For a refused case only the return value is checked; what `exec` then holds is left
        // open.
        if (c.exec != nullptr) {
            EXPECT_EQ(exec, c.exec);
        }
    }
}

// Width and height of a PNG file; 0 x 0 when it is none.
std::pair<int, int> PngSize(const std::string& path) {
    const std::string bytes = ReadHostFile(path);
    // The signature has the letters PNG at bytes 1 to 3, and the height ends at byte 23, so 24
    // bytes are the least that can be read.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    // PNG numbers are big-endian: 00 00 01 E0 gives 256 + 224 = 480. Without the cast to unsigned
    // char, E0 could be negative as a plain char and fill the upper bits with ones.
    auto number = [&bytes](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    // The header chunk comes first: 8 bytes of signature, 4 of length and 4 of type put the width
    // at 16 and the height at 20.
    return {number(16), number(20)};
}

TEST(InstallerEndToEnd, TheChoiceReachesTheInstalledPrograms) {
    TempDevice scratch;
    const std::string root = scratch.root() + "/device";
    // The offscreen platform lets the Qt programs run and draw their screenshots on a machine
    // without a display.
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + scratch.root(),
                                                  "QT_QPA_PLATFORM=offscreen",
                                                  "XDG_RUNTIME_DIR=" + scratch.root()};
    fs::create_directories(root);
    platform::SetDeviceRoot(root);
    const std::string program = root + "/Program Files/Pelorin/";

    // VGA, without the feed transport.
    Ran run = Start(kInstaller, {"--device", root, "--variant", "vga", "--keep", "today,nntp"},
                    environment, scratch.root());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ScreenVariant variant;
    for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL"}) {
        ASSERT_TRUE(ReadScreenVariant(program + file, &variant)) << file;
        EXPECT_EQ(variant, ScreenVariant::kVga) << file;
    }
    EXPECT_FALSE(fs::exists(program + "TransportFeed.DLL"));
    EXPECT_EQ(today::ListTodayItems().size(), 1u);
    // Given on the command line, the choice is already applied when the installer returns, so the
    // marker is cleared again.
    EXPECT_FALSE(InstallMarkerSet());

    // The installed reader runs with scale 2: its window is 480 wide (and at least 640 high; the
    // frame's own bars may ask for a few pixels more).
    const std::string picture = scratch.root() + "/reader.png";
    run = Start(program + "Pelorin3.exe", {"--device", root, "--screenshot", picture}, environment,
                scratch.root());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PngSize(picture).first, 480);
    EXPECT_GE(PngSize(picture).second, 640);

    // Installed again: QVGA, and the home-screen item left out.
    run = Start(kInstaller, {"--device", root, "--variant", "qvga", "--keep", "nntp,rss"},
                environment, scratch.root());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // TransportFeed.DLL is back: the second installation restores what the first choice had
    // removed before it applies the new one.
    for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL", "TransportFeed.DLL"}) {
        ASSERT_TRUE(ReadScreenVariant(program + file, &variant)) << file;
        EXPECT_EQ(variant, ScreenVariant::kQvga) << file;
    }
    EXPECT_FALSE(fs::exists(root + "/Windows/ZarventoToday.dll"));
    EXPECT_TRUE(today::ListTodayItems().empty());
    run = Start(program + "Pelorin3.exe", {"--device", root, "--screenshot", picture}, environment,
                scratch.root());
    ASSERT_EQ(run.status, 0) << run.err;
    // At scale 1 the same window is half as wide, 240 instead of 480, so the byte written into the
    // program really governs how it draws.
    EXPECT_EQ(PngSize(picture).first, 240);
    EXPECT_GE(PngSize(picture).second, 320);

    // The reader's own files (its database folder, settings) stay; the package goes.
    run = Start(kInstaller, {"--device", root, "--uninstall"}, environment, scratch.root());
    ASSERT_EQ(run.status, 0) << run.err;
    // Both folders came with the installation into an empty device root, so nothing keeps them
    // once the package is gone.
    EXPECT_FALSE(fs::exists(root + "/Program Files"));
    EXPECT_FALSE(fs::exists(root + "/Windows"));
    platform::SetDeviceRoot(std::string());
}

TEST(InstallerEndToEnd, WithoutADisplayTheChooserSaysWhatToDo) {
    TempDevice scratch;
    const std::string root = scratch.root() + "/device";
    fs::create_directories(root);
    platform::SetDeviceRoot(root);
    // No --variant, no --keep and no display in the environment: the chooser has no way to learn
    // the choice.
    const Ran run = Start(kInstaller, {"--device", root},
                          {"PATH=/usr/bin:/bin", "HOME=" + scratch.root()}, scratch.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no display to ask on; install with --variant and --keep"),
              std::string::npos)
        << run.out << run.err;
    // Installed, the choice still to be made.
    EXPECT_TRUE(fs::exists(root + "/Program Files/Pelorin/Pelorin3.exe"));
    // The exit code 1 does not undo the installation. The marker stays set, unlike after a run
    // that was given its choice.
    EXPECT_TRUE(InstallMarkerSet());
    platform::SetDeviceRoot(std::string());
}

}  // namespace
}  // namespace setup
