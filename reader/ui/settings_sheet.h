// The settings sheet: eight pages (User, Format, Misc, Group, E-mail, Words, Keys, Font) over
// one modal dialog that fills the frame, a row of page buttons above them, Help, OK and Cancel
// below. Each page loads its values when it is first shown; OK checks every shown page (a
// refusal is said, the page comes up, nothing is stored), then stores the shown pages, saves
// the key map and moves the database when its folder changed; Cancel stores nothing.
//
// The values and checks are the core's (reader/shell/settings_pages.h); this shows them.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>

#include "reader/shell/settings_pages.h"

class QAbstractButton;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;

namespace keymap {
class KeyMap;
}

namespace ui {

class Questions;
class SheetPage;

struct SettingsContext {
    int scale = 1;
    Questions* questions = nullptr;    // borrowed, required
    keymap::KeyMap* keyMap = nullptr;  // the frame's map: OK replaces and saves it
    // Whether the database may move now (the frame shows the group list). Unset: never.
    std::function<bool()> mayMoveDatabase;
};

class SettingsSheet : public QDialog {
    Q_OBJECT
  public:
    SettingsSheet(const SettingsContext& context, shell::SettingsPage first,
                  QWidget* parent = nullptr);
    ~SettingsSheet() override;

    // Brings a page up, loading it the first time.
    void ShowPage(shell::SettingsPage page);
    shell::SettingsPage currentPage() const { return current_; }
    bool visited(shell::SettingsPage page) const;
    // The button that brings a page up.
    QAbstractButton* pageButton(shell::SettingsPage page) const;
    // The pop-up menu a page shows now (the Misc page's storage places, the Keys page's keys);
    // null when none is open.
    QMenu* openMenu() const;

    // Checks the shown pages and stores them; stays open (after saying why) on a refusal.
    void accept() override;

  private:
    SheetPage* page(shell::SettingsPage page) const;

    SettingsContext context_;
    QStackedWidget* stack_ = nullptr;
    std::array<SheetPage*, shell::kSettingsPageCount> pages_{};
    std::array<QAbstractButton*, shell::kSettingsPageCount> buttons_{};
    shell::SettingsPage current_ = shell::SettingsPage::kUser;
};

// The template editor (dialog 191, caption "Misc"): one multi-line field with the template as
// it is, OK and Cancel. What the user writes is what the page gets back, line breaks included.
class TemplateEditor : public QDialog {
    Q_OBJECT
  public:
    TemplateEditor(const QString& text, int scale, QWidget* parent);
    QString text() const;
    QPlainTextEdit* edit() const { return edit_; }

  private:
    QPlainTextEdit* edit_;
};

}  // namespace ui
