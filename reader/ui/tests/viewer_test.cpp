// The article viewer over a real group made with the group database: code pages of texts and
// pages, output-folder pictures, attachment links, Save to File and the download question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTapAndHoldGesture>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "plugins/feed/tests/http_test_server.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/page_view.h"
#include "reader/ui/questions.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/message/mime_article.h"
#include "shared/message/output_folder.h"
#include "shared/settings/http_proxy.h"

namespace ui {
namespace {

using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

// Reads test data straight from the source tree through PELORIN_SOURCE_DIR, so the result does not
// depend on the directory the test is started in.
std::string Fixture(const std::string& name) {
    return platform::testing::ReadHostFile(std::string(PELORIN_SOURCE_DIR) +
                                           "/reader/ui/tests/testdata/" + name);
}

// Stands in for the viewer's owner. Tests steer the viewer through `idle`, `factory` and the
// scripted answers, and read back what it did from `marked` and `questions_`. With `factory` left
// null there is no transport to fetch from, so a test that downloads must set it first.
class TestHost : public ViewerHost {
  public:
    Questions& questions() override { return questions_; }
    int scale() const override { return 1; }
    bool TransportIdle() const override { return idle; }
    groupdb::TransportFactory* transportFactory() override { return factory; }
    void ArticleMarkedRead(int32_t record) override { marked.push_back(record); }
    void ToggleLockRequested() override {}
    int32_t ThreadPositionBitmap() override { return 201; }

    ScriptedQuestions questions_;
    bool idle = true;
    groupdb::TransportFactory* factory = nullptr;
    std::vector<int32_t> marked;
};

// A transport that answers one article whole, and notes the SaveBodyToDatabase setting it saw.
class OneArticleSession : public groupdb::TransportSession {
  public:
    // `savedBody` is borrowed and must outlive the session. It points into the factory, so the
    // noted value can still be read after the session is gone.
    OneArticleSession(std::string source, std::string text, int32_t* savedBody)
        : source_(std::move(source)), text_(std::move(text)), savedBody_(savedBody) {}
    bool Connect(const std::u16string&) override { return true; }
    bool Select(const std::u16string&) override { return true; }
    // Reads the setting at the moment of loading, so the test learns the value in force during the
    // download and not the one before or after it. The returned pointer belongs to `text_` and is
    // good only while the session lives.
    const char* LoadArticle(const std::string&, int32_t) override {
        settings::SettingsStore store;
        *savedBody_ = store.Read(settings::kSaveBodyToDatabase);
        return text_.c_str();
    }
    int32_t Incomplete() override { return 0; }
    const char* GetBuffer() override { return source_.c_str(); }
    const char* GetFrom() override { return "Ivan <ivan@example.ru>"; }
    const char* GetSubject() override { return "HTML"; }
    // Has no words in it on purpose: a test that finds text of the article in the shown page knows
    // that it came from the source in GetBuffer and not from here.
    const char* GetHtml() override { return "<html></html>"; }
    int32_t GetList() override { return 0; }
    const char* GetMessageID() override { return "<koi8.html@example.ru>"; }
    const char* GetReferences() override { return ""; }
    // The code page number of KOI8-R, the same one that the download test sets for its group.
    int32_t GetCodepage() override { return 20866; }
    message::DateTime GetTime() override { return Utc(2024, 2, 5, 8); }
    std::u16string GetError() override { return std::u16string(); }

  private:
    std::string source_;
    std::string text_;
    int32_t* savedBody_;
};

class OneArticleFactory : public groupdb::TransportFactory {
  public:
    // The session gets its own copies of `source` and `text`, so both must be filled in before the
    // viewer asks for a session. `made` counts the calls, which lets a test prove that a refused
    // download never got as far as a session.
    std::unique_ptr<groupdb::TransportSession> Make(int32_t) override {
        ++made;
        return std::make_unique<OneArticleSession>(source, text, &savedBody);
    }
    std::string source;
    std::string text;
    // Starts at -1, which is neither off (0) nor on (1), so a load that never happened cannot pass
    // for either setting.
    int32_t savedBody = -1;
    int made = 0;
};

class ViewerTest : public groupdb::testing::GroupTest {
  protected:
    // The base class is set up first because the group is created in the environment it prepares.
    // A failed ASSERT here makes the test framework skip the test body, so no test runs without a
    // group and a viewer.
    void SetUp() override {
        GroupTest::SetUp();
        ASSERT_TRUE(db_.Create(1, u"fido7.ru.test", u"news.example.ru", 30, 0));
        viewer_ = std::make_unique<ArticleViewer>(&host_);
        viewer_->resize(240, 240);
        viewer_->show();
    }
    // The viewer works through a plain pointer to `host_`, so it is destroyed while the host and
    // the database still exist.
    void TearDown() override { viewer_.reset(); }

    // Stores an article of the test data as a synchronization does: fields and plain text from
    // the MIME parse, the raw source when `withSource`. `html` marks the record as having an
    // HTML form also where the parse keeps none (an HTML part that is not the article's last).
    int32_t AddFixture(const std::string& name, bool withSource, bool html = false) {
        return AddSource(Fixture(name), withSource, html);
    }
    int32_t AddSource(const std::string& source, bool withSource, bool html = false) {
        message::MimeArticle article;
        const std::string text = article.ProcessArticle(source, true);
        groupdb::ArticleRecord record = MakeRecord(article.messageId(), "", Utc(2024, 2, 5, 10),
                                                   article.from(), article.subject());
        record.SetFlag(groupdb::kArticleHasHtml, html || !article.html().empty());
        record.SetFlag(groupdb::kArticleHasAttachments, article.attachmentCount() > 0);
        int32_t n = -1;
        EXPECT_TRUE(db_.AddArticle(&record, &text, withSource ? &source : nullptr, true, &n));
        return n;
    }
    void Show(int32_t n) {
        ASSERT_TRUE(db_.SelectByNumber(n));
        viewer_->ShowArticle(db_);
    }
    std::string OutputFolder() const { return message::OutputFolder::Default().path(); }

    groupdb::GroupDatabase db_;
    TestHost host_;
    std::unique_ptr<ArticleViewer> viewer_;
};

TEST_F(ViewerTest, TextsShowInTheGroupsCodePage) {
    struct Case {
        const char* file;
        uint32_t codePage;
        QString author;
        QString subject;
        QStringList words;
    } cases[] = {
        {"koi8r_text.eml",
         20866,
         QStringLiteral("Иван Петров"),
         QStringLiteral("Привет из Москвы"),
         {QStringLiteral("Привет"), QStringLiteral("всем!"), QStringLiteral("солнечно"),
          QStringLiteral("морозно.")}},
        {"cp1251_text.eml",
         1251,
         QStringLiteral("Olga"),
         QStringLiteral("Test"),
         {QStringLiteral("Добрый"), QStringLiteral("коллеги."), QStringLiteral("Отчёт"),
          QStringLiteral("пятницу.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The group's code page changes between the rounds while the group stays the same, so the
        // second article also shows that the viewer does not hold on to the first code page.
        ASSERT_TRUE(db_.SetCodePage(c.codePage));
        const int32_t n = AddFixture(c.file, false);
        Show(n);
        EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
        EXPECT_EQ(viewer_->author(), c.author);
        EXPECT_EQ(viewer_->subject(), c.subject);
        // Splitting at any white space keeps the check independent of where lines are broken. The
        // list is then searched for whole entries, which is why the expected words carry their
        // punctuation, as in "всем!".
        const QStringList shown = viewer_->bodyText().split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& word : c.words)
            EXPECT_TRUE(shown.contains(word)) << word.toStdString();
        // A question mark is the usual substitute for a character that could not be converted, and
        // these texts are expected to show none.
        EXPECT_FALSE(viewer_->bodyText().contains(QLatin1Char('?')));
        // `marked` grows over both rounds, so only its last entry belongs to this article.
        EXPECT_EQ(host_.marked.back(), n);
        EXPECT_TRUE(db_.IsRead());
        // A plain text article stored without its source has an absent source icon, unlike the
        // HTML icon of an article whose page could still be downloaded, which is kNotStored.
        EXPECT_EQ(viewer_->iconState(ArticleViewer::kIconSource), ArticleViewer::kAbsent);
    }
}

TEST_F(ViewerTest, HtmlPagesDecodeWithTheirCodePage) {
    // Stored with its source, an HTML article opens in its page at once.
    ASSERT_TRUE(db_.SetCodePage(20866));
    Show(AddFixture("koi8r_html.eml", true));
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("Здравствуйте, друзья!")))
        << viewer_->page()->toPlainText().toStdString();

    // A page that declares windows-1251 in a KOI8-R group, with a cid picture.
    Show(AddFixture("related_html.eml", true, true));
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("Смотрите картинку:")))
        << viewer_->page()->toPlainText().toStdString();
    EXPECT_TRUE(viewer_->pageHtml().contains(QStringLiteral("src=\"dot.png\"")));
    QTextDocument* document = viewer_->page()->document();
    const QVariant picture = document->resource(QTextDocument::ImageResource, QUrl("dot.png"));
    ASSERT_EQ(picture.typeId(), QMetaType::QImage);
    EXPECT_EQ(qvariant_cast<QImage>(picture).size(), QSize(1, 1));
    EXPECT_EQ(qvariant_cast<QImage>(picture).pixelColor(0, 0), QColor(255, 0, 0));

    // Only plain names of the folder: no path out of it, no absolute file.
    const std::string outside = device_.Host("Temp/outside.png");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(OutputFolder() + "/dot.png"),
                            QString::fromStdString(outside)));
    for (const QString& name : {QStringLiteral("../outside.png"),
                                QStringLiteral("file://") + QString::fromStdString(outside),
                                QString::fromStdString(outside)}) {
        const QVariant refused = document->resource(QTextDocument::ImageResource, QUrl(name));
        EXPECT_EQ(qvariant_cast<QImage>(refused).size(), PageView::NoPicture().size())
            << name.toStdString();
        EXPECT_NE(qvariant_cast<QImage>(refused).pixelColor(0, 0), QColor(255, 0, 0))
            << name.toStdString();
    }
}

// An encoded From or Subject holding line breaks showed a forged header line below the real
// ones; the header shows each text on its one line.
TEST_F(ViewerTest, DecodedHeaderBreaksStayOnTheirLine) {
    ASSERT_TRUE(db_.SetCodePage(65001));
    Show(AddSource(
        "From: =?utf-8?q?Eve=0D=0ABcc:_victim@example.org?= <eve@example.org>\n"
        "Subject: =?utf-8?q?Hello=0ADate:_1_Jan_1970?=\nMessage-ID: <forged@x>\n\nText.\n",
        true));
    EXPECT_EQ(viewer_->author(), QStringLiteral("Eve  Bcc: victim@example.org"));
    EXPECT_EQ(viewer_->subject(), QStringLiteral("Hello Date: 1 Jan 1970"));
}

// An article of attachments alone (no plain text) showed an empty attachment page, or the
// page of the article shown before.
TEST_F(ViewerTest, AttachmentPageOfAnArticleWithoutText) {
    Show(AddFixture("attachment.eml", true));
    ASSERT_TRUE(viewer_->ShowAttachments());
    ASSERT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("notes.txt")));
    const int32_t n = AddSource(
        "From: Eve <eve@example.org>\nSubject: only a picture\nMessage-ID: <only@x>\n"
        "Content-Type: image/png; name=\"only.png\"\nContent-Transfer-Encoding: base64\n\n"
        "iVBORw0KGgo=\n",
        true);
    Show(n);
    ASSERT_TRUE(viewer_->ShowAttachments());
    const QString page = viewer_->page()->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("only.png"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("notes.txt"))) << page.toStdString();
}

// Deep nesting once froze the window (each level of tables doubles the layout time: sixty
// levels in 2,265 bytes); the page is laid out and drawn well within a second.
TEST_F(ViewerTest, DeeplyNestedPagesAreLaidOutAtOnce) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string pages[] = {
        repeat("<table><tr><td>", 60) + "deep" + repeat("</td></tr></table>", 60),
        repeat("<table border=1><tr><td>a</td><td>", 40) + "deep",
        repeat("<dl><dd><blockquote>", 10000) + "deep",
    };
    ASSERT_TRUE(db_.SetCodePage(1252));
    int number = 0;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.substr(0, 40));
        const std::string id = "<nested." + std::to_string(++number) + "@x>";
        const int32_t n =
            AddSource("From: Eve <eve@example.org>\nSubject: nested\nMessage-ID: " + id +
                          "\nContent-Type: text/html\n\n<html><body>" + page + "</body></html>\n",
                      true);
        QElapsedTimer timer;
        timer.start();
        Show(n);
        ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
        viewer_->page()->document()->documentLayout()->documentSize();
        viewer_->page()->grab();
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("deep")));
    }
}

// "Show Online Images" had no effect: no picture of the web was ever asked for. With the
// group's setting on, the page shows at once and the picture comes after it from the web
// server, through the feeds' download; with it off, nothing is requested.
TEST_F(ViewerTest, OnlinePicturesComeAfterThePageOnlyWhenTheGroupShowsThem) {
    feed::test::HttpTestServer web;
    ASSERT_TRUE(web.ok());
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    feed::test::HttpResponse response;
    response.contentType = "image/png";
    response.body = png.toStdString();
    web.Serve("/pic.png", response);
    const std::string url = web.Url("/pic.png");
    ASSERT_TRUE(db_.SetCodePage(1252));
    const auto article = [&](const std::string& id) {
        return "From: Ann <ann@example.org>\nSubject: picture\nMessage-ID: <" + id +
               "@x>\nContent-Type: text/html\n\n<html><body><p>words</p><img src=\"" + url +
               "\"></body></html>\n";
    };

    ASSERT_TRUE(db_.SetGroupFlag(groupdb::kGroupOnlineImages, false));
    Show(AddSource(article("off"), true));
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    viewer_->page()->grab();
    QTest::qWait(500);
    EXPECT_EQ(web.hits(), 0);
    EXPECT_EQ(viewer_->page()->picturesPending(), 0);

    ASSERT_TRUE(db_.SetGroupFlag(groupdb::kGroupOnlineImages, true));
    Show(AddSource(article("on"), true));
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("words")));
    viewer_->page()->grab();  // lays out: the picture is asked for, the page is already shown
    EXPECT_EQ(viewer_->page()->picturesPending(), 1);
    QTextDocument* document = viewer_->page()->document();
    const auto shown = [&] {
        return qvariant_cast<QImage>(document->resource(QTextDocument::ImageResource,
                                                        QUrl(QString::fromStdString(url))))
            .size();
    };
    for (int i = 0; i < 200 && viewer_->page()->picturesPending() > 0; ++i)
        QTest::qWait(50);
    EXPECT_EQ(viewer_->page()->picturesPending(), 0);
    EXPECT_EQ(shown(), QSize(7, 5));
    EXPECT_EQ(web.hits(), 1);

    // Through the HTTP proxy of the settings, as feeds go: the proxy is asked for the URL.
    feed::test::HttpTestServer proxy;
    ASSERT_TRUE(proxy.ok());
    proxy.Serve("/far.png", response);
    {
        settings::SettingsStore store;
        std::string error;
        ASSERT_TRUE(settings::WriteHttpProxy(
            &store, platform::Utf8ToUtf16("127.0.0.1:" + std::to_string(proxy.port())), &error))
            << error;
        store.Write(settings::kUseHttpProxy, 1);
    }
    const std::string far = "http://pictures.invalid/far.png";
    Show(
        AddSource("From: Ann <ann@example.org>\nSubject: far\nMessage-ID: <far@x>\n"
                  "Content-Type: text/html\n\n<html><body><img src=\"" +
                      far + "\"></body></html>\n",
                  true));
    viewer_->page()->grab();
    for (int i = 0; i < 200 && viewer_->page()->picturesPending() > 0; ++i)
        QTest::qWait(50);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, far);
    EXPECT_EQ(web.hits(), 1);
}

// The page never opens a file of its own: not a picture outside the output folder, not a pipe
// that would block the window (a watchdog opens the pipe's other end whenever anything waits
// for it, and notes that it had to).
TEST_F(ViewerTest, PagesOpenNoLocalFileThemselves) {
    const std::string red = device_.Host("red.png");
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(red)));
    const std::string fifo = device_.Host("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> unblocked{false};
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                unblocked = true;
                close(fd);
            }
        }
    });
    const std::vector<std::string> names = {red, "file://" + red, "../../red.png", fifo};
    std::string html;
    for (const std::string& name : names)
        html += "<p><img src=\"" + name + "\"></p>";
    ASSERT_TRUE(db_.SetCodePage(1252));
    Show(
        AddSource("From: Eve <eve@example.org>\nSubject: pictures\nMessage-ID: <pics@x>\n"
                  "Content-Type: text/html\n\n<html><body>" +
                      html + "</body></html>\n",
                  true));
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    viewer_->page()->grab();  // lays the page out and draws it
    done = true;
    watchdog.join();
    EXPECT_FALSE(unblocked) << "the page opened the pipe";
    QTextDocument* document = viewer_->page()->document();
    for (const std::string& name : names) {
        const QImage shown = qvariant_cast<QImage>(
            document->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(name))));
        EXPECT_EQ(shown.size(), PageView::NoPicture().size()) << name;
    }
}

// The Font commands size the pages (an HTML article, the attachment page) as they size the
// text: readable at every level, growing with the level, and back where it was at Medium.
TEST_F(ViewerTest, FontSizesOnPages) {
    ASSERT_TRUE(db_.SetCodePage(20866));
    const int32_t html = AddFixture("koi8r_html.eml", true);
    const int32_t attachment = AddFixture("attachment.eml", true);
    QFont frameFont = viewer_->font();  // the window's font is given in pixels
    frameFont.setPixelSize(12);
    viewer_->setFont(frameFont);
    settings::SettingsStore store;
    const auto pagePixels = [&](const settings::IntSetting& size) {
        store.Write(settings::kViewerFontSize, store.Read(size));
        viewer_->Refresh();
        return QFontInfo(viewer_->page()->document()->defaultFont()).pixelSize();
    };
    for (const bool attachments : {false, true}) {
        Show(attachments ? attachment : html);
        if (attachments) {
            ASSERT_TRUE(viewer_->ShowAttachments());
        }
        ASSERT_EQ(viewer_->mode(),
                  attachments ? ArticleViewer::Mode::kAttachments : ArticleViewer::Mode::kHtml);
        const int medium = pagePixels(settings::kFontSizeMedium);
        const int small = pagePixels(settings::kFontSizeSmall);
        const int large = pagePixels(settings::kFontSizeLarge);
        EXPECT_GE(small, 9) << attachments;
        EXPECT_LT(small, medium) << attachments;
        EXPECT_LT(medium, large) << attachments;
        EXPECT_EQ(pagePixels(settings::kFontSizeMedium), medium) << attachments;
        EXPECT_EQ(pagePixels(settings::kFontSizeSmall), small) << attachments;
        EXPECT_EQ(viewer_->mode(),
                  attachments ? ArticleViewer::Mode::kAttachments : ArticleViewer::Mode::kHtml);
    }
}

TEST_F(ViewerTest, AttachmentPageSavesOnlyListedFiles) {
    Show(AddFixture("attachment.eml", true));
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
    EXPECT_EQ(viewer_->iconState(ArticleViewer::kIconAttachments), ArticleViewer::kStored);
    ASSERT_TRUE(viewer_->ShowAttachments());
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kAttachments);
    EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(viewer_->pageHtml().contains(QStringLiteral("href=\"#save_as_notes.txt\"")));

    QStringList proposed;
    const QString target = QString::fromStdString(device_.Host("saved.txt"));
    // Takes the place of a file dialog and notes each name offered to the user. It captures locals
    // by reference, so links may be followed only while this test body runs.
    viewer_->SetSaveTargetPicker([&](const QString& name) {
        proposed << name;
        return target;
    });
    // A file in the folder that the page does not list.
    platform::testing::WriteHostFile(OutputFolder() + "/other.txt", "other");
    for (const char* refused : {"#save_as_../../etc/passwd", "#save_as_other.txt",
                                "#save_as_attach.htm", "file:///etc/passwd", "javascript:x()"}) {
        viewer_->FollowLink(QUrl(QString::fromLatin1(refused)));
        EXPECT_FALSE(QFile::exists(target)) << refused;
    }
    // The refused links did not even reach the picker, so the user was never asked where to save
    // them.
    EXPECT_TRUE(proposed.isEmpty());

    // Creates an empty target first. QFile::copy does not overwrite an existing file, so the save
    // has to deal with the old one for the contents check to pass.
    QFile(target).open(QIODevice::WriteOnly);  // replaced by the copy
    viewer_->FollowLink(QUrl(QStringLiteral("#save_as_notes.txt")));
    EXPECT_EQ(proposed, QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(platform::testing::ReadHostFile(target.toStdString()),
              "Meeting notes\nRoom 4, 10:00\n");
}

TEST_F(ViewerTest, ExternalAddressesOpenOnlyAfterYes) {
    Show(AddFixture("attachment.eml", true));
    // The answer has to be scripted before the link is followed, because the question is asked
    // inside FollowLink.
    host_.questions_.Answer(false);
    viewer_->FollowLink(QUrl(QStringLiteral("https://example.org/a b")));
    ASSERT_EQ(host_.questions_.asked.size(), 1);
    // The question shows the address in its encoded form, with the space as %20, so the user sees
    // exactly where it ends.
    EXPECT_EQ(host_.questions_.asked[0],
              QStringLiteral("Open: Open this address outside the reader?\n"
                             "https://example.org/a%20b"));
    viewer_->FollowLink(QUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_EQ(host_.questions_.asked.size(), 1);  // refused without a question
}

TEST_F(ViewerTest, SaveToFileWritesUtf8) {
    // Set before the article is shown, since the saved text is compared below character by
    // character, line ends included.
    settings::SettingsStore().Write(settings::kReformatDisable, 1);
    ASSERT_TRUE(db_.SetCodePage(20866));
    const int32_t n = AddFixture("koi8r_text.eml", true);
    Show(n);
    // Made from the decoded subject: its two spaces become underscores and .txt is added.
    EXPECT_EQ(viewer_->SaveFileName(), QStringLiteral("Привет_из_Москвы.txt"));
    // The date is taken from the viewer, which ties the file to what is on screen without fixing a
    // date format here. Lines end in CR LF, also in the body.
    const QString expected =
        QStringLiteral("From: Иван Петров\r\nSubject: Привет из Москвы\r\nDate: ") +
        viewer_->date() +
        QStringLiteral(
            "\r\n\r\nПривет всем!\r\nСегодня в Москве солнечно и "
            "морозно.\r\n\r\n");
    EXPECT_EQ(viewer_->SaveFileText().toStdString(), expected.toUtf8().toStdString());

    ASSERT_TRUE(viewer_->ShowSource());
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kSource);
    // SaveFileText follows the current mode, so the same call now gives the source. The subject
    // and author headers stay in their encoded form, while the KOI8-R body comes out as UTF-8.
    const QByteArray source = viewer_->SaveFileText();
    EXPECT_TRUE(source.startsWith("From: =?KOI8-R?B?"));
    EXPECT_TRUE(QString::fromUtf8(source).contains(QStringLiteral("Сегодня в Москве")));
}

TEST_F(ViewerTest, DownloadQuestionForAPageWithoutSource) {
    settings::SettingsStore store;
    // Off from the start, so a 1 seen during the load can only have been set for the download
    // itself.
    store.Write(settings::kSaveBodyToDatabase, 0);
    ASSERT_TRUE(db_.SetCodePage(20866));
    const int32_t n = AddFixture("koi8r_html.eml", false);
    Show(n);
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
    // The record is flagged as having HTML but no source is stored, so the viewer falls back to
    // the text and marks the page as available but not stored.
    EXPECT_EQ(viewer_->iconState(ArticleViewer::kIconHtml), ArticleViewer::kNotStored);
    // Kept to prove that a refused download leaves the shown text untouched.
    const QString text = viewer_->bodyText();
    const QString question =
        QStringLiteral("Download: Article source not loaded. Download article source?");

    // No: nothing changes.
    OneArticleFactory factory;
    factory.source = Fixture("koi8r_html.eml");
    factory.text = "text";
    host_.factory = &factory;
    host_.questions_.Answer(false);
    EXPECT_FALSE(viewer_->ShowHtml());
    EXPECT_EQ(host_.questions_.asked, QStringList{question});
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
    EXPECT_EQ(viewer_->bodyText(), text);
    EXPECT_EQ(factory.made, 0);
    EXPECT_FALSE(db_.HasSource());

    // Yes during a synchronization: it waits.
    host_.idle = false;
    host_.questions_.Answer(true);
    EXPECT_FALSE(viewer_->ShowHtml());
    EXPECT_EQ(host_.questions_.told,
              QStringList{QStringLiteral("Wait: A synchronization is running. This can be done "
                                         "when it has ended.")});
    EXPECT_EQ(factory.made, 0);

    // Yes: the source is fetched with SaveBodyToDatabase on, which is then as it was.
    host_.idle = true;
    host_.questions_.Answer(true);
    EXPECT_TRUE(viewer_->ShowHtml());
    // Counts all three attempts together: one session in total means that the "no" and the "wait"
    // made none.
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.savedBody, 1);
    EXPECT_EQ(store.Read(settings::kSaveBodyToDatabase), 0);
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    // The fetched source was kept in the database although the user's own setting is off again.
    EXPECT_EQ(viewer_->iconState(ArticleViewer::kIconSource), ArticleViewer::kStored);
    EXPECT_TRUE(viewer_->page()->toPlainText().contains(QStringLiteral("друзья")));
}

// A long press on a page is its pop-up, as the right button is: the question to download the
// article again.
TEST_F(ViewerTest, ALongPressOnAPageAsksToDownloadAgain) {
    ASSERT_TRUE(db_.SetCodePage(20866));
    Show(AddFixture("koi8r_html.eml", true));
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
    const int timeout = QTapAndHoldGesture::timeout();
    QTapAndHoldGesture::setTimeout(100);
    QWidget* surface = viewer_->page()->viewport();
    host_.questions_.Answer(false);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(20, 20));
    const bool asked = QTest::qWaitFor([&] { return !host_.questions_.asked.isEmpty(); }, 2000);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(20, 20));
    QTapAndHoldGesture::setTimeout(timeout);
    ASSERT_TRUE(asked);
    EXPECT_EQ(host_.questions_.asked,
              QStringList{QStringLiteral("Download: Are you sure to download article source?")});
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
}

TEST_F(ViewerTest, LongSubjectsSlideAndRest) {
    viewer_->Clear();
    // Nineteen characters is the longest subject that does not slide: turning scrolling on and
    // ticking once leaves it whole and at rest.
    groupdb::ArticleRecord shortOne =
        MakeRecord("<s@x>", "", Utc(2024, 1, 1), "Ann", std::string(19, 's'));
    Show(Add(db_, shortOne));
    viewer_->ToggleSubjectScroll();
    viewer_->SubjectTick();
    EXPECT_FALSE(viewer_->subjectScrolling());
    EXPECT_EQ(viewer_->subjectShown(), QString(19, QLatin1Char('s')));

    // Forty letters running through the alphabet, A to Z and then A to N, well over the nineteen
    // that fit.
    std::string subject;
    for (int i = 0; i < 40; ++i)
        subject.push_back(static_cast<char>('A' + i % 26));
    Show(Add(db_, MakeRecord("<l@x>", "", Utc(2024, 1, 2), "Ann", subject)));
    viewer_->ToggleSubjectScroll();
    QList<int> lengths;
    // 48 ticks cover a full cycle and the start of the next: 21 ticks down from 39 to 19, 21 back
    // up to 40, three at rest, then 39, 38 and 37.
    for (int tick = 0; tick < 48; ++tick) {
        viewer_->SubjectTick();
        lengths << static_cast<int>(viewer_->subjectShown().size());
    }
    QList<int> expected;
    for (int len = 39; len >= 19; --len)
        expected << len;  // slides left until 19 remain
    for (int len = 20; len <= 40; ++len)
        expected << len;                           // and back
    expected << 40 << 40 << 40 << 39 << 38 << 37;  // rests three ticks, slides again
    EXPECT_EQ(lengths, expected);
    // Scrolling is switched off in mid-slide, with 37 characters showing, so the full subject must
    // be put back by the toggle itself.
    viewer_->ToggleSubjectScroll();
    EXPECT_EQ(viewer_->subjectShown(), QString::fromStdString(subject));
}

}  // namespace
}  // namespace ui
