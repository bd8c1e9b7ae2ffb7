#include "shared/message/mime_article.h"

#include <string.h>  // memmem

#include <algorithm>
#include <functional>
#include <optional>

#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/message/html_text.h"
#include "shared/message/line_splitter.h"
#include "shared/message/mime_codecs.h"
#include "shared/message/output_folder.h"

namespace message {
namespace {

constexpr size_t npos = std::string_view::npos;

// Header names and the number of characters compared (fewer than the whole name for
// Content-Disposition and Content-Transfer-Encoding).
constexpr std::string_view kFrom = "from:";
constexpr std::string_view kDate = "date:";
constexpr std::string_view kSubject = "subject:";
constexpr std::string_view kTearline = "x-ftn-tearline:";
constexpr std::string_view kOrigin = "x-ftn-origin:";
constexpr std::string_view kReferences = "references:";
constexpr std::string_view kMessageId = "message-id:";
constexpr std::string_view kContentId = "content-id:";
constexpr std::string_view kContentLocation = "content-location:";
constexpr std::string_view kContentType = "content-type:";
constexpr std::string_view kContentDisposition = std::string_view("content-disposition:", 13);
constexpr std::string_view kTo = "to:";
constexpr std::string_view kTransferEncoding = std::string_view("content-transfer-encoding:", 16);

constexpr std::string_view kCharsetParam = "charset=";
constexpr std::string_view kBoundaryParam = "boundary=";
constexpr std::string_view kNameParam = "name=";
constexpr std::string_view kFilenameParam = "filename=";

constexpr std::string_view kBase64 = "base64";
constexpr std::string_view kQuotedPrintable = "quoted-printable";
// Each one found replaces the previous, so the last of this list that occurs wins.
constexpr std::string_view kTransferEncodings[] = {"8bit", "7bit", kBase64, kQuotedPrintable};

constexpr std::string_view kBeginPrefix = "begin ";
constexpr std::string_view kEndLine = "end";
constexpr long kMinUuencodeMode = 600;  // "begin 644 ..." qualifies, "begin 444 ..." does not

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Linear-time substring search (two-way), also for long needles such as hostile boundaries.
size_t Find(std::string_view haystack, std::string_view needle, size_t from = 0) {
    if (from > haystack.size()) {
        return npos;
    }
    if (needle.empty()) {
        return from;
    }
    const void* hit =
        memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit == nullptr ? npos
                          : static_cast<size_t>(static_cast<const char*>(hit) - haystack.data());
}

bool Contains(std::string_view haystack, std::string_view needle) {
    return Find(haystack, needle) != npos;
}

// The value after the compared characters of a header line, spaces trimmed.
std::string_view ValueAfter(std::string_view line, size_t compared) {
    return TrimSpaces(line.substr(compared < line.size() ? compared : line.size()));
}

// A value that starts with a double quote loses its first and last character.
std::string_view DropQuotes(std::string_view value) {
    if (value.empty() || value.front() != '"') {
        return value;
    }
    return value.size() < 2 ? std::string_view() : value.substr(1, value.size() - 2);
}

// The text of a parameter: after `param` to the end of the line, trimmed, quotes dropped.
std::string_view ParamToEnd(std::string_view line, size_t paramEnd) {
    return DropQuotes(ValueAfter(line, paramEnd));
}

// Next occurrence of a short needle at or after `from`, remembering the last answer: the
// encoded-word scanner asks at increasing positions, so each byte is searched at most once even
// when a closing "?=" is missing (no quadratic rescans of long header lines).
class ForwardFinder {
  public:
    ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    size_t Find(size_t from) {
        if (searched_ && from >= lastFrom_ && (lastFound_ == npos || from <= lastFound_)) {
            return lastFound_;
        }
        searched_ = true;
        lastFrom_ = from;
        lastFound_ = message::Find(text_, needle_, from);
        return lastFound_;
    }

  private:
    std::string_view text_;
    std::string_view needle_;
    bool searched_ = false;
    size_t lastFrom_ = 0;
    size_t lastFound_ = npos;
};

// The line break at `pos` (CR, LF, CR LF or LF CR): its length, 0 when there is none.
size_t BreakLength(std::string_view text, size_t pos) {
    if (pos >= text.size() || (text[pos] != '\r' && text[pos] != '\n')) {
        return 0;
    }
    const char pair = text[pos] == '\r' ? '\n' : '\r';
    return pos + 1 < text.size() && text[pos + 1] == pair ? 2 : 1;
}

bool HasControlOrSpace(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ') {
            return true;
        }
    }
    return false;
}

// A begin line of a uuencoded file: "begin", a mode of at least 600, a non-empty file name.
bool IsBeginLine(std::string_view line, std::string* fileName) {
    if (!StartsWith(line, kBeginPrefix)) {
        return false;
    }
    size_t pos = kBeginPrefix.size();
    long mode = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        if (mode < kMinUuencodeMode) {
            mode = mode * 10 + (line[pos] - '0');
        }
        ++pos;
    }
    if (mode < kMinUuencodeMode) {
        return false;
    }
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
    }
    if (pos >= line.size()) {
        return false;
    }
    fileName->assign(line.substr(pos));
    return true;
}

// The value of a parameter of a lower-cased Content-Type line ("format=flowed"), without
// quotes; empty when the line has none.
std::string_view ParamValue(std::string_view lower, std::string_view name) {
    size_t at = Find(lower, name);
    while (at != npos && at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' &&
           lower[at - 1] != '\t') {
        at = Find(lower, name, at + 1);  // "x-format=" is another parameter
    }
    if (at == npos) {
        return {};
    }
    std::string_view value = lower.substr(at + name.size());
    if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        return value.substr(0, value.find('"'));
    }
    return value.substr(0, value.find_first_of("; \t"));
}

TextFormat FormatOfContentType(std::string_view lower) {
    if (ParamValue(lower, "format=") != "flowed") {
        return TextFormat::kFixed;
    }
    return ParamValue(lower, "delsp=") == "yes" ? TextFormat::kFlowedDelSp : TextFormat::kFlowed;
}

// The HTML page as written into the output folder: one whose part names a charset that the
// page itself does not declare gets a declaration in front, so the viewer reads it in its own
// charset rather than the group's (a UTF-8 page in a KOI8-R group).
std::string PageWithCharset(const std::string& html, uint32_t codePage) {
    const char* charset = codePage != 0 ? CharsetOfCodePage(codePage) : nullptr;
    if (charset == nullptr || html.empty() ||
        LowerAscii(std::string_view(html).substr(0, 4096)).find("charset") != npos) {
        return html;
    }
    return std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
           charset + "\">\n" + html;
}

}  // namespace

void MimeArticle::Reset() {
    source_.clear();
    text_.clear();
    html_.clear();
    attachmentCount_ = 0;
    dateText_.clear();
    date_ = DateTime{};
    from_.clear();
    fromName_.clear();
    fromAddress_.clear();
    to_.clear();
    toName_.clear();
    toAddress_.clear();
    subject_.clear();
    messageId_.clear();
    contentId_.clear();
    lastReference_.clear();
    contentType_.clear();
    boundary_.clear();
    fileName_.clear();
    transferEncoding_.clear();
    contentLocation_.clear();
    ftnTearline_.clear();
    ftnOrigin_.clear();
    codePage_ = 0;
    isMultipart_ = isHtml_ = isPlain_ = isAttachment_ = false;
    referenceTable_.clear();
    droppedReferences_ = 0;
    yencBlocks_.clear();
    yencFiles_.clear();
    wordPieces_.clear();
    for (std::vector<HeaderPiece>& pieces : fieldPieces_) {
        pieces.clear();
    }
    partCodePage_ = textCodePage_ = htmlCodePage_ = 0;
    partFormat_ = textFormat_ = TextFormat::kFixed;
    wordsScratch_.clear();
    base64Scratch_.clear();
    quotedScratch_.clear();
    encodedBase64Scratch_.clear();
    encodedQScratch_.clear();
}

// ---- Header fields ----------------------------------------------------------------------------

void MimeArticle::SplitAddress(std::string_view value, std::string* whole, std::string* name,
                               std::string* address) {
    whole->assign(value);
    const size_t open = value.find('<');
    const size_t close = open == npos ? npos : value.find('>', open + 1);
    if (close == npos) {
        name->assign(value);
        address->assign(value);
        return;
    }
    name->assign(DropQuotes(TrimSpaces(value.substr(0, open))));
    const std::string_view bracketed = TrimSpaces(value.substr(open, close - open + 1));
    address->assign(bracketed.substr(1, bracketed.size() - 2));
}

void MimeArticle::ParseHeaderLine(std::string_view line) {
    const std::string lower = LowerAscii(line);
    // Lower-casing keeps every byte's position, so offsets found in `lower` apply to `line`.
    if (StartsWith(lower, kFrom)) {
        AssignDecodedField(kFieldFrom, DecodeEncodedWords(line));
    } else if (StartsWith(lower, kDate)) {
        dateText_.assign(ValueAfter(line, kDate.size()));
        date_ = DateTime{};
        date_ = ParseDate(ValueAfter(lower, kDate.size()));
    } else if (StartsWith(lower, kSubject)) {
        AssignDecodedField(kFieldSubject, DecodeEncodedWords(line));
    } else if (StartsWith(lower, kTearline)) {
        AssignDecodedField(kFieldTearline, DecodeEncodedWords(line));
    } else if (StartsWith(lower, kOrigin)) {
        AssignDecodedField(kFieldOrigin, DecodeEncodedWords(line));
    } else if (StartsWith(lower, kReferences)) {
        const std::string_view value = ValueAfter(line, kReferences.size());
        const size_t last = value.rfind('<');
        lastReference_.assign(last == npos ? value : value.substr(last));
    } else if (StartsWith(lower, kMessageId)) {
        messageId_.assign(ValueAfter(line, kMessageId.size()));
    } else if (StartsWith(lower, kContentId)) {
        contentId_.assign(DropQuotes(ValueAfter(line, kContentId.size())));
    } else if (StartsWith(lower, kContentLocation)) {
        contentLocation_.assign(DropQuotes(ValueAfter(line, kContentLocation.size())));
        // The file name is what follows the last "&", "/", "?" or "\" (the first character is
        // not examined); without one there is none.
        fileName_.clear();
        for (size_t i = contentLocation_.size(); i > 1; --i) {
            const char c = contentLocation_[i - 1];
            if (c == '&' || c == '/' || c == '?' || c == '\\') {
                fileName_.assign(contentLocation_, i, npos);
                break;
            }
        }
    } else if (StartsWith(lower, kContentType)) {
        contentType_.assign(ValueAfter(line, kContentType.size()));
        isAttachment_ = isMultipart_ = isHtml_ = false;
        const size_t charset = Find(lower, kCharsetParam);
        if (charset != npos) {
            // Up to the next space: a ";" glued to the name stays and the name is not found.
            const size_t start = charset + kCharsetParam.size();
            const size_t end = lower.find(' ', start);
            const std::string_view name =
                std::string_view(lower).substr(start, end == npos ? npos : end - start);
            const std::string_view named = DropQuotes(TrimSpaces(name));
            codePage_ = CodePageOfCharset(named);
            // What the part's text is read in: the name alone, without quotes and without the
            // ";" of a further parameter.
            std::string_view own = std::string_view(lower).substr(start);
            own = TrimSpaces(own);
            if (!own.empty() && (own.front() == '"' || own.front() == '\'')) {
                own.remove_prefix(1);
            }
            own = own.substr(0, own.find_first_of("\"'; \t"));
            partCodePage_ =
                own == named && codePage_ != 0 ? codePage_ : DecodingCodePageOfCharset(own);
        }
        partFormat_ = FormatOfContentType(lower);
        if (Contains(lower, "multipart")) {
            isMultipart_ = true;
            const size_t param = Find(lower, kBoundaryParam);
            if (param != npos) {
                std::string_view value = ValueAfter(line, param + kBoundaryParam.size());
                if (!value.empty() && value.front() == '"') {
                    value.remove_prefix(1);
                    value = value.substr(0, value.find('"'));
                }
                boundary_.assign(value);
            }
        } else if (Contains(lower, "text/html")) {
            isHtml_ = true;
        } else if (Contains(lower, "text/plain")) {
            isPlain_ = true;
        } else if (Contains(lower, "image/") || Contains(lower, "application/octet-stream")) {
            isAttachment_ = true;
        }
        const size_t name = Find(lower, kNameParam);
        if (name != npos) {
            isAttachment_ = true;
            fileName_.assign(ParamToEnd(line, name + kNameParam.size()));
        }
    } else if (StartsWith(lower, kContentDisposition)) {
        const size_t name = Find(lower, kFilenameParam);
        if (name != npos && Contains(lower, "attachment")) {
            isAttachment_ = true;
            fileName_.assign(ParamToEnd(line, name + kFilenameParam.size()));
        }
    } else if (StartsWith(lower, kTo)) {
        AssignDecodedField(kFieldTo, DecodeEncodedWords(line));
    } else if (StartsWith(lower, kTransferEncoding)) {
        for (const std::string_view encoding : kTransferEncodings) {
            if (Contains(lower, encoding)) {
                transferEncoding_.assign(encoding);
            }
        }
    }
}

const std::string& MimeArticle::DecodeEncodedWords(std::string_view text) {
    codePage_ = 0;
    std::string out;  // built aside: `text` may be the previous result
    out.reserve(text.size());
    std::vector<HeaderPiece> pieces;
    const auto raw = [&](std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        out.append(bytes);
        if (!pieces.empty() && !pieces.back().encoded) {
            pieces.back().bytes.append(bytes);
        } else {
            pieces.push_back(HeaderPiece{std::string(bytes), 0, false});
        }
    };
    ForwardFinder question(text, "?");
    ForwardFinder closing(text, "?=");
    size_t pos = 0;
    bool afterWord = false;  // the text since `pos` follows an encoded word
    while (pos < text.size()) {
        const size_t open = Find(text, "=?", pos);
        if (open == npos) {
            break;
        }
        const std::string_view gap = text.substr(pos, open - pos);
        const size_t charsetEnd = question.Find(open + 2);
        const size_t letterEnd = charsetEnd == npos ? npos : question.Find(charsetEnd + 1);
        const size_t close = letterEnd == npos ? npos : closing.Find(letterEnd + 1);
        if (close == npos) {
            raw(gap);
            raw("=?");
            pos = open + 2;
            afterWord = false;
            continue;
        }
        // Between two encoded words, white space only separates them.
        if (!(afterWord && gap.find_first_not_of(" \t") == npos)) {
            raw(gap);
        }
        const std::string charset = LowerAscii(text.substr(open + 2, charsetEnd - open - 2));
        const uint32_t codePage = CodePageOfCharset(charset);
        if (codePage != 0) {
            codePage_ = codePage;
        }
        const std::string_view letter = text.substr(charsetEnd + 1, letterEnd - charsetEnd - 1);
        const std::string_view encoded = text.substr(letterEnd + 1, close - letterEnd - 1);
        std::string decoded;
        if (!letter.empty() && (letter[0] == 'b' || letter[0] == 'B')) {
            decoded = message::DecodeBase64(encoded);
        } else if (!letter.empty() && (letter[0] == 'q' || letter[0] == 'Q')) {
            decoded = message::DecodeQuotedPrintable(encoded, true);
        }
        out.append(decoded);
        // RFC 2231 adds a language to the charset ("utf-8*de"): read the charset alone.
        const std::string_view name = std::string_view(charset).substr(0, charset.find('*'));
        const uint32_t reading = codePage != 0 && name.size() == charset.size()
                                     ? codePage
                                     : DecodingCodePageOfCharset(name);
        pieces.push_back(HeaderPiece{std::move(decoded), reading, true});
        pos = close + 2;
        afterWord = true;
    }
    if (pos < text.size()) {
        raw(text.substr(pos));
    }
    wordsScratch_ = std::move(out);
    wordPieces_ = std::move(pieces);
    return wordsScratch_;
}

void MimeArticle::AssignDecodedField(DecodedField field, std::string_view line) {
    // Called with the decoder's own result: the pieces describe that line.
    fieldPieces_[field] = std::move(wordPieces_);
    wordPieces_.clear();
    switch (field) {
        case kFieldFrom:
            SplitAddress(ValueAfter(line, kFrom.size()), &from_, &fromName_, &fromAddress_);
            break;
        case kFieldSubject:
            subject_.assign(ValueAfter(line, kSubject.size()));
            break;
        case kFieldTo:
            SplitAddress(ValueAfter(line, kTo.size()), &to_, &toName_, &toAddress_);
            break;
        case kFieldTearline:
            ftnTearline_.assign(ValueAfter(line, kTearline.size()));
            break;
        case kFieldOrigin:
            ftnOrigin_.assign(ValueAfter(line, kOrigin.size()));
            break;
    }
}

// An article's texts are kept in one code page. When they all are in one charset, in single-
// byte ones only, or name none, they stay as they came and codePage() stays what the header
// said: the records of such articles are what they always were. When they mix charsets of
// which one is UTF-8 or another multi-byte charset, each text is read in its own charset and
// all become UTF-8. Raw 8-bit header text counts as UTF-8 when it is valid UTF-8, else as the
// article's charset (that of its text part).
void MimeArticle::ReadTextsInTheirCharsets(bool textFromHtml) {
    uint32_t bodyCodePage = textFromHtml ? htmlCodePage_ : textCodePage_;
    // The charset the article's body names (not an encoded word's).
    const uint32_t articleCodePage = textCodePage_ != 0 ? textCodePage_ : htmlCodePage_;
    const auto pieceCodePage = [articleCodePage](const HeaderPiece& piece) {
        if (piece.encoded) {
            return piece.codePage;
        }
        return IsUtf8(piece.bytes) ? kUtf8CodePage : articleCodePage;
    };
    uint32_t single = 0;     // the one charset named so far
    bool several = false;    // more than one named
    bool unnamed = false;    // 8-bit text of no known charset
    bool multiByte = false;  // UTF-8, or a Chinese, Japanese or Korean charset among them
    const auto note = [&](uint32_t codePage) {
        multiByte = multiByte || IsMultiByteCodePage(codePage);
        if (codePage == 0) {
            unnamed = true;
        } else if (single == 0) {
            single = codePage;
        } else if (single != codePage) {
            several = true;
        }
    };
    for (const std::vector<HeaderPiece>& pieces : fieldPieces_) {
        for (const HeaderPiece& piece : pieces) {
            if (HasEightBit(piece.bytes)) {
                note(pieceCodePage(piece));
            }
        }
    }
    const bool eightBitText = HasEightBit(text_);
    if (eightBitText && bodyCodePage == 0 && IsUtf8(text_)) {
        bodyCodePage = kUtf8CodePage;
    }
    if (eightBitText) {
        note(bodyCodePage);
    }
    if (single == 0) {
        return;  // ASCII, or 8-bit text of no named charset: read in the group's code page
    }
    if (!several && single != kUtf8CodePage) {
        // One single-byte (or legacy multi-byte) charset. A header whose last charset was
        // another one names it; one whose last header line named none (0) stays so.
        if (codePage_ != 0) {
            codePage_ = single;
        }
        return;
    }
    if (!several && !unnamed) {
        codePage_ = kUtf8CodePage;  // all of it UTF-8 already
        return;
    }
    if (!multiByte) {
        // Single-byte charsets only (a KOI8-R word over a body called Latin-1): the group's
        // code page reads them as it always did; articles often name their charset wrongly.
        return;
    }
    const uint32_t fallback = fallbackCodePage_ != 0 ? fallbackCodePage_ : kBuiltInCodePage;
    const auto utf8Of = [fallback](std::string_view bytes, uint32_t codePage) {
        return ToUtf8(bytes, codePage != 0 ? codePage : fallback);
    };
    for (int field = 0; field < kDecodedFields; ++field) {
        std::vector<HeaderPiece> pieces = std::move(fieldPieces_[field]);
        if (pieces.empty()) {
            continue;
        }
        std::string line;
        for (const HeaderPiece& piece : pieces) {
            line.append(utf8Of(piece.bytes, pieceCodePage(piece)));
        }
        wordPieces_.assign(1, HeaderPiece{line, kUtf8CodePage, true});
        AssignDecodedField(static_cast<DecodedField>(field), line);
    }
    text_ = utf8Of(text_, bodyCodePage);
    codePage_ = kUtf8CodePage;
}

const std::string& MimeArticle::DecodeBase64(std::string_view text) {
    base64Scratch_ = message::DecodeBase64(text);
    return base64Scratch_;
}

const std::string& MimeArticle::DecodeQuotedPrintable(std::string_view text) {
    quotedScratch_ = message::DecodeQuotedPrintable(text);
    return quotedScratch_;
}

const std::string& MimeArticle::EncodeBase64(std::string_view bytes, bool header) {
    encodedBase64Scratch_ = message::EncodeBase64(bytes, header);
    return encodedBase64Scratch_;
}

const std::string& MimeArticle::EncodeQ(std::string_view bytes) {
    encodedQScratch_ = message::EncodeQ(bytes);
    return encodedQScratch_;
}

// ---- Processing -------------------------------------------------------------------------------

const std::string& MimeArticle::ProcessArticle(std::string_view article, bool parseOnly) {
    // The article may be one of this object's own results (reprocessing source()): keep a copy,
    // since Reset frees them.
    std::string ownCopy;
    for (const std::string* own : {&source_, &text_, &html_}) {
        const std::less<const char*> before;
        if (!article.empty() && !before(article.data(), own->data()) &&
            !before(own->data() + own->size(), article.data())) {
            ownCopy.assign(article);
            article = ownCopy;
            break;
        }
    }
    Reset();
    source_.assign(TrimSpaces(article));
    std::optional<OutputFolder> folder;
    if (!parseOnly) {
        folder.emplace(outputFolder_.empty() ? OutputFolder::Default()
                                             : OutputFolder(outputFolder_));
        folder->Prepare();  // a folder that cannot be prepared just gets no files
        folder_ = &*folder;
    }
    WalkPart(article, 0);
    ResolveYencFiles();
    if (!referenceTable_.empty() && !html_.empty()) {
        std::vector<ReferenceReplacement> pairs;
        pairs.reserve(referenceTable_.size());
        for (const ReferencePair& pair : referenceTable_) {
            pairs.push_back({pair.reference, pair.fileName});
        }
        ReplaceReferences(&html_, pairs);
    }
    // A plain article's page is only wanted in the output folder: no copy of it otherwise.
    if (html_.empty() && (isHtml_ || folder)) {
        html_ = source_;
    }
    if (!showOnlineImages_) {
        BlockOnlineImages(&html_);
    }
    if (folder) {
        const std::string page = PageWithCharset(html_, htmlCodePage_);
        folder->Finish(attachmentCount_, html_.empty() ? nullptr : &page);
        folder_ = nullptr;
    }
    bool textFromHtml = false;
    if (!isHtml_) {
        html_.clear();
    } else if (text_.empty()) {
        text_.assign(TrimSpaces(HtmlToText(html_)));
        textFromHtml = true;
    }
    ReadTextsInTheirCharsets(textFromHtml);
    // The FTN lines go on lines of their own, also when the body does not end in a break.
    if (!ftnTearline_.empty()) {
        if (!text_.empty() && text_.back() != '\n') {
            text_.push_back('\n');
        }
        text_.append("--- ").append(ftnTearline_).append("\n");
        text_ = std::string(TrimSpaces(text_));
    }
    if (!ftnOrigin_.empty()) {
        if (!text_.empty() && text_.back() != '\n') {
            text_.push_back('\n');
        }
        text_.append(" * Origin: ").append(ftnOrigin_).append("\n");
        text_ = std::string(TrimSpaces(text_));
    }
    return text_;
}

void MimeArticle::WalkPart(std::string_view part, int depth) {
    isMultipart_ = isHtml_ = isPlain_ = isAttachment_ = false;
    transferEncoding_.clear();
    // Names and references of an earlier part must not be taken for this part's own.
    fileName_.clear();
    contentId_.clear();
    contentLocation_.clear();
    boundary_.clear();
    partCodePage_ = 0;
    partFormat_ = TextFormat::kFixed;

    LineSplitter::Cursor cursor(part, false);
    std::string line;
    size_t start = 0;
    size_t length = 0;
    size_t bodyStart = npos;
    size_t lastStart = 0;
    while (cursor.Next(&start, &length)) {
        if (length == 0) {
            bodyStart = cursor.Position();
            break;
        }
        lastStart = start;
        NormalizeLineInto(part.substr(start, length), &line);
        ParseHeaderLine(line);
    }
    const bool headerEnded = bodyStart != npos;
    if (!headerEnded) {
        bodyStart = lastStart;  // no empty line: the last header line starts the body
    }

    if (isMultipart_ && !TrimSpaces(boundary_).empty()) {
        if (headerEnded && depth < kMaxPartDepth) {
            WalkMultipart(part, bodyStart, depth);
        }
        return;
    }
    // A multipart without a usable boundary is shown as a single part (an empty boundary
    // would match every line).
    isMultipart_ = false;
    TakeSinglePart(part.substr(bodyStart));
}

void MimeArticle::WalkMultipart(std::string_view part, size_t bodyStart, int depth) {
    const std::string boundary(TrimSpaces(boundary_));
    // Without spaces or control characters in the boundary, a normalised line contains it
    // exactly when the line itself does, so the body can be searched as a whole.
    const bool plainSearch = !HasControlOrSpace(boundary);
    std::string line;
    size_t scan = bodyStart;
    size_t remembered = npos;
    while (scan < part.size()) {
        size_t lineStart = 0;
        size_t lineEnd = 0;
        if (plainSearch) {
            const size_t hit = Find(part, boundary, scan);
            if (hit == npos) {
                break;
            }
            lineStart = hit;
            while (lineStart > scan && part[lineStart - 1] != '\n' && part[lineStart - 1] != '\r') {
                --lineStart;
            }
            lineEnd = hit + boundary.size();
        } else {
            lineStart = scan;
            lineEnd = scan;
        }
        while (lineEnd < part.size() && part[lineEnd] != '\n' && part[lineEnd] != '\r') {
            ++lineEnd;
        }
        scan = lineEnd + BreakLength(part, lineEnd);
        if (!plainSearch) {
            NormalizeLineInto(part.substr(lineStart, lineEnd - lineStart), &line);
            if (!Contains(line, boundary)) {
                continue;
            }
        }
        if (remembered != npos) {
            // The part runs from its boundary line up to this one; its boundary line matches
            // no header name and is ignored.
            WalkPart(TrimSpaces(part.substr(remembered, lineStart - remembered)), depth + 1);
        }
        remembered = lineStart;
        if (lineEnd >= part.size()) {
            break;
        }
    }
}

void MimeArticle::TakeSinglePart(std::string_view body) {
    std::string decoded;
    bool hasContent = false;
    if (transferEncoding_ == kBase64) {
        decoded = message::DecodeBase64(body);
        hasContent = !decoded.empty();
    } else if (transferEncoding_ == kQuotedPrintable) {
        decoded.assign(TrimSpaces(message::DecodeQuotedPrintable(body)));
        hasContent = !decoded.empty();
    } else {
        decoded.assign(TrimSpaces(body));
        hasContent = true;  // counts as content even when empty
    }

    if (isHtml_) {
        html_ = std::move(decoded);
        htmlCodePage_ = partCodePage_;
        return;
    }
    if (!isPlain_ && !isAttachment_ && hasContent) {
        isPlain_ = true;  // parts of unknown type without a file name are shown as text
    }
    if (isPlain_) {
        text_ = std::move(decoded);
        textCodePage_ = partCodePage_;
        textFormat_ = partFormat_;
        ExtractUuencodedFiles();
        ExtractYencBlocks();
        return;
    }
    if (!isAttachment_ || fileName_.empty()) {
        return;  // an attachment without a name is dropped
    }
    const int number = attachmentCount_ + 1;
    const std::string savedName = AttachmentFileName(fileName_, number);
    if (!contentId_.empty()) {
        std::string_view id = TrimSpaces(contentId_);
        if (!id.empty() && id.front() == '<') {
            id.remove_prefix(1);
        }
        if (!id.empty() && id.back() == '>') {
            id.remove_suffix(1);
        }
        AddReference(savedName, "cid:" + std::string(id));
    }
    if (!contentLocation_.empty()) {
        AddReference(savedName, contentLocation_);
    }
    attachmentCount_ = number;
    if (folder_ != nullptr && !decoded.empty()) {
        folder_->SaveAttachment(decoded, fileName_, number);
    }
}

void MimeArticle::AddReference(const std::string& fileName, std::string_view reference) {
    const std::string_view trimmed = TrimSpaces(reference);
    if (trimmed.empty()) {
        return;
    }
    if (referenceTable_.size() >= kMaxReferencePairs) {
        ++droppedReferences_;
        return;
    }
    referenceTable_.push_back(
        ReferencePair{std::string(TrimSpaces(fileName)), std::string(trimmed)});
}

void MimeArticle::ExtractUuencodedFiles() {
    // One pass over the text; the kept pieces are copied once, so many blocks cost no more
    // than one.
    const std::string_view text = text_;
    LineSplitter::Cursor cursor(text, false);
    std::string line;
    std::string name;
    std::string kept;
    size_t copied = 0;  // text before this offset is already in `kept`
    bool inBlock = false;
    size_t dataStart = 0;
    size_t start = 0;
    size_t length = 0;
    while (cursor.Next(&start, &length)) {
        NormalizeLineInto(text.substr(start, length), &line);
        if (IsBeginLine(line, &name)) {
            inBlock = true;  // a later begin line restarts the block
            dataStart = cursor.Position();
            continue;
        }
        if (!inBlock || line != kEndLine) {
            continue;
        }
        inBlock = false;
        const std::string bytes =
            UudecodeBlock(TrimSpaces(text.substr(dataStart, start - dataStart)));
        kept.append(text.substr(copied, dataStart - copied));
        copied = start;
        ++attachmentCount_;
        if (folder_ != nullptr && !bytes.empty()) {
            folder_->SaveAttachment(bytes, name, attachmentCount_);
        }
    }
    if (copied != 0) {
        kept.append(text.substr(copied));
        text_ = std::move(kept);
    }
}

void MimeArticle::ExtractYencBlocks() {
    // A later plain part replaces the text, and its blocks those of the earlier one.
    std::vector<YencSpan> spans;
    yencBlocks_ = FindYencBlocks(text_, &spans);
    if (yencBlocks_.empty()) {
        return;
    }
    // The data lines of blocks that give a file leave the text (the "=ybegin" line is then
    // followed by the "=yend" line); blocks that could not be read stay whole.
    std::string kept;
    kept.reserve(text_.size());
    size_t copied = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const YencSpan& span = spans[i];
        const YencBlock& block = yencBlocks_[i];
        const bool used = block.status == YencStatus::kOk || block.status == YencStatus::kBadCrc ||
                          (!block.multipart() && block.status == YencStatus::kBadSize);
        if (!used) {
            continue;
        }
        kept.append(text_, copied, span.begin - copied);
        // The "=ybegin" line itself (its "=ypart" line goes with the data).
        const size_t beginEnd = text_.find('\n', span.begin);
        const size_t lineEnd = beginEnd == std::string::npos ? text_.size() : beginEnd + 1;
        kept.append(text_, span.begin, lineEnd - span.begin);
        copied = span.dataEnd;
    }
    kept.append(text_, copied, std::string::npos);
    text_ = std::move(kept);
}

void MimeArticle::ResolveYencFiles() {
    std::vector<YencBlock> blocks = std::move(yencBlocks_);
    yencBlocks_.clear();
    const auto save = [this](YencFile* file) {
        const int number = ++attachmentCount_;
        if (folder_ != nullptr) {
            if (!file->data.empty()) {
                folder_->SaveAttachment(file->data, file->name, number);
            }
            const std::string problem = YencProblemText(file->status, file->missing, file->total);
            if (!problem.empty()) {
                folder_->AddProblem(file->name, problem, number);
            }
        }
        file->size = file->data.size();
        file->data.clear();
        file->data.shrink_to_fit();
        yencFiles_.push_back(std::move(*file));
    };
    std::vector<std::string> joined;  // names of multipart files already made
    for (YencBlock& block : blocks) {
        if (!block.multipart()) {
            YencFile file;
            file.name = block.name;
            file.data = std::move(block.data);
            file.status = block.status;
            if (block.status == YencStatus::kNoEnd || block.status == YencStatus::kBadHeader) {
                // Nothing decoded: said on the page, not counted as a file.
                if (folder_ != nullptr) {
                    folder_->AddProblem(file.name.empty() ? "yEnc" : file.name,
                                        YencProblemText(file.status, {}, 0), attachmentCount_ + 1);
                }
                yencFiles_.push_back(std::move(file));
                continue;
            }
            save(&file);
            continue;
        }
        if (std::find(joined.begin(), joined.end(), block.name) != joined.end()) {
            continue;
        }
        joined.push_back(block.name);
        std::vector<YencBlock> parts;
        for (YencBlock& other : blocks) {
            if (other.multipart() && other.name == block.name) {
                parts.push_back(other);
            }
        }
        if (yencPartFinder_) {
            std::vector<std::string> sources;
            yencPartFinder_(block.name, &sources);
            for (const std::string& source : sources) {
                for (YencBlock& found : FindYencBlocks(source, nullptr)) {
                    if (found.multipart() && found.name == block.name) {
                        parts.push_back(std::move(found));
                    }
                }
            }
        }
        YencFile file = JoinYencParts(parts);
        if (file.total <= 0) {
            file.total = block.total;
        }
        const bool readable =
            block.status == YencStatus::kOk || block.status == YencStatus::kBadCrc;
        if (!readable && file.status != YencStatus::kOk && file.status != YencStatus::kBadCrc) {
            file.status = block.status;  // this article's own part is what is wrong
        }
        save(&file);
    }
}

TextFormat TextFormatOfArticle(std::string_view article) {
    // Most articles do not say "flowed" anywhere: those are not parsed.
    static constexpr std::string_view kWord = "flowed";
    const auto sameLetter = [](char text, char word) { return LowerAscii(text) == word; };
    if (std::search(article.begin(), article.end(), kWord.begin(), kWord.end(), sameLetter) ==
        article.end()) {
        return TextFormat::kFixed;
    }
    MimeArticle parsed;
    parsed.ProcessArticle(article, true);
    return parsed.textFormat();
}

}  // namespace message
