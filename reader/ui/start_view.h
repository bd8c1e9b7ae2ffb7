// The start page and the About pages (the screen of mode 153).
#pragma once

#include <QWidget>

namespace ui {

class PageView;

class StartView : public QWidget {
    Q_OBJECT
  public:
    StartView(int scale, QWidget* parent = nullptr);
    void ShowStartPage();
    // Builds the About page with the user's name and shows it.
    void ShowAbout();
    PageView* page() const { return page_; }
    // Which page is shown: "start", "about", "awards" or "thanks".
    QString shownPage() const { return shown_; }

  signals:
    // "#ok": back to the screen shown before.
    void closeRequested();
    // Any other link: the frame shows the address and opens it outside when the user agrees.
    void externalLink(const QString& target);

  private:
    void OnLink(const QString& target);

    PageView* page_;
    QString about_;
    QString shown_;
};

}  // namespace ui
