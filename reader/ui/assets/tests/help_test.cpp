/*
 * Checks the built help pages and the window that shows them. Two tests read the HTML directly and
 * match links, anchors and pictures against each other; the others call ShowHelp() and then look
 * at the QTextBrowser of the window it opened. The window is found through the application's
 * top-level widgets, so a QApplication must exist before these tests run. The help folder and the
 * window outlive a single call, which is why the fixture puts both back after each test.
 */
#include "reader/ui/assets/help_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>

namespace {

// The help folder the build fills, beside the reader.
const QString kBuiltHelp = QStringLiteral(PELORIN_BIN_DIR "/help/");

// A file that can't be opened and an empty one both give an empty string, so the callers assert
// that the text is not empty before they search it.
QString ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The help window, if one is open, and the page it shows.
QWidget* HelpWindowShown() {
    // The object name tells the help window from other top-level widgets, and the visibility check
    // skips one that was closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("pelorinHelpWindow") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

QTextBrowser* HelpBrowser() {
    QWidget* window = HelpWindowShown();
    return window != nullptr ? window->findChild<QTextBrowser*>() : nullptr;
}

class HelpTest : public testing::Test {
  protected:
    void TearDown() override {
        if (QWidget* window = HelpWindowShown()) {
            window->close();
        }
        // DefaultFolderIsBesideTheProgram expects the default folder at its start, so a folder set
        // by an earlier test must not stay in force.
        ui::SetHelpFolder(QString());
    }
};

TEST_F(HelpTest, BuiltHelpPagesHaveEveryAnchorThatIsLinkedTo) {
    const struct {
        const char* page;
        std::initializer_list<const char*> anchors;
    } pages[] = {
        {"Pelorin3.htm",
         {"splitview", "read", "articles", "subscrlist", "write", "outbox", "sentitems", "drafts",
          "carbons", "settings"}},
        {"TransportUsenet.htm",
         {"server", "group", "glist", "summary", "purge", "format", "reset"}},
        {"TransportFeed.htm", {"feed", "channel", "clist", "summary", "purge", "format"}},
    };
    for (const auto& page : pages) {
        const QString html = ReadFile(kBuiltHelp + QLatin1String(page.page));
        // A missing page ends the test here, while the anchor checks below go on after a failure
        // and so list each missing anchor in one run.
        ASSERT_FALSE(html.isEmpty())
            << page.page << " is missing from " << kBuiltHelp.toStdString();
        for (const char* anchor : page.anchors) {
            // The search is for this exact text: an anchor written with an id, or with a further
            // attribute after the name, would count as missing.
            EXPECT_TRUE(html.contains(QStringLiteral("<a name=\"%1\">").arg(anchor)))
                << page.page << "#" << anchor;
        }
    }
}

// Every link between the pages reaches an anchor that is there, and every picture a page shows
// is in the help folder beside it.
TEST_F(HelpTest, LinksAndPicturesOfThePagesAreThere) {
    const QStringList pages = {QStringLiteral("Pelorin3.htm"),
                               QStringLiteral("TransportUsenet.htm"),
                               QStringLiteral("TransportFeed.htm")};
    // All pages are loaded before a link is checked, since a page may link to one that comes later
    // in the list.
    QMap<QString, QString> html;
    for (const QString& page : pages) {
        html[page] = ReadFile(kBuiltHelp + page);
        ASSERT_FALSE(html[page].isEmpty()) << page.toStdString();
    }
    const QRegularExpression link(QStringLiteral("href=\"([^\"]*)\""));
    const QRegularExpression picture(QStringLiteral("<img[^>]*src=\"([^\"]*)\""));
    int links = 0, pictures = 0;
    for (const QString& page : pages) {
        for (auto found = link.globalMatch(html[page]); found.hasNext();) {
            const QString target = found.next().captured(1);
            const int hash = target.indexOf(QLatin1Char('#'));
            // "TransportUsenet.htm#server" splits at 19 into the file and "server". For "#read"
            // the hash is at 0, the file is empty and the link is looked up in the page that holds
            // it.
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString to = file.isEmpty() ? page : file;
            // Only the three pages count as targets, so a web address in a page fails here too.
            // Stopping also keeps html[to] below from adding an empty entry for an unknown page.
            ASSERT_TRUE(html.contains(to)) << page.toStdString() << ": " << target.toStdString();
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(html[to].contains(QStringLiteral("<a name=\"%1\">").arg(anchor)))
                    << page.toStdString() << ": " << target.toStdString();
            }
            ++links;
        }
        for (auto found = picture.globalMatch(html[page]); found.hasNext();) {
            const QString source = found.next().captured(1);
            // Loading the picture proves that Qt can decode it, which a check for the file alone
            // would not.
            EXPECT_FALSE(QImage(kBuiltHelp + source).isNull())
                << page.toStdString() << ": " << source.toStdString();
            ++pictures;
        }
    }
    // Without a lower limit the test would pass when the patterns match nothing, for example after
    // the pages change their quoting.
    EXPECT_GT(links, 20);
    EXPECT_GT(pictures, 3);
}

TEST_F(HelpTest, LinkOpensThePageAtItsAnchor) {
    ui::SetHelpFolder(kBuiltHelp);
    ui::ShowHelp(nullptr, QStringLiteral("file:Pelorin3.htm#settings"));
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("Pelorin3.htm"));
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("settings"));
    // The settings come last on the page: showing them scrolls down.
    QApplication::processEvents();
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);

    // A second link reuses the one window.
    QWidget* first = HelpWindowShown();
    ui::ShowHelp(nullptr, QStringLiteral("file:TransportUsenet.htm#server"));
    EXPECT_EQ(HelpWindowShown(), first);
    EXPECT_EQ(HelpBrowser()->source().fileName(), QStringLiteral("TransportUsenet.htm"));
}

TEST_F(HelpTest, LinksBetweenPagesAreFollowedAndOthersAreNot) {
    ui::SetHelpFolder(kBuiltHelp);
    ui::ShowHelp(nullptr, QStringLiteral("file:Pelorin3.htm"));
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);

    // Emitting the signal takes the place of a mouse click and reaches the same connected slots.
    emit browser->anchorClicked(QUrl(QStringLiteral("TransportFeed.htm#feed")));
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("TransportFeed.htm"));
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("feed"));

    // The browser starts each round on TransportFeed.htm, and none of these targets ends in that
    // file name, so following one would show in source().
    for (const char* outside : {"https://example.org/x", "mailto:someone@example.org",
                                "file:///etc/passwd", "../../etc/passwd"}) {
        emit browser->anchorClicked(QUrl(QString::fromLatin1(outside)));
        EXPECT_EQ(browser->source().fileName(), QStringLiteral("TransportFeed.htm")) << outside;
    }
}

TEST_F(HelpTest, MissingPageShowsANoteInTheWindow) {
    // A folder that exists but holds no pages, so the page lookup itself is what fails.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ui::SetHelpFolder(empty.path());
    ui::ShowHelp(nullptr, QStringLiteral("file:Pelorin3.htm#subscrlist"));
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);
    // The note has to name the page that was asked for; the visible text is checked because the
    // page's own content can't be there.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Pelorin3.htm")));

    // Links that name a path only ever look in the help folder.
    ui::SetHelpFolder(kBuiltHelp);
    ui::ShowHelp(nullptr, QStringLiteral("file:../../bin/help/Nowhere.htm#x"));
    EXPECT_TRUE(HelpBrowser()->toPlainText().contains(QStringLiteral("Nowhere.htm")));
}

TEST_F(HelpTest, DefaultFolderIsBesideTheProgram) {
    EXPECT_EQ(ui::HelpFolder(), QApplication::applicationDirPath() + QStringLiteral("/help/"));
    ui::SetHelpFolder(QStringLiteral("/opt/pelorin/help"));
    // The folder was set without a slash at its end and comes back with one, so a page name can be
    // appended directly.
    EXPECT_EQ(ui::HelpFolder(), QStringLiteral("/opt/pelorin/help/"));
}

}  // namespace
