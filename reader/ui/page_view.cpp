#include "reader/ui/page_view.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "plugins/feed/feed_transport.h"
#include "reader/shell/article_links.h"
#include "reader/ui/assets/pictures.h"

namespace ui {

namespace {

constexpr long kPictureConnectSeconds = 15;
constexpr long kPictureStallSeconds = 15;
constexpr long kPictureTotalSeconds = 60;

// The picture in downloaded bytes, or a null image when they are none or it is too large.
QImage DecodePicture(const std::string& bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > PageView::kMaxOnlinePictureSide ||
        size.height() > PageView::kMaxOnlinePictureSide)
        return QImage();
    return reader.read();
}

}  // namespace

// The thread that downloads the online pictures, one after the other. Its results reach the
// view by queued calls; the view stops and joins it when it goes.
struct PageView::Loader {
    struct Job {
        unsigned generation;
        QString url;
    };

    explicit Loader(PageView* view) : thread([this, view] { Run(view); }) {}
    ~Loader() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ending = true;
            jobs.clear();
        }
        stop = true;
        wake.notify_all();
        thread.join();
    }

    void Add(Job job) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }
    // Drops the jobs of pages shown before.
    void Forget() {
        std::lock_guard<std::mutex> hold(mutex);
        jobs.clear();
    }

    void Run(PageView* view) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(mutex);
                wake.wait(hold, [this] { return ending || !jobs.empty(); });
                if (ending)
                    return;
                job = jobs.front();
                jobs.pop_front();
            }
            feed::DownloadRequest request;
            request.url = job.url.toStdString();
            request.maxBytes = kMaxOnlinePictureBytes;
            request.connectTimeoutSeconds = kPictureConnectSeconds;
            request.stallTimeoutSeconds = kPictureStallSeconds;
            request.totalTimeoutSeconds = kPictureTotalSeconds;
            request.stop = &stop;
            const feed::DownloadResult result = feed::DownloadWithSettings(request);
            QImage image;
            // A success answer (2xx) with a picture the toolkit reads.
            if (result.status == feed::DownloadStatus::kOk && result.httpStatus / 100 == 2)
                image = DecodePicture(result.body);
            QMetaObject::invokeMethod(
                view,
                [view, generation = job.generation, url = job.url, image] {
                    view->OnlinePictureArrived(generation, url, image);
                },
                Qt::QueuedConnection);
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool ending = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

PageView::PageView(int scale, QWidget* parent) : QTextBrowser(parent), scale_(scale) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkTapped(url.toString()); });
}

PageView::~PageView() = default;

void PageView::ShowPage(const QString& html) {
    ++generation_;
    online_.clear();
    requested_.clear();
    pending_ = 0;
    if (loader_)
        loader_->Forget();
    clear();
    setHtml(html);
    moveCursor(QTextCursor::Start);
}

QVariant PageView::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        const QImage image = NamedPicture(name.toString(), scale_ >= 2);
        if (!image.isNull())
            return image;
        // A picture of the folder: a bare relative file name only (no scheme, host, query or
        // folder part), resolved inside the folder.
        if (!fileFolder_.empty() && name.scheme().isEmpty() && name.host().isEmpty() &&
            !name.hasQuery() && !name.hasFragment()) {
            const std::string path = shell::OutputFolderFile(
                fileFolder_, name.path(QUrl::FullyDecoded).toStdU16String());
            if (!path.empty()) {
                QImage file(QString::fromStdString(path));
                if (!file.isNull())
                    return file;
            }
        }
        // A picture of the web: served once it has arrived, asked for the first time.
        const QString scheme = name.scheme().toLower();
        if (onlinePictures_ &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !name.host().isEmpty()) {
            const QString url = name.toString(QUrl::FullyEncoded);
            const auto arrived = online_.constFind(url);
            if (arrived != online_.constEnd())
                return arrived.value();
            RequestOnlinePicture(url);
        }
        // Any other picture is an empty one. The answer must be a picture: for anything that
        // is not one (a null value, empty bytes) the document opens the name as a local file
        // itself, which would let a page read any file, or block on a pipe or a device.
        return NoPicture();
    }
    // Nothing else is served. The answer is an empty value, not a null one: for a null answer
    // the document would read the name as a local file (relative names from the working
    // folder) or decode a data URL itself.
    return QVariant(QByteArray());
}

void PageView::RequestOnlinePicture(const QString& url) {
    if (requested_.contains(url) || requested_.size() >= kMaxOnlinePictures)
        return;
    requested_.insert(url);
    ++pending_;
    if (!loader_)
        loader_ = std::make_unique<Loader>(this);
    loader_->Add({generation_, url});
}

void PageView::OnlinePictureArrived(unsigned generation, const QString& url, const QImage& image) {
    if (generation != generation_)
        return;  // of a page shown before
    --pending_;
    if (!image.isNull()) {
        online_.insert(url, image);
        document()->addResource(QTextDocument::ImageResource, QUrl(url), image);
        // Laid out again with the picture's size.
        document()->markContentsDirty(0, document()->characterCount());
        viewport()->update();
    }
    emit onlinePictureDone(url, !image.isNull());
}

QImage PageView::NoPicture() {
    QImage none(1, 1, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    return none;
}

}  // namespace ui
