// The contract between the home-screen host and its items: two entry points that every item
// library exports by these fixed names, the item description the host hands over, and the
// requests that pass between an item's widget and the host.
//
// An item library is an ELF shared object loaded with dlopen; it creates one widget in the
// parent the host gives it and handles everything else (painting, taps, timers) itself. The
// host and the items share Qt as one shared library, so events pass between them as QEvents of
// the numbers below.
#pragma once

#include <QColor>
#include <QEvent>
#include <cstdint>

extern "C" {

// What the host tells an item about itself. Strings are the host's, valid during the call.
struct TodayItemDescription {
    uint32_t size;            // sizeof(TodayItemDescription): later hosts may add fields
    const char16_t* name;     // the item's registry key name
    const char16_t* library;  // the "DLL" value: device path of the library
    int32_t enabled;          // 0: the item is disabled
    int32_t options;          // the "Options" value
    int32_t scale;            // the home screen's scale: 1 (240 pixels wide) or 2 (480)
};

// First entry point: creates the item's widget as a child of `parent` (a QWidget*) and answers
// it, or answers null when the item is disabled. The widget belongs to `parent`; the host
// deletes it before unloading the library.
typedef void* (*TodayItemInitializeFunction)(const TodayItemDescription* item, void* parent);

// Second entry point: shows the item's options dialog over `parent` (a QWidget*), modal;
// answers 1 when it was closed with OK, 0 otherwise.
typedef int32_t (*TodayItemOptionsFunction)(void* parent);

}  // extern "C"

namespace today {

inline constexpr char kInitializeEntryPoint[] = "TodayItemInitialize";
inline constexpr char kOptionsEntryPoint[] = "TodayItemOptions";

// The host asks an item whether it must be laid out again (sent every two seconds, and once
// after the item is created). The item sets `height` when it has none yet and then answers
// `refresh` = true; the host lays its items out again.
class TodayRefreshQuery : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 240);
    explicit TodayRefreshQuery(int currentHeight) : QEvent(kType), height(currentHeight) {}
    int height;
    bool refresh = false;
};

// The host tells an item that the user selected it with the keys.
inline constexpr QEvent::Type kTodaySelectionEvent = static_cast<QEvent::Type>(QEvent::User + 241);

// An item asks its parent for the home screen's text colour; the host answers by setting
// `color` and `answered`.
class TodayColorQuery : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 242);
    TodayColorQuery() : QEvent(kType) {}
    QColor color;
    bool answered = false;
};

}  // namespace today
