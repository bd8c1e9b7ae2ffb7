#include "reader/ui/page_view.h"

#include <QImage>
#include <QUrl>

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
        // Pages of our own name nothing else; no file or network is read for them.
        return QVariant();
    }
    return QVariant();
}

}  // namespace ui
