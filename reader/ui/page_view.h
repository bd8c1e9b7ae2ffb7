// The page host: a text browser that serves the built-in pictures by name to every page it
// shows and reports tapped links instead of following them. Article pages may also show the
// pictures of one folder (the output folder): a plain file name of a regular file there is
// served, nothing outside it, and no other file or network resource is ever read.
#pragma once

#include <QImage>
#include <QTextBrowser>
#include <string>

namespace ui {

class PageView : public QTextBrowser {
    Q_OBJECT
  public:
    PageView(int scale, QWidget* parent = nullptr);
    // Shows a page given as text, from its top.
    void ShowPage(const QString& html);
    // Host path of the folder whose pictures pages may show by file name; empty for none.
    void SetFileFolder(std::string hostFolder) { fileFolder_ = std::move(hostFolder); }

    // What a page gets for a picture that is not served: one transparent pixel.
    static QImage NoPicture();

  signals:
    // A link was tapped; nothing is opened here.
    void linkTapped(const QString& target);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    int scale_;
    std::string fileFolder_;
};

}  // namespace ui
