// The settings store: every setting and small piece of state of the system, kept as named
// values under HKEY_CURRENT_USER\Software\Pelorin2004. The reader, both transports and the
// Today item share these values; nothing else holds configuration.
//
// A missing value reads as 0 or as the empty string. Defaults are never written in advance:
// each reader applies its own when it reads 0 or "" (the Read(IntSetting) / Read(StringSetting)
// helpers below apply the documented ones). Failures are never reported: a failed read gives
// 0 / "", a failed write is lost.
//
// Make one SettingsStore per operation that needs settings; making one and reading a value
// costs microseconds, and every read goes to the store, so values written by other processes
// are seen at once. Objects are cheap and independent; one object is not meant to be shared
// between threads while it is written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace settings {

// The settings key below HKEY_CURRENT_USER.
inline constexpr char16_t kSettingsKeyPath[] = u"Software\\Pelorin2004";
// The largest string value that reads as text, terminating NUL included; longer ones read as
// the empty string.
inline constexpr size_t kMaxStringBytes = 4096;
// The reader's version text (CurrentVersion, and the posting software line of the NNTP
// transport).
inline constexpr char16_t kVersionText[] = u"3.3.0.11";

// A DWORD setting and the value that a stored 0 (or a missing value) reads as.
struct IntSetting {
    std::u16string_view name;
    int32_t zeroReadsAs;
};

// A string setting and the text that an empty (or missing) value reads as.
struct StringSetting {
    std::u16string_view name;
    std::u16string_view emptyReadsAs;
};

class SettingsStore {
  public:
    // Opens the settings key, creating it when missing. When neither works (an unusable
    // store), every read gives its default and every write is lost.
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool IsOpen() const { return key_.IsOpen(); }

    // The value as a 32-bit integer; 0 when absent, not a DWORD, or unreadable.
    int32_t ReadInt(std::u16string_view name) const;
    // The value's text (owned by the caller); empty when absent, not a string, longer than
    // kMaxStringBytes, or unreadable.
    std::u16string ReadString(std::u16string_view name) const;
    void WriteInt(std::u16string_view name, int32_t value);
    void WriteString(std::u16string_view name, std::u16string_view text);
    // Deletes the value; true when it existed.
    bool Delete(std::u16string_view name);
    // Owner-tagged values (busy markers), each one atomic step: AddIntIfAbsent writes only when
    // no value of the name exists; DeleteIntIfEqual deletes only a DWORD equal to `value`. True
    // when they wrote / deleted.
    bool AddIntIfAbsent(std::u16string_view name, uint32_t value) {
        return key_.AddDwordIfAbsent(name, value);
    }
    bool DeleteIntIfEqual(std::u16string_view name, uint32_t value) {
        return key_.DeleteDwordIfEqual(name, value);
    }
    // Whether a value of at most 4 bytes (a DWORD, or a very short string) exists.
    bool Exists(std::u16string_view name) const;
    // The name of the value at `index` (0, 1, ...); false when the enumeration ends. Writes
    // and deletions in between shift the indexes.
    bool EnumerateNames(uint32_t index, std::u16string* name) const;

    // Typed access with the documented defaults.
    int32_t Read(const IntSetting& setting) const;
    std::u16string Read(const StringSetting& setting) const;
    void Write(const IntSetting& setting, int32_t value) { WriteInt(setting.name, value); }
    void Write(const StringSetting& setting, std::u16string_view text) {
        WriteString(setting.name, text);
    }

  private:
    platform::RegistryKey key_;
};

// ---- Value names and their defaults -----------------------------------------------------

// Database and start-up.
inline constexpr StringSetting kDatabasePath{u"DatabasePath", u""};  // see database_folder.h
inline constexpr StringSetting kLastOpenedGroup{u"LastOpenedGroup", u""};
inline constexpr IntSetting kLastReaderViewMode{u"LastReaderViewMode", 0};  // see below
inline constexpr IntSetting kLastSelectedTransport{u"LastSelectedTransport", 0};
inline constexpr StringSetting kCurrentVersion{u"CurrentVersion", u""};
inline constexpr IntSetting kTaskTimeout{u"TaskTimeout", 200};  // milliseconds
inline constexpr IntSetting kDefaultEncoding{u"DefaultEncoding", 20866};
inline constexpr IntSetting kArticleSizeLimit{u"ArticleSizeLimit", 256000};
inline constexpr IntSetting kArticlesCountLimit{u"ArticlesCountLimit", 100};
// 1: runs do not keep the search index current (a search still brings it up to date first).
inline constexpr IntSetting kNoSearchIndex{u"NoSearchIndex", 0};
inline constexpr IntSetting kNntpReadTimeout{u"NntpReadTimeout", 300};
// Seconds one NNTP answer (a status line, or an article or other block) may take to arrive
// whole, however steadily its bytes trickle in.
inline constexpr IntSetting kArticleDeadlineSeconds{u"ArticleDeadlineSeconds", 300};
// The largest article (bytes) the NNTP transport keeps; a larger one is read past and skipped.
// Zero reads as the default.
inline constexpr IntSetting kArticleMaxBytes{u"ArticleMaxBytes", 64 * 1024 * 1024};
// NNTP compression (COMPRESS DEFLATE, RFC 8054), used when the server offers it and is not on
// this machine or the local network: not at all when NntpNoCompression is set, also for local
// servers when NntpAlwaysCompress is set, and on TLS connections only when
// NntpCompressOverTls is set.
inline constexpr IntSetting kNntpNoCompression{u"NntpNoCompression", 0};
inline constexpr IntSetting kNntpCompressOverTls{u"NntpCompressOverTls", 0};
inline constexpr IntSetting kNntpAlwaysCompress{u"NntpAlwaysCompress", 0};

// Synchronization and pack.
inline constexpr IntSetting kConnectToWorkFirst{u"ConnectToWorkFirst", 0};
inline constexpr IntSetting kSendAllDuringSync{u"SendAllDuringSync", 0};
inline constexpr IntSetting kNotPackDuringSync{u"NotPackDuringSync", 0};
inline constexpr IntSetting kDeleteReadDuringPack{u"DeleteReadDuringPack", 0};
inline constexpr StringSetting kCarbonKeywords{u"CarbonKeywords", u""};

// Composition.
inline constexpr IntSetting kContentTransferEncoding{u"ContentTransferEncoding", 0};
inline constexpr IntSetting kReformatOutDisable{u"ReformatOutDisable", 0};
inline constexpr IntSetting kReformatOutWidth{u"ReformatOutWidth", 75};
inline constexpr IntSetting kReformatDisable{u"ReformatDisable", 0};
// Articles and e-mail replies are written and sent as flowed text (RFC 3676, format=flowed),
// so that they reflow on the screens of their readers.
inline constexpr IntSetting kSendFlowed{u"SendFlowed", 0};
inline constexpr IntSetting kNoInitialsInQuote{u"NoInitialsInQuote", 0};
inline constexpr StringSetting kNewArticleHello{u"NewArticleHello", u"Hello All"};
inline constexpr StringSetting kReplyArticleHello{u"ReplyArticleHello",
                                                  u"Reply to message from $F ($T) about \"$S\":"};
inline constexpr StringSetting kArticleBye{u"ArticleBye",
                                           u"Bye\n$N <$E>\n$D\n\n=== Posted with $V"};
inline constexpr IntSetting kGroupReplyMode{u"GroupReplyMode", 0};
inline constexpr StringSetting kReplyEmailHello{
    u"ReplyEmailHello", u"Hello $F\nReply to your message from $T about \"$S\":"};
inline constexpr StringSetting kEmailBye{u"EmailBye", u"Bye\n$N <$E>\n$D"};
inline constexpr IntSetting kEmailReplyMode{u"EmailReplyMode", 0};
inline constexpr StringSetting kLastUserName{u"LastUserName", u""};
inline constexpr StringSetting kLastUserEmail{u"LastUserEmail", u""};
inline constexpr StringSetting kLastServerName{u"LastServerName", u""};

// E-mail replies (the composition's MailSender). The account folder of the mail store under
// "\\My Documents\\Mail" (a name that is not a plain folder name reads as the default), and the
// sendmail-style program with its fixed arguments, split at spaces, that hands a sent reply to
// the host's mail system (empty: none, the reply stays in the mail store).
inline constexpr StringSetting kMailAccount{u"MailAccount", u"Pelorin"};
inline constexpr StringSetting kSendmailCommand{u"SendmailCommand", u""};

// Display.
inline constexpr IntSetting kFontSizeSmall{u"FontSizeSmall", 11};
inline constexpr IntSetting kFontSizeMedium{u"FontSizeMedium", 13};
inline constexpr IntSetting kFontSizeLarge{u"FontSizeLarge", 15};
inline constexpr IntSetting kViewerFontSize{u"ViewerFontSize", 0};
inline constexpr IntSetting kUseCleartype{u"UseCleartype", 0};
inline constexpr IntSetting kHideVScroll{u"HideVScroll", 0};
inline constexpr IntSetting kSaveBodyToDatabase{u"SaveBodyToDatabase", 0};
inline constexpr IntSetting kShowUnreadOnly{u"ShowUnreadOnly", 0};
inline constexpr IntSetting kHideLocked{u"HideLocked", 0};
inline constexpr IntSetting kArtListViewMode{u"ArtListViewMode", 0};
inline constexpr IntSetting kReaderLayoutCol1{u"ReaderLayoutCol1", 0};
inline constexpr IntSetting kReaderLayoutCol2{u"ReaderLayoutCol2", 0};
inline constexpr IntSetting kReaderLayoutRow1{u"ReaderLayoutRow1", 0};
inline constexpr IntSetting kReaderLayoutRow2{u"ReaderLayoutRow2", 0};
inline constexpr IntSetting kOutboxLayoutCol1{u"OutboxLayoutCol1", 0};
inline constexpr IntSetting kOutboxLayoutCol2{u"OutboxLayoutCol2", 0};
inline constexpr IntSetting kOutboxLayoutRow1{u"OutboxLayoutRow1", 0};
inline constexpr IntSetting kOutboxLayoutRow2{u"OutboxLayoutRow2", 0};

// News servers (the values' content belongs to the NNTP transport).
inline constexpr IntSetting kHostCount{u"HostCount", 0};

// Busy state and counters.
inline constexpr IntSetting kOutboxBusy{u"OutboxBusy", 0};
inline constexpr IntSetting kStatAll{u"statAll", 0};
inline constexpr IntSetting kStatNew{u"statNew", 0};
inline constexpr IntSetting kStatLocked{u"statLocked", 0};
inline constexpr IntSetting kStatPassive{u"statPassive", 0};
inline constexpr IntSetting kStatCount{u"statCount", 0};
inline constexpr IntSetting kStatPersonal{u"statPersonal", 0};
inline constexpr IntSetting kStatOutbox{u"statOutbox", 0};
// Unread articles of threads the kill and watch rules watch (the home screen's count of them).
inline constexpr IntSetting kStatWatched{u"statWatched", 0};

// Feeds and the Today item.
inline constexpr StringSetting kHttpProxy{u"HTTPProxy", u""};
inline constexpr IntSetting kUseHttpProxy{u"UseHTTPProxy", 0};
inline constexpr StringSetting kStart{u"Start", u"\\Program Files\\Pelorin\\Pelorin3.exe"};
inline constexpr IntSetting kTodayHwnd{u"TodayHWND", 0};

// The reader screens that LastReaderViewMode may name; anything else reads as the split view.
inline constexpr int32_t kReaderSplitMode = 128;
inline constexpr int32_t kArticleMode = 150;
inline constexpr int32_t kThreadListMode = 151;
int32_t ReadLastReaderViewMode(const SettingsStore& store);

// "Host%4.4d-%d": a news server's value, by its 1-based slot and field number.
std::u16string HostValueName(int slot, int field);

// "Locked-%s" with the base name in lower case: a group database's busy marker.
inline constexpr char16_t kBusyMarkerPrefix[] = u"Locked-";
std::u16string BusyMarkerName(std::u16string_view baseName);

}  // namespace settings
