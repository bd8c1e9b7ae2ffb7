// The article viewer over a real group made with the group database: code pages of texts and
// pages, output-folder pictures, attachment links, Save to File and the download question.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTapAndHoldGesture>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <memory>
#include <string>

#include "reader/ui/article_viewer.h"
#include "reader/ui/page_view.h"
#include "reader/ui/questions.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/message/mime_article.h"
#include "shared/message/output_folder.h"

namespace ui {
namespace {

using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

std::string Fixture(const std::string& name) {
    return platform::testing::ReadHostFile(std::string(PELORIN_SOURCE_DIR) +
                                           "/reader/ui/tests/testdata/" + name);
}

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
    OneArticleSession(std::string source, std::string text, int32_t* savedBody)
        : source_(std::move(source)), text_(std::move(text)), savedBody_(savedBody) {}
    bool Connect(const std::u16string&) override { return true; }
    bool Select(const std::u16string&) override { return true; }
    const char* LoadArticle(const std::string&, int32_t) override {
        settings::SettingsStore store;
        *savedBody_ = store.Read(settings::kSaveBodyToDatabase);
        return text_.c_str();
    }
    int32_t Incomplete() override { return 0; }
    const char* GetBuffer() override { return source_.c_str(); }
    const char* GetFrom() override { return "Ivan <ivan@example.ru>"; }
    const char* GetSubject() override { return "HTML"; }
    const char* GetHtml() override { return "<html></html>"; }
    int32_t GetList() override { return 0; }
    const char* GetMessageID() override { return "<koi8.html@example.ru>"; }
    const char* GetReferences() override { return ""; }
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
    std::unique_ptr<groupdb::TransportSession> Make(int32_t) override {
        ++made;
        return std::make_unique<OneArticleSession>(source, text, &savedBody);
    }
    std::string source;
    std::string text;
    int32_t savedBody = -1;
    int made = 0;
};

class ViewerTest : public groupdb::testing::GroupTest {
  protected:
    void SetUp() override {
        GroupTest::SetUp();
        ASSERT_TRUE(db_.Create(1, u"fido7.ru.test", u"news.example.ru", 30, 0));
        viewer_ = std::make_unique<ArticleViewer>(&host_);
        viewer_->resize(240, 240);
        viewer_->show();
    }
    void TearDown() override { viewer_.reset(); }

    // Stores an article of the test data as a synchronization does: fields and plain text from
    // the MIME parse, the raw source when `withSource`. `html` marks the record as having an
    // HTML form also where the parse keeps none (an HTML part that is not the article's last).
    int32_t AddFixture(const std::string& name, bool withSource, bool html = false) {
        const std::string source = Fixture(name);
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
        ASSERT_TRUE(db_.SetCodePage(c.codePage));
        const int32_t n = AddFixture(c.file, false);
        Show(n);
        EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
        EXPECT_EQ(viewer_->author(), c.author);
        EXPECT_EQ(viewer_->subject(), c.subject);
        const QStringList shown = viewer_->bodyText().split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& word : c.words)
            EXPECT_TRUE(shown.contains(word)) << word.toStdString();
        EXPECT_FALSE(viewer_->bodyText().contains(QLatin1Char('?')));
        EXPECT_EQ(host_.marked.back(), n);
        EXPECT_TRUE(db_.IsRead());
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
        EXPECT_NE(refused.typeId(), QMetaType::QImage) << name.toStdString();
        EXPECT_TRUE(refused.toByteArray().isEmpty()) << name.toStdString();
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
    EXPECT_TRUE(proposed.isEmpty());

    QFile(target).open(QIODevice::WriteOnly);  // replaced by the copy
    viewer_->FollowLink(QUrl(QStringLiteral("#save_as_notes.txt")));
    EXPECT_EQ(proposed, QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(platform::testing::ReadHostFile(target.toStdString()),
              "Meeting notes\nRoom 4, 10:00\n");
}

TEST_F(ViewerTest, ExternalAddressesOpenOnlyAfterYes) {
    Show(AddFixture("attachment.eml", true));
    host_.questions_.Answer(false);
    viewer_->FollowLink(QUrl(QStringLiteral("https://example.org/a b")));
    ASSERT_EQ(host_.questions_.asked.size(), 1);
    EXPECT_EQ(host_.questions_.asked[0],
              QStringLiteral("Open: Open this address outside the reader?\n"
                             "https://example.org/a%20b"));
    viewer_->FollowLink(QUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_EQ(host_.questions_.asked.size(), 1);  // refused without a question
}

TEST_F(ViewerTest, SaveToFileWritesUtf8) {
    settings::SettingsStore().Write(settings::kReformatDisable, 1);
    ASSERT_TRUE(db_.SetCodePage(20866));
    const int32_t n = AddFixture("koi8r_text.eml", true);
    Show(n);
    EXPECT_EQ(viewer_->SaveFileName(), QStringLiteral("Привет_из_Москвы.txt"));
    const QString expected =
        QStringLiteral("From: Иван Петров\r\nSubject: Привет из Москвы\r\nDate: ") +
        viewer_->date() +
        QStringLiteral(
            "\r\n\r\nПривет всем!\r\nСегодня в Москве солнечно и "
            "морозно.\r\n\r\n");
    EXPECT_EQ(viewer_->SaveFileText().toStdString(), expected.toUtf8().toStdString());

    ASSERT_TRUE(viewer_->ShowSource());
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kSource);
    const QByteArray source = viewer_->SaveFileText();
    EXPECT_TRUE(source.startsWith("From: =?KOI8-R?B?"));
    EXPECT_TRUE(QString::fromUtf8(source).contains(QStringLiteral("Сегодня в Москве")));
}

TEST_F(ViewerTest, DownloadQuestionForAPageWithoutSource) {
    settings::SettingsStore store;
    store.Write(settings::kSaveBodyToDatabase, 0);
    ASSERT_TRUE(db_.SetCodePage(20866));
    const int32_t n = AddFixture("koi8r_html.eml", false);
    Show(n);
    ASSERT_EQ(viewer_->mode(), ArticleViewer::Mode::kText);
    EXPECT_EQ(viewer_->iconState(ArticleViewer::kIconHtml), ArticleViewer::kNotStored);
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
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.savedBody, 1);
    EXPECT_EQ(store.Read(settings::kSaveBodyToDatabase), 0);
    EXPECT_EQ(viewer_->mode(), ArticleViewer::Mode::kHtml);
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
    groupdb::ArticleRecord shortOne =
        MakeRecord("<s@x>", "", Utc(2024, 1, 1), "Ann", std::string(19, 's'));
    Show(Add(db_, shortOne));
    viewer_->ToggleSubjectScroll();
    viewer_->SubjectTick();
    EXPECT_FALSE(viewer_->subjectScrolling());
    EXPECT_EQ(viewer_->subjectShown(), QString(19, QLatin1Char('s')));

    std::string subject;
    for (int i = 0; i < 40; ++i)
        subject.push_back(static_cast<char>('A' + i % 26));
    Show(Add(db_, MakeRecord("<l@x>", "", Utc(2024, 1, 2), "Ann", subject)));
    viewer_->ToggleSubjectScroll();
    QList<int> lengths;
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
    viewer_->ToggleSubjectScroll();
    EXPECT_EQ(viewer_->subjectShown(), QString::fromStdString(subject));
}

}  // namespace
}  // namespace ui
