// How the group database reaches a transport plug-in without depending on the reader: one
// transport instance per piece of work, made by a factory for a code page and destroyed when the
// work is done (the reader's adapter over its plug-in loader is
// reader/transport/transport_session_adapter.h). Also the hooks ArticleText hands its text to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message/dates.h"
#include "shared/message/text_reformatter.h"

namespace message {
class TextMeasurer;
}

namespace groupdb {

// One live transport object. Pointers it answers are owned by it and valid until the next call
// that refills them (the next LoadArticle), or its destruction; callers copy what they keep.
// A null 8-bit answer means "none".
class TransportSession {
  public:
    virtual ~TransportSession() = default;  // drops the transport object

    virtual bool Connect(const std::u16string& serverKey) = 0;
    virtual bool Select(const std::u16string& groupName) = 0;
    // The plain-text body of one article, which then becomes the current one; null or empty on
    // failure. `sizeLimit` -1 means no limit.
    virtual const char* LoadArticle(const std::string& messageId, int32_t sizeLimit) = 0;
    // Non-zero when the last LoadArticle did not get the article whole: the server no longer
    // has it (the NNTP transport then answers the placeholder "[No article found]").
    virtual int32_t Incomplete() = 0;

    // Getters of the current article.
    virtual const char* GetBuffer() = 0;
    virtual const char* GetFrom() = 0;
    virtual const char* GetSubject() = 0;
    virtual const char* GetHtml() = 0;
    virtual int32_t GetList() = 0;
    virtual const char* GetMessageID() = 0;
    virtual const char* GetReferences() = 0;
    virtual int32_t GetCodepage() = 0;
    virtual message::DateTime GetTime() = 0;
    // Text of the last failure; empty when none.
    virtual std::u16string GetError() = 0;
};

// Makes transport instances of the transport that owns the group (the selected one).
class TransportFactory {
  public:
    virtual ~TransportFactory() = default;
    // A new instance created with the code page; null when the transport cannot be loaded.
    virtual std::unique_ptr<TransportSession> Make(int32_t codePage) = 0;
};

// The display reformatter of the message model as ArticleText uses it: the reader wraps its
// text control's reformatter, tools a character-width one. Answers the processed 8-bit text.
// `quoteMark` is null when no quoting is asked; `format` says how the text's lines are written.
class DisplayReformatter {
  public:
    virtual ~DisplayReformatter() = default;
    virtual std::string Reformat(std::string_view text, uint32_t codePage,
                                 const std::string* quoteMark, message::TextFormat format) = 0;
};

// The attachment writer: takes an article's raw source and writes its attachments and pages
// into the output folder (the MIME walk of the message model in full mode).
class AttachmentWriter {
  public:
    virtual ~AttachmentWriter() = default;
    virtual void Write(std::string_view source, uint32_t codePage, bool showOnlineImages) = 0;
};

// The message model's reformatter as the display reformatter: wraps to a text control (the
// measurer, borrowed) or, without one, to `width` characters.
class TextReformatterAdapter : public DisplayReformatter {
  public:
    TextReformatterAdapter(const message::TextMeasurer* control, int width)
        : control_(control), width_(width) {}
    std::string Reformat(std::string_view text, uint32_t codePage, const std::string* quoteMark,
                         message::TextFormat format) override;

  private:
    const message::TextMeasurer* control_;
    int width_;
};

// The message model's MIME walk in full mode: writes the attachments, attach.htm and index.htm
// into the output folder (a host folder; empty means the device's "\\Temp\\ZarventoPelorin").
// ArticleText uses one of these when no other writer is set.
class MimeAttachmentWriter : public AttachmentWriter {
  public:
    explicit MimeAttachmentWriter(std::string hostFolder = std::string())
        : hostFolder_(std::move(hostFolder)) {}
    void Write(std::string_view source, uint32_t codePage, bool showOnlineImages) override;
    // Where the other parts of a yEnc file posted in several articles are looked for.
    void SetYencPartFinder(std::function<void(std::string_view, std::vector<std::string>*)> f) {
        yencPartFinder_ = std::move(f);
    }

  private:
    std::string hostFolder_;
    std::function<void(std::string_view, std::vector<std::string>*)> yencPartFinder_;
};

}  // namespace groupdb
