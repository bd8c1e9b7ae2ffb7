// What the transport plug-ins' dialogs share: whether widgets can be shown at all, the scale of
// the reader's screen, message boxes, help, and the two kinds of sheet (a wizard whose pages
// change only through their own buttons, and a property sheet of tabbed pages closed with OK or
// Cancel). The dialogs are parented on the window the reader passes and cover it like a screen
// of their own.
//
// Controls are named by their numbers (objectName "1000", "1004", ...), pages and sheets by
// their class names ("CSubscribe1", "CProperty"), so that tests and pictures find them.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;
class QBoxLayout;
class QLabel;

namespace groupdb {
class GroupDatabase;
}

namespace plugin_ui {

// True when a QApplication runs in this process (the reader, a widget test). Without one the
// plug-ins' dialog entry points answer 0 and show nothing (the companion loads them headless).
bool WidgetsAvailable();

// The window handle the reader passes to Subscribe and Property.
inline QWidget* ParentWidget(void* parentWindow) {
    return static_cast<QWidget*>(parentWindow);
}

// What a dialog module's entry point does (dialog_module.h): runs `dialog` over the reader's
// window and group database where a QApplication runs; 0 otherwise.
int32_t RunWithWidgets(void* parentWindow, void* groupDatabase,
                       const std::function<int32_t(QWidget*, groupdb::GroupDatabase*)>& dialog);

// The screen scale the reader runs at: the "pelorinScale" property of the parent's window (or
// of the window that one was opened over), or 1.
int ScaleOf(const QWidget* parent);

// What the reader asks a subscription wizard to start with (transport::kSubscribe*Property): a
// text property of the parent's window, empty when it sets none.
QString RequestedBy(const QWidget* parent, const char* name);

inline QString Text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string Wide(const QString& text) {
    return text.toStdU16String();
}

// Where the pictures of the documentation go: called with a file stem ("nntp-subscribe-server")
// and the window to grab once it is laid out and painted.
using PictureSink = std::function<void(const QString& stem, QWidget* window)>;

enum class Icon { kInformation, kQuestion, kExclamation, kStop };

// A Yes/No question (No is the default); true for Yes.
bool Ask(QWidget* parent, const QString& text, const QString& caption, Icon icon);
// A message with an OK button.
void Inform(QWidget* parent, const QString& text, const QString& caption, Icon icon);
// The same with a second paragraph below the text (why it happened), when not empty.
void Inform(QWidget* parent, const QString& text, const QString& caption, Icon icon,
            const QString& detail);

// Opens the reader's help window at `link` ("file:TransportUsenet.htm#server").
void OpenHelp(QWidget* parent, const QString& link);

// A modal dialog of a plug-in with the font of the scale, placed over the reader's window at
// its size (240x320 times the scale without a parent).
class PluginDialog : public QDialog {
  public:
    PluginDialog(QWidget* parent, const QString& className, const QString& title);
    int scale() const { return scale_; }

  private:
    int scale_;
};

// A page of a wizard or a property sheet: a column of controls, the page's help button and, on
// wizard pages, the row of buttons at the bottom.
class SheetPage : public QWidget {
  public:
    SheetPage(const QString& className, const QString& helpLink, int scale,
              QWidget* parent = nullptr);

    int scale() const { return scale_; }
    QBoxLayout* column() const { return column_; }

    // A wrapped text line added to the column.
    QLabel* AddText(const QString& text);
    // A button at least a finger's row high, named by its number.
    QPushButton* NewButton(const QString& text, int id);
    // The help button (1009) in the top right corner of the page, opening the help at the page's
    // link.
    QPushButton* helpButton() const { return help_; }

  private:
    int scale_;
    QBoxLayout* column_;
    QPushButton* help_;
};

// A page of a wizard. Activate runs each time the page is shown.
class WizardPage : public SheetPage {
  public:
    using SheetPage::SheetPage;
    virtual void Activate() {}

    // Adds the bottom row: "< Back" 1002, "Next >" or "Finish" 1001, "Cancel" 1003 (in that
    // order, each a third of the width); answers them in the order back, next, cancel.
    std::vector<QPushButton*> AddWizardButtons(const QString& nextText);
};

// A wizard: its pages in a stack, no tabs; pages change only through their own buttons.
class WizardSheet : public PluginDialog {
  public:
    WizardSheet(QWidget* parent, const QString& className, const QString& title);
    void AddPage(WizardPage* page);
    // Shows page `index` (0-based) and activates it.
    void ShowPage(int index);
    int currentIndex() const;

  private:
    QStackedWidget* stack_;
    std::vector<WizardPage*> pages_;
};

// A page of a property sheet. Store writes the page's fields when the sheet is closed with OK;
// Check may refuse first (it says why and keeps the sheet open).
class PropertyPage : public SheetPage {
  public:
    using SheetPage::SheetPage;
    virtual bool Check() { return true; }
    virtual void Store() = 0;
};

// A property sheet: tabbed pages above "OK" and "Cancel". OK checks every page, then stores
// each; Cancel stores nothing.
class PropertySheet : public PluginDialog {
  public:
    PropertySheet(QWidget* parent, const QString& className, const QString& title);
    void AddPage(PropertyPage* page, const QString& caption);
    QTabWidget* tabs() const { return tabs_; }

    void accept() override;

  private:
    QTabWidget* tabs_;
    std::vector<PropertyPage*> pages_;
};

}  // namespace plugin_ui
