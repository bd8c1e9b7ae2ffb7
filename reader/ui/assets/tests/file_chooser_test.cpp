// The file chooser over folders made for each test: what it lists, that it stays inside its
// places, what a typed name may be, and that saving over a file asks first.
#include "reader/ui/assets/file_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace ui {
namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class FileChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QDir dir(root_.path());
        for (const char* folder : {"docs/inner", "card", "outside"})
            ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
        Touch(Path("docs/notes.txt"));
        Touch(Path("docs/picture.png"));
        Touch(Path("docs/inner/deep.txt"));
        Touch(Path("outside/secret.txt"));
        ASSERT_TRUE(QFile::link(Path("outside"), Path("docs/away")));
    }
    QString Path(const QString& relative) const { return root_.path() + "/" + relative; }
    FileChoice Choice(bool saving) const {
        return {QStringLiteral("Save to File"),
                saving,
                QStringLiteral("article"),
                {QStringLiteral("txt")},
                {{QStringLiteral("My Documents"), Path("docs")},
                 {QStringLiteral("Missing"), Path("nowhere")},
                 {QStringLiteral("Card"), Path("card")}},
                1};
    }
    // Runs `steps` on the chooser once it is shown, then ChooseFile's answer.
    QString Run(const FileChoice& choice, const std::function<void(QDialog*)>& steps) {
        QTimer::singleShot(0, [steps] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            steps(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        return ChooseFile(nullptr, choice);
    }
    // Answers the next message box with `button` and notes its text.
    void AnswerBox(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            told_ << box->text();
            box->button(button)->click();
        });
    }
    static QStringList Listed(QDialog* dialog) {
        QStringList names;
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("fileList"));
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    static void Tap(QDialog* dialog, const QString& name) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("fileList"));
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
        emit list->itemClicked(found.first());
    }
    static QPushButton* Button(QDialog* dialog, const char* name) {
        return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QTemporaryDir root_;
    QStringList told_;
};

TEST_F(FileChooserTest, SavingListsThePlaceAndStaysInsideIt) {
    const QString chosen = Run(Choice(true), [&](QDialog* dialog) {
        auto* places = dialog->findChild<QComboBox*>(QStringLiteral("filePlaces"));
        ASSERT_EQ(places->count(), 2);  // the missing place is left out
        // Folders first, only the suffix asked for, no link out of the place.
        EXPECT_EQ(Listed(dialog), QStringList({"inner", "notes.txt"}));
        QPushButton* up = Button(dialog, "fileUp");
        EXPECT_FALSE(up->isEnabled());  // nothing above the place
        Tap(dialog, "inner");
        EXPECT_EQ(Listed(dialog), QStringList({"deep.txt"}));
        EXPECT_TRUE(up->isEnabled());
        up->click();
        EXPECT_EQ(Listed(dialog), QStringList({"inner", "notes.txt"}));
        EXPECT_FALSE(up->isEnabled());

        // Another place, then back; a plain name gets the suffix.
        places->setCurrentIndex(1);
        emit places->activated(1);
        EXPECT_TRUE(Listed(dialog).isEmpty());
        places->setCurrentIndex(0);
        emit places->activated(0);
        Tap(dialog, "inner");
        Button(dialog, "fileOk")->click();
    });
    EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(),
              QFileInfo(Path("docs/inner/article.txt")).absoluteFilePath());
}

TEST_F(FileChooserTest, ANameIsAPlainFileNameAndReplacingAsks) {
    const QString chosen = Run(Choice(true), [&](QDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        for (const char* refused : {"../outside/x.txt", "/etc/passwd", ".."}) {
            name->setText(QString::fromLatin1(refused));
            AnswerBox(QMessageBox::Ok);
            Button(dialog, "fileOk")->click();
            EXPECT_TRUE(dialog->isVisible()) << refused;
        }
        name->clear();
        EXPECT_FALSE(Button(dialog, "fileOk")->isEnabled());
        // An existing file: No stays, Yes replaces.
        Tap(dialog, "notes.txt");
        EXPECT_EQ(name->text(), "notes.txt");
        AnswerBox(QMessageBox::No);
        Button(dialog, "fileOk")->click();
        EXPECT_TRUE(dialog->isVisible());
        AnswerBox(QMessageBox::Yes);
        Button(dialog, "fileOk")->click();
    });
    ASSERT_EQ(told_.size(), 5);
    EXPECT_TRUE(told_[3].startsWith("notes.txt already exists.")) << told_[3].toStdString();
    EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(),
              QFileInfo(Path("docs/notes.txt")).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(Path("outside/x.txt")));
}

TEST_F(FileChooserTest, OpeningTakesAListedFileAndCancelTakesNothing) {
    const QString opened = Run(Choice(false), [&](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileName")), nullptr);
        EXPECT_FALSE(Button(dialog, "fileOk")->isEnabled());
        Tap(dialog, "inner");
        EXPECT_FALSE(Button(dialog, "fileOk")->isEnabled());  // a folder is not a file
        Tap(dialog, "deep.txt");
        Button(dialog, "fileOk")->click();
    });
    EXPECT_EQ(QFileInfo(opened).absoluteFilePath(),
              QFileInfo(Path("docs/inner/deep.txt")).absoluteFilePath());
    EXPECT_TRUE(Run(Choice(false), [](QDialog*) {}).isEmpty());
}

}  // namespace
}  // namespace ui
