// Article texts: stored texts and sources, fetching on demand through a transport, quote marks.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "shared/groupdb/group_database.h"

#include "shared/groupdb/record_cache.h"
#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/message/line_breaks.h"
#include "shared/message/mime_article.h"
#include "shared/message/text_reformatter.h"
#include "shared/settings/settings_store.h"
#include "shared/store/blob_file.h"

namespace groupdb {
namespace {

using store::StoreStatus;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Letters of the scripts articles are written in; other characters (digits, punctuation,
// symbols) never make an initial.
bool IsLetter(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    if (c < 0xC0)
        return false;
    if (c == 0xD7 || c == 0xF7)
        return false;
    if (c <= 0x24F)  // Latin-1 letters, Latin Extended-A and -B
        return true;
    if (c >= 0x370 && c <= 0x52F)  // Greek, Cyrillic
        return c != 0x37E && c != 0x387;
    if (c >= 0x2000 && c <= 0x2BFF)  // punctuation, symbols, arrows
        return false;
    if (c >= 0x3000 && c <= 0x303F)  // CJK punctuation
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)  // surrogates
        return false;
    return c >= 0x530 && c != 0xFEFF && (c < 0xFF00 || c > 0xFF20);
}

}  // namespace

std::string TextReformatterAdapter::Reformat(std::string_view text, uint32_t codePage,
                                             const std::string* quoteMark,
                                             message::TextFormat format) {
    message::ReformatOptions options;
    options.input = format;
    const message::TextReformatter reformatter(control_, codePage, text, width_,
                                               quoteMark != nullptr ? *quoteMark : "", options);
    return std::string(reformatter.Result());
}

void MimeAttachmentWriter::Write(std::string_view source, uint32_t, bool showOnlineImages) {
    message::MimeArticle article;
    article.SetShowOnlineImages(showOnlineImages);
    if (!hostFolder_.empty())
        article.SetOutputFolder(hostFolder_);
    article.SetYencPartFinder(yencPartFinder_);
    article.ProcessArticle(source, false);
}

std::u16string GroupDatabase::QuotePrefixOf(std::u16string_view author, bool noInitials) {
    if (noInitials)
        return u">";
    std::u16string initials;
    size_t i = 0;
    while (i < author.size() && (IsBlank(author[i]) || author[i] == u'"'))
        ++i;
    if (i < author.size() && IsLetter(author[i])) {
        initials.push_back(author[i]);
        while (i < author.size() && !IsBlank(author[i]))
            ++i;
        while (i < author.size() && IsBlank(author[i]))
            ++i;
        if (i < author.size() && IsLetter(author[i]))
            initials.push_back(author[i]);
    }
    return initials + u">";
}

std::u16string GroupDatabase::QuotePrefix(std::u16string_view author) const {
    settings::SettingsStore store;
    return QuotePrefixOf(author, store.ReadInt(settings::kNoInitialsInQuote.name) != 0);
}

bool GroupDatabase::ReadBlob(int32_t offset, std::string* data) {
    data->clear();
    if (!bdy_)
        return false;
    int32_t size = 0;
    if (bdy_->Size(offset, &size) != StoreStatus::kOk || size < 1)
        return false;
    if (bdy_->Read(offset, data) != StoreStatus::kOk) {
        data->clear();
        return false;
    }
    // Texts are stored with their NUL; the text ends at the first one.
    const size_t nul = data->find('\0');
    if (nul != std::string::npos)
        data->resize(nul);
    return true;
}

std::string GroupDatabase::ProcessText(const std::string& stored) {
    if (reformatter_ == nullptr)
        return stored;
    std::string mark;
    const uint32_t codePage = TextCodePage(current_);
    if (quoting_)
        mark = message::FromWide(QuotePrefix(Author()), codePage);
    const message::TextFormat format =
        !current_.HasFlag(kArticleFlowed)       ? message::TextFormat::kFixed
        : current_.HasFlag(kArticleFlowedDelSp) ? message::TextFormat::kFlowedDelSp
                                                : message::TextFormat::kFlowed;
    return reformatter_->Reformat(stored, codePage, quoting_ ? &mark : nullptr, format);
}

// Fetches one article through a new transport session into `record` (the fields a
// synchronization fills; the text, and the source when asked, appended to .bdy) and `text`.
// Nothing is touched unless a complete article arrived.
ArticleTextResult GroupDatabase::FetchArticle(const std::string& messageId, bool reload,
                                              ArticleRecord* record, std::string* text) {
    text->clear();
    std::unique_ptr<TransportSession> session =
        transportFactory_ ? transportFactory_->Make(static_cast<int32_t>(CodePage())) : nullptr;
    if (!session)
        return ArticleTextResult::kFailed;
    if (!session->Connect(header_.serverKey()) || !session->Select(header_.groupName())) {
        lastError_ = session->GetError();
        return ArticleTextResult::kFailed;
    }
    const int32_t limit = reload ? -1 : articleSizeLimit_;
    const char* answer = session->LoadArticle(messageId, limit);
    const bool gone = session->Incomplete() != 0;
    if (gone || answer == nullptr || answer[0] == '\0') {
        // No article: a transport error (a dropped connection), or, without one, a server that
        // no longer has it. Incomplete answers a placeholder ("[No article found]"), no text.
        const std::u16string error = gone ? std::u16string() : session->GetError();
        if (!error.empty()) {
            lastError_ = error;
            return ArticleTextResult::kFailed;
        }
        lastError_ = kArticleExpiredError;
        return ArticleTextResult::kExpired;
    }
    *text = answer;
    // Refill the record as synchronization fills one. Its identifier and parent reference stay:
    // they are the keys under which the indexes hold this record.
    record->SetCodePage(static_cast<uint32_t>(session->GetCodepage()));
    const message::DateTime time =
        message::StoredArticleDate(session->GetTime(), message::NowUtc());
    record->SetTime(time);
    record->SetDateText(message::FormatDate(time, false));
    if (header_.HasFlag(kGroupNew)) {
        header_.SetCodePage(static_cast<uint32_t>(session->GetCodepage()));
        header_.SetGroupFlags(static_cast<uint16_t>(header_.groupFlags() & ~kGroupNew));
        WriteHeader();
    }
    FillArrivingTexts(session->GetFrom(), session->GetSubject(), record, text);
    int32_t offset = 0;
    if (reload || header_.HasFlag(kGroupKeepSources)) {
        const char* source = session->GetBuffer();
        const std::string bytes = source != nullptr ? source : "";
        if (bdy_->Append(bytes.c_str(), static_cast<int32_t>(bytes.size() + 1), &offset) ==
            StoreStatus::kOk) {
            record->SetSourceOffset(offset);
            record->SetFlag(kArticleHasSource, true);
        }
    }
    SetTextFormatFlags(session->GetBuffer(), record);
    record->SetFlag(kArticleHasHtml, session->GetHtml() != nullptr);
    record->SetFlag(kArticleHasAttachments, session->GetList() != 0);
    if (bdy_->Append(text->c_str(), static_cast<int32_t>(text->size() + 1), &offset) ==
        StoreStatus::kOk) {
        record->SetTextOffset(offset);
        record->SetFlag(kArticleHasText, true);
    }
    lastError_ = session->GetError();
    return ArticleTextResult::kFetched;
}

void GroupDatabase::KeepCurrentRecord(int32_t n) {
    StoreStatus status = StoreStatus::kWriteFailed;
    if (WriteRecord(n, current_))
        status = ttl_->Commit();
    if (status != StoreStatus::kOk)
        lastError_ =
            kRecordNotWrittenError + (u": " + platform::Utf8ToUtf16(store::StatusText(status)));
}

std::u16string GroupDatabase::ArticleText(std::string_view messageId,
                                          const ArticleTextOptions& options,
                                          ArticleTextResult* result) {
    ArticleTextResult unused;
    ArticleTextResult& outcome = result != nullptr ? *result : unused;
    outcome = ArticleTextResult::kNoArticle;
    lastError_.clear();
    if (!ttl_ || !ytl_ || !bdy_)
        return std::u16string();
    const std::string id = messageId.empty() ? current_.messageId() : std::string(messageId);
    if (!SelectById(id))
        return std::u16string();
    const int32_t n = currentNumber_;

    std::string text;
    if (options.reload || !current_.HasFlag(kArticleHasText)) {
        // Fetched into a copy: the record changes only once a complete article has arrived.
        ArticleRecord fetched = current_;
        if (options.reload) {
            // The record forgets its texts and read mark; the old blobs stay in .bdy until the
            // next pack.
            fetched.SetReadMark(0);
            fetched.SetFlags(0);
            fetched.SetTextOffset(0);
            fetched.SetSourceOffset(0);
        }
        outcome = FetchArticle(id, options.reload, &fetched, &text);
        if (outcome == ArticleTextResult::kFetched) {
            current_ = fetched;
            // The fetched texts are in .bdy now: the record references them, read mark or not,
            // so that the next call reads them instead of fetching (and appending) them again.
            // A reload thereby never ends up with neither the old text nor the new one. With
            // the read mark the record is written below.
            if (!options.markRead)
                KeepCurrentRecord(n);
        } else if (current_.HasFlag(kArticleHasText)) {
            ReadBlob(current_.textOffset(), &text);  // a failed reload answers the stored text
        }
    } else {
        outcome = ReadBlob(current_.textOffset(), &text) ? ArticleTextResult::kStored
                                                         : ArticleTextResult::kFailed;
    }

    std::u16string wide;
    if (!text.empty())
        wide = ToWideText(ProcessText(text));
    const bool obtained =
        outcome == ArticleTextResult::kStored || outcome == ArticleTextResult::kFetched;
    // The pages and attachments come from the source, also for an article without plain text
    // (only HTML, or only attachments and pictures).
    if (options.withAttachments && obtained && current_.HasFlag(kArticleHasSource)) {
        std::string source;
        if (ReadBlob(current_.sourceOffset(), &source) && !source.empty()) {
            MimeAttachmentWriter builtIn;
            // The other parts of a multipart yEnc file: the stored sources of the group's
            // articles whose subject names the file.
            builtIn.SetYencPartFinder(
                [this, n](std::string_view name, std::vector<std::string>* sources) {
                    const int32_t count = RecordCount();
                    ArticleRecord other;
                    std::string otherSource;
                    for (int32_t i = 0; i < count; ++i) {
                        if (i == n || !ReadRecord(i, &other) || other.HasFlag(kArticleDeleted) ||
                            !other.HasFlag(kArticleHasSource) ||
                            other.subject().find(name) == std::string::npos)
                            continue;
                        if (ReadBlob(other.sourceOffset(), &otherSource) && !otherSource.empty())
                            sources->push_back(std::move(otherSource));
                    }
                });
            AttachmentWriter* writer = attachmentWriter_ != nullptr ? attachmentWriter_ : &builtIn;
            writer->Write(source, CodePage(), header_.HasFlag(kGroupOnlineImages));
        }
    }

    if (options.markRead && obtained) {
        current_.SetReadMark(1);
        current_.SetFlag(kArticleRead, true);
        KeepCurrentRecord(n);
    }
    return message::LfToCrLf(wide);
}

bool GroupDatabase::StoredText(std::string* bytes) {
    bytes->clear();
    return current_.HasFlag(kArticleHasText) && ReadBlob(current_.textOffset(), bytes);
}

std::u16string GroupDatabase::ArticleSource() {
    if (!current_.HasFlag(kArticleHasSource))
        return std::u16string();
    std::string source;
    if (!ReadBlob(current_.sourceOffset(), &source))
        return std::u16string();
    return message::LfToCrLf(ToWideText(source));
}

}  // namespace groupdb
