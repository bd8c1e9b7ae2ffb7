// Controls a finger can use on a 240x320 (scale 1) or 480x640 (scale 2) screen: the dialogs'
// font and row heights, check box and radio button indicators of the scale that take a tap
// anywhere on their row, menus with tall items and scroll bars as wide as the scale. Shared by
// the reader's dialogs and the transport plug-ins' wizards and property sheets.
//
// GUI thread only.
#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <functional>

class QAbstractItemView;
class QFont;
class QMenu;
class QMessageBox;
class QString;
class QWidget;

namespace ui {

inline constexpr int kDialogFontPixels = 12;  // as the frame's, at scale 1
inline constexpr int kFingerRowPixels = 28;   // the least height of a control a finger taps

// A property set to true on a label whose text is cut on purpose and slides when tapped (a long
// subject): the fit tests do not count it as cut.
inline constexpr char kSlidingText[] = "pelorinSlidingText";

// Gives the whole program the font and control sizes of `scale`: the application's font (so
// that message boxes, dialogs and menus, which are windows of their own, have the scale's too),
// and a style whose buttons, fields, boxes, tabs, rows and menu items are never lower than a
// finger, whose scroll bars are as wide as the scale, and whose long menus scroll within the
// screen. Call before the first window is made; a later call replaces the scale.
void ApplyScaleToApplication(int scale);

// A message box of the scale, before it is shown: its font, buttons a finger can hit, stacked
// when a row of them would not fit the screen's width.
void FitMessageBox(QMessageBox* box, int scale);

// A line of text in the middle of `view` while it has no rows ("Tap Subscribe to add a
// group"), telling a new user what to do; taps go through to the view. The view's model may be
// set or replaced later; `ready`, when given, says whether the rows are all there (a list
// still loading shows no hint).
void SetEmptyHint(QAbstractItemView* view, const QString& hint, std::function<bool()> ready = {});

// Menu items tall enough for a finger; a menu is a window of its own, so it gets the font here.
void FingerSizedMenu(QMenu* menu, const QFont& font, int scale);

// The style sheet of menu items tall enough for a finger, for a menu or a widget whose menus
// take it.
QString FingerMenuSheet(int scale);

// A style sheet on one widget that keeps the widget's font: a style sheet higher up would stop
// the fonts of the scale from reaching pages inside scroll areas.
void StyleKeepingFont(QWidget* widget, const QString& sheet);

// Check boxes and radio buttons with indicators of the scale.
void ScaleIndicator(QWidget* box, int scale);

// Scroll bars of every scroll area inside `window` as wide as the scale.
void ScaleScrollBars(QWidget* window, int scale);

// Check boxes and radio buttons that take a tap anywhere on their row, not only on the box and
// its text.
template <typename Base>
class RowButton : public Base {
  public:
    using Base::Base;

  protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};
using RowCheckBox = RowButton<QCheckBox>;
using RowRadioButton = RowButton<QRadioButton>;

}  // namespace ui
