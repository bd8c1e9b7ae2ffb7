// A transport plug-in's dialogs live in a module of their own beside the plug-in (UsenetDialogs.so
// beside TransportUsenet.DLL, FeedDialogs.so beside TransportFeed.DLL), the only part of a
// transport that links Qt Widgets. The plug-in loads it when the reader asks for a dialog, so a
// process without a window (the companion) never loads the widgets and their libraries.
//
// A module exports its dialogs under the names kSubscribeEntry and kPropertyEntry, each a
// DialogEntry declared with PELORIN_DIALOG_EXPORT. No Qt here.
#pragma once

#include <cstdint>

#define PELORIN_DIALOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace plugin_ui {

// (the reader's window, its GroupDatabase, the transport's code page) -> the dialog's result.
using DialogEntry = int32_t (*)(void* parentWindow, void* groupDatabase, int32_t codePage);
inline constexpr char kSubscribeEntry[] = "PelorinSubscribe";
inline constexpr char kPropertyEntry[] = "PelorinProperty";

// Runs `entry` of `moduleFile`, a file name in the folder of the library this is linked into.
// 0 when Qt Widgets are not loaded in this process (then no QApplication can run, and nothing
// is loaded), or when the module or its entry point cannot be loaded (the reason goes to
// standard error). A module stays loaded for the life of the process.
int32_t RunDialog(const char* moduleFile, const char* entry, void* parentWindow,
                  void* groupDatabase, int32_t codePage);

}  // namespace plugin_ui
