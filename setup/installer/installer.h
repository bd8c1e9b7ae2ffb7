// Our installer: puts the reader's package into the device root and takes it out again, driving
// the setup library (setup/core/setup_abi.h) at the moments of the installer protocol.
//
// Install, from a folder that holds the built deliverables (the build's bin/):
//   1. Install_Init of the folder's ZarventoSetup.dll;
//   2. the files: Pelorin3.exe, TransportUsenet.DLL, TransportFeed.DLL with their dialog
//      modules UsenetDialogs.so and FeedDialogs.so, ZarventoSetup.dll, ZarventoPostSetup.exe
//      and the help pages into "\\Program Files\\Pelorin",
//      ZarventoToday.dll into "\\Windows" (each written beside its place and renamed over it, so
//      a running reader keeps its file);
//   3. the registry: the home-screen item's registration and the installation marker; the home
//      screen is told that settings changed;
//   4. on request, for the user running the installer: a desktop entry and the icon
//      ($XDG_DATA_HOME/applications/pelorin-reader.desktop,
//      $XDG_DATA_HOME/icons/hicolor/scalable/apps/pelorin-reader.svg) and an autostart entry for
//      the home screen ($XDG_CONFIG_HOME/autostart/pelorin-home.desktop);
//   5. Install_Exit, which starts the installed chooser; the installer waits for it.
// What was added is written to the manifest "\\Program Files\\Pelorin\\Pelorin.manifest":
// the folders the installation created, the files and the user's files with a hash of their
// content.
//
// Uninstall: Uninstall_Init of the installed setup library, then exactly what the manifest
// names: the files, the user's files that still hold what the installer wrote (a file changed
// since is kept and named), the installation marker, the manifest, and the folders the
// installation created (in the device and the user's folders) once they are empty; then
// Uninstall_Exit. The reader's settings and databases stay. A manifest that names anything an
// installation never writes (a file outside the program, help and Windows folders' own, a
// user's file other than the entries and the icon, a folder that holds none of them) is
// refused whole and nothing is removed; a file or folder reached through a symbolic link below
// the device folder or the user's folder is kept and named.
//
// The device is platform::DeviceRoot(); $PELORIN_DEVICE is set to it for the setup library and
// the chooser, which carry their own copy of the platform code.
#pragma once

#include <string>
#include <vector>

namespace setup {

struct InstallOptions {
    std::string sourceFolder;  // host folder with the deliverables
    bool desktop = false;      // desktop entry and icon for the user
    bool autostart = false;    // autostart entry for the home screen (pelorin-home of the source)
    // Answers for the chooser, so that it asks nothing ("qvga"/"vga"; "today,nntp,rss" or a part
    // of it); empty: the chooser asks.
    std::string variant;
    std::string keep;
};

// Lines of what was done go to `log`. False with `error` when the installation could not be
// made (a deliverable missing from the source folder, no setup library, the manifest not
// written) or the chooser failed.
bool Install(const InstallOptions& options, std::vector<std::string>* log, std::string* error);

// False with `error` when nothing is installed (no manifest) or something could not be removed
// (named in `log`).
bool Uninstall(std::vector<std::string>* log, std::string* error);

// The desktop entry's Exec value for a program and its arguments: each in double quotes with
// the escapes of the desktop entry format. False when one holds a line break or a control
// character, which the format cannot carry.
bool DesktopExec(const std::vector<std::string>& words, std::string* exec);

}  // namespace setup
