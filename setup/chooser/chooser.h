// The post-setup chooser's dialogs and its course (ZarventoPostSetup.exe).
//
// Dialog 102 asks for the screen variant, the detected one preselected; on the first run after
// an installation (the installation marker is set) dialog 103 then asks which components to
// keep. The choices are carried out by setup/core/post_setup.h. Controls are named by their
// numbers (objectName "1002" ...), so that tests find them.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QSize>
#include <functional>
#include <optional>

#include "setup/core/post_setup.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace setup {

inline constexpr char kChooserCaption[] = "ZarventoPosrtSetup";

// The chooser's scale: 2 on a VGA screen, 1 otherwise.
int ChooserScale(ScreenVariant detected);

// Dialog 102: the screen variant.
class VariantDialog : public QDialog {
  public:
    VariantDialog(ScreenVariant detected, bool installing, QWidget* parent = nullptr);
    ScreenVariant chosen() const;

  private:
    QRadioButton* qvga_;
    QRadioButton* vga_;
};

// Dialog 103: the components, all checked at first.
class ComponentsDialog : public QDialog {
  public:
    explicit ComponentsDialog(ScreenVariant detected, QWidget* parent = nullptr);
    ComponentChoice choice() const;

  private:
    QCheckBox* today_;
    QCheckBox* nntp_;
    QCheckBox* rss_;
};

// What the chooser is told instead of asking (the installer's --variant and --keep).
struct ChooserAnswers {
    std::optional<ScreenVariant> variant;
    std::optional<ComponentChoice> keep;
};

// "qvga" / "vga"; false for anything else.
bool ParseVariant(const std::string& text, ScreenVariant* variant);
// A comma-separated list of "today", "nntp", "rss" (or "none"); false for an unknown word.
bool ParseKeep(const std::string& text, ComponentChoice* choice);

// The chooser's course: the dialogs (or the answers), then the components, the marker and the
// variant byte. What the user must be told goes to `tell` (caption, text): a message box in the
// program, a list in tests. Answers one of the chooser's exit statuses (post_setup.h).
struct ChooserSetup {
    QSize screen;
    ChooserAnswers answers;
    std::function<void(const QString& caption, const QString& text)> tell;
    // Called with each dialog before it is run (tests press its buttons; the program shows it
    // maximized on a small screen).
    std::function<void(QDialog*)> showing;
};
int RunChooser(const ChooserSetup& setup);

}  // namespace setup
