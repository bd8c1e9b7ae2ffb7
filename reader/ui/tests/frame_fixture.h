// A fresh device per test with the window made over it: scripted questions, the test
// transports (or the real ones), no start-page delay, a short timer period.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "platform/device.h"
#include "reader/shell/resources.h"
#include "reader/ui/group_list_view.h"
#include "reader/ui/main_frame.h"
#include "reader/ui/questions.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"

namespace ui::testing {

inline constexpr char16_t kTestFolder[] = u"\\My Documents\\NewsGroups";

// Runs the event loop until `done` holds or `ms` have passed; answers `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

class FrameFixture {
  public:
    explicit FrameFixture(std::string transportFolder)
        : transportFolder_(std::move(transportFolder)) {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kTestFolder);
        store.WriteInt(settings::kTaskTimeout.name, 20);
    }
    ~FrameFixture() { frame_.reset(); }

    // Makes the window and waits for the group list to be loaded.
    MainFrame& Open(bool waitForList = true) {
        FrameOptions options;
        options.scale = scale;
        options.taskTimeoutMs = taskTimeoutMs;
        options.startDelayMs = startDelayMs;
        options.listLoadDelayMs = listLoadDelayMs;
        options.transportFolder = transportFolder_;
        options.questions = &questions;
        frame_ = std::make_unique<MainFrame>(options);
        frame_->show();
        if (waitForList) {
            EXPECT_TRUE(WaitFor([this] {
                return frame_->mode() == keymap::mode::kGroupList && frame_->groupList() &&
                       !frame_->groupList()->loading();
            }));
        }
        return *frame_;
    }
    MainFrame& frame() { return *frame_; }
    void Close() { frame_.reset(); }

    QStringList Rows() const {
        QStringList rows;
        GroupListView* list = frame_->groupList();
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(QLatin1Char(' '));
        }
        return rows;
    }
    bool SelectRow(const QString& name) {
        GroupListView* list = frame_->groupList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == name) {
                list->setCurrentItem(list->topLevelItem(i));
                return true;
            }
        }
        return false;
    }

    ScriptedQuestions questions;
    int scale = 1;  // of the window Open makes
    // The window's waits (the timer period, the start page, the group list's deferral).
    int32_t taskTimeoutMs = 20;
    int startDelayMs = 0;
    int listLoadDelayMs = 100;

  private:
    std::string transportFolder_;
    std::unique_ptr<MainFrame> frame_;
};

}  // namespace ui::testing
