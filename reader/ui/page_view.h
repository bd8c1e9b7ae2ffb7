// The page host: a text browser that serves the built-in pictures by name to every page it
// shows and reports tapped links instead of following them.
#pragma once

#include <QTextBrowser>

namespace ui {

class PageView : public QTextBrowser {
    Q_OBJECT
  public:
    PageView(int scale, QWidget* parent = nullptr);
    // Shows a page given as text, from its top.
    void ShowPage(const QString& html);

  signals:
    // A link was tapped; nothing is opened here.
    void linkTapped(const QString& target);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    int scale_;
};

}  // namespace ui
