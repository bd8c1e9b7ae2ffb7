// The parsed article: header fields, the plain and HTML bodies, attachments and the code page of
// one article at a time. Pure over bytes in parse-only mode; in full mode attachments and the two
// pages are written into the output folder (output_folder.h) and nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/message/dates.h"
#include "shared/message/text_reformatter.h"
#include "shared/message/yenc.h"

namespace message {

class OutputFolder;

// Size of the reference table: further (file name, reference) pairs of an article are dropped
// (their attachments are still counted and saved; their references in the HTML stay as they
// are).
inline constexpr size_t kMaxReferencePairs = 256;

// Depth of multipart nesting that is walked. The article itself is level 0; the parts of a
// multipart at level kMaxPartDepth are not walked (they give no text, HTML or attachments).
inline constexpr int kMaxPartDepth = 32;

// One entry of the reference table: a reference in the HTML body ("cid:" + Content-ID, or a
// Content-Location value) and the name of the attachment file it stands for (the name under
// which the output folder saves it, see AttachmentFileName).
struct ReferencePair {
    std::string fileName;
    std::string reference;
};

// One object holds one article at a time. Every text field is owned 8-bit text in the article's
// code page; an empty string means "none". Returned references stay valid until the field is
// set again (the next ProcessArticle, Reset or the same decoder/encoder call). Not thread-safe.
class MimeArticle {
  public:
    MimeArticle() = default;
    MimeArticle(const MimeArticle&) = delete;
    MimeArticle& operator=(const MimeArticle&) = delete;
    MimeArticle(MimeArticle&&) = default;
    MimeArticle& operator=(MimeArticle&&) = default;

    // ---- Settings of the caller (kept across articles) ------------------------------------
    // Whether the HTML may fetch images from the network; when off, ProcessArticle blocks them.
    void SetShowOnlineImages(bool on) { showOnlineImages_ = on; }
    bool showOnlineImages() const { return showOnlineImages_; }
    // Host path of the folder that full processing writes into; empty (the default) means
    // OutputFolder::Default(), resolved only when full processing runs.
    void SetOutputFolder(std::string hostFolder) { outputFolder_ = std::move(hostFolder); }
    const std::string& outputFolder() const { return outputFolder_; }
    // Code page of text that names none (raw 8-bit header text that is not UTF-8, a body
    // without a charset) when it must be read beside text of other charsets: the group's.
    // 0 (the default) stands for the built-in KOI8-R.
    void SetFallbackCodePage(uint32_t codePage) { fallbackCodePage_ = codePage; }
    // Where the other parts of a yEnc file posted in several articles are looked for: given
    // the file's name, it appends the whole texts of articles that may hold parts of it (the
    // blocks of that name in them are used; the article being processed may be among them).
    // Unset (the default): only the parts in the article itself count.
    using YencPartFinder = std::function<void(std::string_view name, std::vector<std::string>*)>;
    void SetYencPartFinder(YencPartFinder finder) { yencPartFinder_ = std::move(finder); }

    // ---- Processing ----------------------------------------------------------------------
    // Clears every field, flag, the date and the reference table (not the settings above).
    void Reset();

    // Processes a whole article (header, empty line, body). Parse-only mode touches no file;
    // full mode empties the output folder and writes the attachments, attach.htm and index.htm.
    // Returns the plain text to show (also text()). `article` is only read during the call.
    const std::string& ProcessArticle(std::string_view article, bool parseOnly);

    // Examines one normalised header line and updates the fields it names; other lines are
    // ignored. Never clears a field its line does not name.
    void ParseHeaderLine(std::string_view line);

    // ---- Decoders and encoders (results owned by the article, valid until the next call) --
    // Decodes RFC 2047 encoded words; sets codePage() to 0 and then to the charset of each
    // encoded word with a known charset. Malformed words are copied as text; a word with an
    // encoding other than B or Q is dropped; white space between two encoded words is not
    // text and is dropped too.
    const std::string& DecodeEncodedWords(std::string_view text);
    // Base64 (garbage characters ignored) and quoted-printable; see mime_codecs.h.
    const std::string& DecodeBase64(std::string_view text);
    const std::string& DecodeQuotedPrintable(std::string_view text);
    // The forms used when posting: base64 (one line with `header`, else lines of 76) and Q.
    const std::string& EncodeBase64(std::string_view bytes, bool header);
    const std::string& EncodeQ(std::string_view bytes);

    // ---- Results -------------------------------------------------------------------------
    const std::string& source() const { return source_; }  // whole article, spaces trimmed
    const std::string& text() const { return text_; }      // plain body
    const std::string& html() const { return html_; }      // HTML body; empty when none
    int attachmentCount() const { return attachmentCount_; }
    // How the lines of text() are written: flowed when its part says "format=flowed" (with
    // "delsp=yes" too). text() keeps the lines as they came; TextReformatter reflows them.
    TextFormat textFormat() const { return textFormat_; }
    // The yEnc files of the plain text, in text order: saved ones (complete, or with a bad
    // CRC or size, which the attachment page says), multipart ones whose parts are missing
    // (named on the attachment page, not saved), and blocks that could not be read (left in
    // the text). Their data is not kept here (size says how large a file was).
    const std::vector<YencFile>& yencFiles() const { return yencFiles_; }

    const std::string& dateText() const { return dateText_; }
    const DateTime& date() const { return date_; }  // UTC; all 0 without a Date header
    const std::string& from() const { return from_; }
    const std::string& fromName() const { return fromName_; }
    const std::string& fromAddress() const { return fromAddress_; }
    const std::string& to() const { return to_; }
    const std::string& toName() const { return toName_; }
    const std::string& toAddress() const { return toAddress_; }
    const std::string& subject() const { return subject_; }
    const std::string& messageId() const { return messageId_; }  // angle brackets kept
    const std::string& lastReference() const { return lastReference_; }
    const std::string& ftnTearline() const { return ftnTearline_; }
    const std::string& ftnOrigin() const { return ftnOrigin_; }
    // The code page of every 8-bit text above and of text(): the charset met last in the
    // header (0: none found) while the article's texts are in one charset, or in single-byte
    // ones only; when they mix charsets of which one is UTF-8 or another multi-byte charset
    // (encoded words of different charsets, raw UTF-8 header text beside a body of another
    // charset, ...) each was read in its own and every one is UTF-8, code page 65001.
    uint32_t codePage() const { return codePage_; }

    // Fields of the part read last.
    const std::string& contentType() const { return contentType_; }
    const std::string& boundary() const { return boundary_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& contentId() const { return contentId_; }
    const std::string& contentLocation() const { return contentLocation_; }
    const std::string& transferEncoding() const { return transferEncoding_; }
    bool isMultipart() const { return isMultipart_; }
    bool isHtml() const { return isHtml_; }
    bool isPlain() const { return isPlain_; }
    bool isAttachment() const { return isAttachment_; }

    const std::vector<ReferencePair>& referenceTable() const { return referenceTable_; }
    // Pairs that did not fit into the table during the last processing.
    int droppedReferences() const { return droppedReferences_; }

  private:
    // The header fields that are read through DecodeEncodedWords.
    enum DecodedField { kFieldFrom, kFieldSubject, kFieldTo, kFieldTearline, kFieldOrigin };
    static constexpr int kDecodedFields = 5;
    // A piece of a decoded header line: an encoded word's bytes in its own charset, or raw text.
    struct HeaderPiece {
        std::string bytes;
        uint32_t codePage = 0;  // of an encoded word; 0 for a charset that is not known
        bool encoded = false;
    };
    void AssignDecodedField(DecodedField field, std::string_view line);
    void ReadTextsInTheirCharsets(bool textFromHtml);

    void WalkPart(std::string_view part, int depth);
    void WalkMultipart(std::string_view part, size_t bodyStart, int depth);
    void TakeSinglePart(std::string_view body);
    void ExtractUuencodedFiles();
    void ExtractYencBlocks();
    void ResolveYencFiles();
    void AddReference(const std::string& fileName, std::string_view reference);
    void SplitAddress(std::string_view value, std::string* whole, std::string* name,
                      std::string* address);

    bool showOnlineImages_ = true;
    std::string outputFolder_;
    OutputFolder* folder_ = nullptr;  // set during full processing only

    std::string source_;
    std::string text_;
    std::string html_;
    int attachmentCount_ = 0;
    std::string dateText_;
    DateTime date_;
    std::string from_;
    std::string fromName_;
    std::string fromAddress_;
    std::string to_;
    std::string toName_;
    std::string toAddress_;
    std::string subject_;
    std::string messageId_;
    std::string contentId_;
    std::string lastReference_;
    std::string contentType_;
    std::string boundary_;
    std::string fileName_;
    std::string transferEncoding_;
    std::string contentLocation_;
    std::string ftnTearline_;
    std::string ftnOrigin_;
    uint32_t codePage_ = 0;
    bool isMultipart_ = false;
    bool isHtml_ = false;
    bool isPlain_ = false;
    bool isAttachment_ = false;
    std::vector<ReferencePair> referenceTable_;
    int droppedReferences_ = 0;
    YencPartFinder yencPartFinder_;
    std::vector<YencBlock> yencBlocks_;  // of the plain part, until the walk has ended
    std::vector<YencFile> yencFiles_;

    // What the charsets of the texts are, to read texts of several charsets each in its own.
    uint32_t fallbackCodePage_ = 0;
    std::vector<HeaderPiece> wordPieces_;                   // of the last DecodeEncodedWords
    std::vector<HeaderPiece> fieldPieces_[kDecodedFields];  // of each field's line
    uint32_t partCodePage_ = 0;  // decoding code page of the part being read (0: none)
    uint32_t textCodePage_ = 0;  // of the part text() was taken from
    uint32_t htmlCodePage_ = 0;  // of the part html() was taken from
    TextFormat partFormat_ = TextFormat::kFixed;  // of the part being read
    TextFormat textFormat_ = TextFormat::kFixed;  // of the part text() was taken from

    // Results of the decoders and encoders.
    std::string wordsScratch_;
    std::string base64Scratch_;
    std::string quotedScratch_;
    std::string encodedBase64Scratch_;
    std::string encodedQScratch_;
};

// The format of the text an article shows (MimeArticle::textFormat of the article processed
// in parse-only mode); cheap for articles that never mention "flowed".
TextFormat TextFormatOfArticle(std::string_view article);

}  // namespace message
