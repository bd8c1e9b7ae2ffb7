// What the post-setup chooser does, without widgets: the screen variant of a screen size, the
// variant byte written into the installed programs, the components kept or removed, and the
// installation marker.
//
// The files live in the device root: the reader and its transports in the program folder
// ("\\Program Files\\Pelorin"), the home-screen item in "\\Windows".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

enum class ScreenVariant : uint8_t { kQvga = 0, kVga = 1 };

// QVGA for 240x320 and 320x240 and for every screen that is not larger than that in both
// directions of one orientation; VGA otherwise.
ScreenVariant DetectScreenVariant(int width, int height);

// The programs that carry the variant byte, in the program folder.
inline constexpr const char16_t* kVariantFiles[] = {u"Pelorin3.exe", u"TransportUsenet.DLL",
                                                    u"TransportFeed.DLL"};

struct VariantWrite {
    std::u16string file;  // the file name
    enum class Outcome {
        kWritten,    // a copy with the byte replaced the file
        kUnchanged,  // the byte held the variant already
        kAbsent,     // not installed (for example a transport the user removed)
        kFailed,     // the file keeps its old variant; `why` tells
    } outcome = Outcome::kFailed;
    std::string why;
};

// Writes the variant into each of kVariantFiles in the program folder. Each file is copied
// beside itself, the byte is found in the copy by its tag (platform/hires.h) and written there,
// and the copy then replaces the file by rename: a program that runs from the old file keeps
// running from it. The copy keeps the file's permissions.
std::vector<VariantWrite> WriteScreenVariant(ScreenVariant variant);

// The variant a program file carries; false when the file has no readable variant value.
bool ReadScreenVariant(const std::string& hostFile, ScreenVariant* variant);

// The user's choice of components (all kept at first).
struct ComponentChoice {
    bool todayItem = true;
    bool nntp = true;
    bool rss = true;
};

// What is removed for a choice. The reader cannot work without a transport: when both are
// unchecked, both are kept and `keptBothTransports` is set so the user can be told. An unchecked
// Today item is removed in every case.
struct ComponentPlan {
    bool removeTodayItem = false;
    bool removeNntp = false;
    bool removeRss = false;
    bool keptBothTransports = false;
};
ComponentPlan PlanComponents(const ComponentChoice& choice);

// Carries out a plan: deletes "TransportUsenet.DLL" / "TransportFeed.DLL" from the program
// folder, each with its dialog module ("UsenetDialogs.so" / "FeedDialogs.so"), and
// "ZarventoToday.dll" from "\\Windows" with the item's registration. Then tells the home screen
// that settings changed (it drops a removed item, or shows a kept one). Answers the device paths of
// the files that could not be deleted (missing ones are not a failure).
std::vector<std::u16string> ApplyComponents(const ComponentPlan& plan);

// The exit statuses of the chooser program (ZarventoPostSetup.exe), which the installer reads.
inline constexpr int kChooserDone = 0;
inline constexpr int kChooserIncomplete = 1;  // a file kept its old variant, or a component stayed
inline constexpr int kChooserUsage = 2;
inline constexpr int kChooserNoDisplay = 3;  // it had to ask and had no display
inline constexpr int kChooserClosed = 4;     // the first dialog was closed: nothing changed

// The installation marker: the DWORD "ZarventoInstallerStarted" in the settings key; nonzero
// while a fresh installation has not been through the component choice.
inline constexpr char16_t kInstallMarker[] = u"ZarventoInstallerStarted";
bool InstallMarkerSet();
void SetInstallMarker(bool set);

}  // namespace setup
