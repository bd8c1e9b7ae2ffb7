#include "reader/ui/assets/file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScroller>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/device.h"
#include "reader/ui/assets/finger.h"
#include "shared/message/output_folder.h"

namespace ui {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

constexpr char kReplaceQuestion[] = "%1 already exists.\nDo you want to replace it?";
constexpr char kBadName[] = "A file name cannot contain \"/\" or be \".\" or \"..\".";

// Whether `path` is `folder` or lies inside it, links resolved.
bool Inside(const QString& path, const QString& folder) {
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalPath.isEmpty() || canonicalFolder.isEmpty())
        return false;
    return canonicalPath == canonicalFolder ||
           canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

class FileChooserDialog : public QDialog {
  public:
    FileChooserDialog(const FileChoice& choice, QWidget* parent)
        : QDialog(parent), choice_(choice) {
        setObjectName(QStringLiteral("fileChooser"));
        setWindowTitle(choice.caption);
        const int scale = std::max(1, choice.scale);
        QFont font = this->font();
        font.setPixelSize(kDialogFontPixels * scale);
        setFont(font);
        const int row = kFingerRowPixels * scale;

        for (const FilePlace& place : choice.places) {
            if (QFileInfo(place.folder).isDir())
                places_.append(place);
        }

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2 * scale, 2 * scale, 2 * scale, 2 * scale);
        layout->setSpacing(2 * scale);
        auto* top = new QHBoxLayout;
        placeBox_ = new QComboBox(this);
        placeBox_->setObjectName(QStringLiteral("filePlaces"));
        placeBox_->setMinimumHeight(row);
        placeBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        placeBox_->setMinimumContentsLength(8);
        for (const FilePlace& place : places_)
            placeBox_->addItem(place.name);
        up_ = new QPushButton(QStringLiteral("Up"), this);
        up_->setObjectName(QStringLiteral("fileUp"));
        up_->setAutoDefault(false);
        up_->setMinimumHeight(row);
        top->addWidget(placeBox_, 1);
        top->addWidget(up_);
        layout->addLayout(top);

        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("fileList"));
        list_->setIconSize(QSize(16 * scale, 16 * scale));
        list_->setUniformItemSizes(true);
        list_->setTextElideMode(Qt::ElideMiddle);
        StyleKeepingFont(list_, QStringLiteral("QListView::item { min-height: %1px; }").arg(row));
        QScroller::grabGesture(list_->viewport(), QScroller::TouchGesture);
        layout->addWidget(list_, 1);

        if (choice.saving) {
            name_ = new QLineEdit(choice.proposedName, this);
            name_->setObjectName(QStringLiteral("fileName"));
            name_->setMinimumHeight(row);
            layout->addWidget(name_);
        }
        auto* buttons = new QHBoxLayout;
        ok_ =
            new QPushButton(choice.saving ? QStringLiteral("Save") : QStringLiteral("Open"), this);
        ok_->setObjectName(QStringLiteral("fileOk"));
        ok_->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("fileCancel"));
        cancel->setAutoDefault(false);
        for (QPushButton* button : {ok_, cancel}) {
            button->setMinimumHeight(row);
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
        ScaleScrollBars(this, scale);

        connect(placeBox_, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && index < places_.size())
                ShowFolder(places_[index].folder, index);
        });
        connect(up_, &QPushButton::clicked, this, [this] {
            QDir folder(folder_);
            if (folder.cdUp())
                ShowFolder(folder.absolutePath(), place_);
        });
        connect(list_, &QListWidget::itemClicked, this, &FileChooserDialog::Tapped);
        connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
            Tapped(item);
            if (!item->data(kFolderRole).toBool())
                accept();
        });
        connect(ok_, &QPushButton::clicked, this, &FileChooserDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        if (name_)
            connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });

        if (!places_.isEmpty())
            ShowFolder(places_.front().folder, 0);
        UpdateOk();
    }

    QString chosen() const { return chosen_; }

    void accept() override {
        QString name;
        if (name_) {
            name = name_->text().trimmed();
            if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
                name == QLatin1String("..")) {
                Warn(QString::fromLatin1(kBadName));
                return;
            }
            if (!choice_.suffixes.isEmpty() && !name.contains(QLatin1Char('.')))
                name += QLatin1Char('.') + choice_.suffixes.front();
        } else if (QListWidgetItem* item = list_->currentItem()) {
            if (!item->data(kFolderRole).toBool())
                name = item->text();
        }
        if (name.isEmpty() || folder_.isEmpty())
            return;
        const QString path = QDir(folder_).filePath(name);
        if (name_ && QFileInfo::exists(path)) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            QString::fromLatin1(kReplaceQuestion).arg(name),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setDefaultButton(QMessageBox::No);
            FitMessageBox(&box, choice_.scale);
            if (box.exec() != QMessageBox::Yes)
                return;
        }
        chosen_ = path;
        QDialog::accept();
    }

  private:
    // Shows `folder` of the place at `place`; nothing happens for a folder outside it.
    void ShowFolder(const QString& folder, int place) {
        if (place < 0 || place >= places_.size() || !Inside(folder, places_[place].folder))
            return;
        place_ = place;
        folder_ = QFileInfo(folder).canonicalFilePath();
        placeBox_->setCurrentIndex(place);
        up_->setEnabled(folder_ != QFileInfo(places_[place].folder).canonicalFilePath());
        list_->clear();
        const QDir dir(folder_);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable,
                              QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            const bool isFolder = entry.isDir();
            if (!isFolder && !choice_.suffixes.isEmpty() &&
                !choice_.suffixes.contains(entry.suffix(), Qt::CaseInsensitive))
                continue;
            if (isFolder && !Inside(entry.absoluteFilePath(), places_[place].folder))
                continue;  // a link out of the place
            auto* item = new QListWidgetItem(
                style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                entry.fileName(), list_);
            item->setData(kPathRole, entry.absoluteFilePath());
            item->setData(kFolderRole, isFolder);
        }
        UpdateOk();
    }

    void Tapped(QListWidgetItem* item) {
        if (item->data(kFolderRole).toBool()) {
            ShowFolder(item->data(kPathRole).toString(), place_);
            return;
        }
        if (name_)
            name_->setText(item->text());
        UpdateOk();
    }

    void UpdateOk() {
        if (name_) {
            ok_->setEnabled(!folder_.isEmpty() && !name_->text().trimmed().isEmpty());
        } else {
            const QListWidgetItem* item = list_->currentItem();
            ok_->setEnabled(item && !item->data(kFolderRole).toBool());
        }
    }

    void Warn(const QString& text) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        FitMessageBox(&box, choice_.scale);
        box.exec();
    }

    FileChoice choice_;
    QList<FilePlace> places_;
    int place_ = -1;
    QString folder_;
    QString chosen_;
    QComboBox* placeBox_ = nullptr;
    QPushButton* up_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace

QList<FilePlace> DevicePlaces() {
    QList<FilePlace> places;
    places.append({QStringLiteral("My Documents"),
                   QString::fromStdString(platform::HostPath(u"\\My Documents"))});
    places.append({QStringLiteral("Output folder"),
                   QString::fromStdString(message::OutputFolder::Default().path())});
    places.append({QStringLiteral("Device"), QString::fromStdString(platform::DeviceRoot())});
    for (const std::u16string& card : platform::StorageCards()) {
        places.append({QString::fromStdU16String(card),
                       QString::fromStdString(platform::HostPath(u"\\" + card))});
    }
    return places;
}

QString ChooseFile(QWidget* parent, const FileChoice& choice) {
    FileChooserDialog dialog(choice, parent);
    // Over the window it is opened from, within the screen.
    QRect area = parent
                     ? QRect(parent->window()->mapToGlobal(QPoint(0, 0)), parent->window()->size())
                     : QRect(QPoint(0, 0), QSize(240, 320) * std::max(1, choice.scale));
    if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen())
        area = area.intersected(screen->availableGeometry());
    dialog.setGeometry(area);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.chosen();
}

}  // namespace ui
