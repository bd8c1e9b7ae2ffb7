// The caption bar over the views: the screen menu icon, the title, the clock (full screen
// only), the position counter and the full-screen icon.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class CaptionBar : public QWidget {
    Q_OBJECT
  public:
    CaptionBar(int scale, QWidget* parent = nullptr);

    void SetCaptionTitle(const QString& text);
    void SetCaptionCounter(const QString& text);
    void ShowClock(bool on);
    QString title() const;
    QString counter() const;
    bool clockShown() const;
    // The screen pop-up's items (the frame's commands); filled by the frame.
    QToolButton* menuButton() const { return menuButton_; }

  signals:
    void titleTapped();       // the group list (key action 6)
    void counterTapped();     // full screen
    void fullScreenTapped();  // full screen (key action 1)

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Tick();

    QToolButton* menuButton_;
    QLabel* title_;
    QLabel* clock_;
    QLabel* counter_;
    QToolButton* fullScreen_;
    QTimer clockTimer_;
};

}  // namespace ui
