// The installer's protocol with the setup library (ZarventoSetup.dll): four entry points by
// fixed names, called by the installer at fixed moments:
//
//   install:    Install_Init   -> files copied, registry entries made -> Install_Exit
//   uninstall:  Uninstall_Init -> files and registry entries removed  -> Uninstall_Exit
//
// Folders are device paths ("\\Program Files\\Pelorin"), NUL-terminated UTF-16, valid during the
// call. A parent window is a QWidget* passed as void*, or null. Every entry point answers
// kSetupContinue (0): "continue" for the two Init calls, "done" for the two Exit calls; only
// Install_Exit answers kSetupChooserNotStarted when it could not start the post-setup chooser
// (the files are installed, the choice of screen variant and components was never offered).
#pragma once

#include <cstdint>

extern "C" {

typedef int32_t (*InstallInitFunction)(void* parent, int32_t firstCall, int32_t previouslyInstalled,
                                       const char16_t* installFolder);
typedef int32_t (*InstallExitFunction)(void* parent, const char16_t* installFolder,
                                       uint16_t failedFolders, uint16_t failedFiles,
                                       uint16_t failedRegistryKeys, uint16_t failedRegistryValues,
                                       uint16_t failedShortcuts);
typedef int32_t (*UninstallInitFunction)(void* parent, const char16_t* installFolder);
typedef int32_t (*UninstallExitFunction)(void* parent);

}  // extern "C"

namespace setup {

inline constexpr char kInstallInit[] = "Install_Init";
inline constexpr char kInstallExit[] = "Install_Exit";
inline constexpr char kUninstallInit[] = "Uninstall_Init";
inline constexpr char kUninstallExit[] = "Uninstall_Exit";
inline constexpr int32_t kSetupContinue = 0;
inline constexpr int32_t kSetupChooserNotStarted = 1;

inline constexpr char16_t kSetupLibraryFileName[] = u"ZarventoSetup.dll";
inline constexpr char16_t kChooserFileName[] = u"ZarventoPostSetup.exe";

}  // namespace setup
