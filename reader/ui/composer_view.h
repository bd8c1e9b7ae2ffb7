// The composer: a title line, the sender (group articles) or recipient (e-mail) line, the
// subject and the text. A new one is made each time a composer screen is entered. Post and Save
// to Drafts file a group article into the outbox store and hand an e-mail reply to the mail
// store; when that fails the composer says why and keeps everything the user wrote.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "reader/compose/composition.h"
#include "reader/compose/filing.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace groupdb {
class GroupDatabase;
}
namespace message {
class TextMeasurer;
}

namespace ui {

class EditMeasurer;
class Questions;

class ComposerHost {
  public:
    virtual ~ComposerHost() = default;
    virtual Questions& questions() = 0;
    virtual int scale() const = 0;
    // The signature of the transport that will post the article.
    virtual int16_t PostingSignature() const = 0;
    // Lets the user enter the name and e-mail address; true when something was stored.
    virtual bool EditIdentity() = 0;
    // Tap-and-hold on the form outside the fields: the screen pop-up.
    virtual void ComposerPopupRequested(const QPoint& globalPos) = 0;
};

// What the composition step hands over.
struct ComposerSetup {
    uint32_t codePage = 0;  // the group's; 0: DefaultEncoding, else 20866
    int32_t transferEncoding = 0;
    std::u16string keywords;
    QString title;
    QString subject;
    QString recipient;  // the e-mail address, or the answered article's sender
    bool groupArticle = true;
};

class ComposerView : public QWidget {
    Q_OBJECT
  public:
    ComposerView(ComposerHost* host, QWidget* parent);
    ~ComposerView() override;

    // Fills the composer for `kind` over the current article of `db` (for a new article only
    // the group is used): first asks for the user's name and address when they are not known
    // (the greeting and the farewell use them), then composes (reader/compose) and fills.
    void Compose(compose::Kind kind, groupdb::GroupDatabase* db);
    // Fills the composer with the outgoing item `item` to edit it; false, after telling the
    // user why, when the item cannot be read.
    bool EditOutgoing(int32_t item);

    // When the user's name or address is not known, asks to give them now (before the text
    // is composed: the greeting and the farewell use them).
    void AskForIdentity();
    // Fills the fields and puts the focus into the text (or the subject when the text is
    // empty).
    void Setup(const ComposerSetup& setup);
    // `cursor`: where the caret goes, an offset into `text` (CR LF counted as two, as
    // compose::Composition gives it); -1 for the start.
    void SetText(const QString& text, int cursor = -1);
    // For group articles: where it goes and what it answers.
    void SetGroup(const std::u16string& serverKey, const std::u16string& groupName,
                  const std::string& replyMessageId);
    // Editing an outgoing item: the item as it was read.
    void SetOutgoingItem(const compose::GroupArticle& item);
    // For e-mail replies: the identifier of the answered article (In-Reply-To).
    void SetAnsweredId(const std::string& messageId) { answeredId_ = messageId; }

    // The text field as the reformatter measures it (quoting into the reply).
    const message::TextMeasurer& TextControl() const;
    // Lays out the fields now, so the text field has its width before it is filled.
    void LayOut();

    // Whether subject or text differ from what the composition step put there.
    bool Changed() const;
    // Post: into the Outbox (group article) or to the mail store. Save to Drafts: into Drafts,
    // or the mail store's drafts folder, unsent. False when nothing was filed (the user was
    // told why, or declined a warning): the composer stays as it is.
    bool Post();
    bool SaveToDrafts();

    bool groupArticle() const { return groupArticle_; }
    uint32_t codePage() const { return article_.codePage; }
    QLineEdit* titleField() const { return title_; }
    QLabel* addressLabel() const { return addressLabel_; }
    QLineEdit* addressLine() const { return addressLine_; }
    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* textField() const { return text_; }

    // Shows the sender line of a group article from the settings again (the recipient of an
    // e-mail stays).
    void UpdateAddress();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool File(bool drafts);
    bool FileEmail(bool drafts);
    std::u16string Body() const;

    ComposerHost* host_;
    QLineEdit* title_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* addressLine_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::unique_ptr<EditMeasurer> measurer_;

    compose::GroupArticle article_;
    bool groupArticle_ = true;
    QString recipient_;
    std::string answeredId_;
    QString initialSubject_;
    QString initialText_;
};

}  // namespace ui
