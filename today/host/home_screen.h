// The home screen: the stand-in for the handheld's Today screen. It shows the date, then the
// items registered in the registry store (today/core/today_items.h),
// each loaded from its library through the two entry points of today/today_abi.h.
//
// Only libraries that ResolveItemLibrary accepts are loaded. The screen checks the
// settings-changed value every second and reloads every item when it changed; it asks each item
// every two seconds whether it must be laid out again. Tap and hold (or the right mouse button)
// on an item that has options offers its options dialog.
//
// GUI thread only. The device root is this process's (platform::DeviceRoot()); the items, which
// carry their own copy of the platform code, find it through $PELORIN_DEVICE, which the program
// sets.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "today/core/today_items.h"
#include "today/today_abi.h"

class QLabel;
class QVBoxLayout;

namespace today {

class HomeScreen : public QWidget {
  public:
    // `scale` 1 lays the screen out for 240x320, 2 for 480x640.
    explicit HomeScreen(int scale, QWidget* parent = nullptr);
    ~HomeScreen() override;
    HomeScreen(const HomeScreen&) = delete;
    HomeScreen& operator=(const HomeScreen&) = delete;

    // Unloads every item and loads the registered ones again.
    void Reload();

    // The item widgets shown now, in order, with their registry names.
    struct Shown {
        std::u16string name;
        QWidget* widget;
    };
    std::vector<Shown> items() const;
    // Why registered items were not loaded ("name: reason"), from the last Reload.
    const std::vector<std::string>& refused() const { return refused_; }
    int reloads() const { return reloads_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Loaded;
    void Unload();
    void CheckSettingsChanged();
    void AskForRefresh();
    void ShowOptions(Loaded& item);
    void UpdateHeader();

    int scale_;
    QLabel* date_ = nullptr;
    QVBoxLayout* itemsLayout_ = nullptr;
    std::vector<std::unique_ptr<Loaded>> loaded_;
    std::vector<std::string> refused_;
    uint32_t settingsValue_ = 0;
    int reloads_ = 0;
    QTimer watch_;
    QTimer refresh_;
};

}  // namespace today
