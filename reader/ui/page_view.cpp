#include "reader/ui/page_view.h"

#include <QImage>
#include <QUrl>

#include "reader/shell/article_links.h"
#include "reader/ui/assets/pictures.h"

namespace ui {

PageView::PageView(int scale, QWidget* parent) : QTextBrowser(parent), scale_(scale) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkTapped(url.toString()); });
}

void PageView::ShowPage(const QString& html) {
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

QImage PageView::NoPicture() {
    QImage none(1, 1, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    return none;
}

}  // namespace ui
