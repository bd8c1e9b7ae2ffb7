// The page host: a text browser that serves the built-in pictures by name to every page it
// shows and reports tapped links instead of following them. Article pages may also show the
// pictures of one folder (the output folder): a plain file name of a regular file there is
// served, nothing outside it. With online pictures on, http and https pictures are downloaded
// the way feeds are (the proxy settings, a size bound), after the page is shown, on a thread of
// the view's, and put into the page as they arrive. No other file or network resource is ever
// read.
#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <memory>
#include <string>

namespace ui {

class PageView : public QTextBrowser {
    Q_OBJECT
  public:
    // Bounds of the online pictures of one page: how many are asked for, the bytes of one, and
    // its size in pixels (a larger picture is not shown).
    static constexpr int kMaxOnlinePictures = 32;
    static constexpr size_t kMaxOnlinePictureBytes = size_t{4} << 20;
    static constexpr int kMaxOnlinePictureSide = 4096;

    PageView(int scale, QWidget* parent = nullptr);
    ~PageView() override;
    // Shows a page given as text, from its top. Online pictures of the page shown before that
    // have not arrived yet are no longer wanted.
    void ShowPage(const QString& html);
    // Host path of the folder whose pictures pages may show by file name; empty for none.
    void SetFileFolder(std::string hostFolder) { fileFolder_ = std::move(hostFolder); }
    // Whether the next pages may show http and https pictures; off: nothing is requested.
    void SetOnlinePictures(bool on) { onlinePictures_ = on; }
    // Online pictures of the shown page asked for and neither arrived nor failed yet.
    int picturesPending() const { return pending_; }

    // What a page gets for a picture that is not served: one transparent pixel.
    static QImage NoPicture();

  signals:
    // A link was tapped; nothing is opened here.
    void linkTapped(const QString& target);
    // An online picture of the shown page arrived (`ok`) or could not be had.
    void onlinePictureDone(const QString& url, bool ok);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    struct Loader;
    void RequestOnlinePicture(const QString& url);
    void OnlinePictureArrived(unsigned generation, const QString& url, const QImage& image);

    int scale_;
    std::string fileFolder_;
    bool onlinePictures_ = false;
    unsigned generation_ = 0;        // of the shown page
    QHash<QString, QImage> online_;  // pictures of the shown page that arrived
    QSet<QString> requested_;        // of the shown page
    int pending_ = 0;
    std::unique_ptr<Loader> loader_;  // made at the first online picture
};

}  // namespace ui
