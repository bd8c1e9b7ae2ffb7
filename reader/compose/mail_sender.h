// Sending a reply by e-mail. The reader files the reply as a standard RFC 5322 message into its
// mail store, a Maildir in the device root, and hands it to the host's mail system when a
// sendmail-style program is configured. Made on the stack for one message.
//
// The mail store (device paths; <account> is the MailAccount setting, see AccountFolderName):
//   \My Documents\Mail\<account>\{tmp,new,cur}           sent replies, filed into new/
//   \My Documents\Mail\<account>\.Drafts\{tmp,new,cur}   drafts, filed into cur/ as seen
//                                                        drafts (":2,DS"), Maildir++ style
// A message is written under tmp/, synced, and only then linked into new/ (or cur/) and the
// folder synced, so a mail program watching the store never sees half a message.
//
// The hand-over program is the SendmailCommand setting: a program and fixed arguments, split
// at white space and run without a shell, with "-t" added so that it takes the recipient from
// the message's To header; no part of the message is ever put on its command line. The filed
// message has CR LF line ends; the program gets it with LF ones, as sendmail programs expect.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace compose {

struct MailMessage {
    std::u16string to;  // the recipient's address text; its one mailbox is used
    std::u16string subject;
    std::u16string body;        // CR LF or LF line ends
    uint32_t codePage = 65001;  // the group's; UTF-8 is used when it cannot hold the text
    std::u16string fromName;    // LastUserName
    std::u16string fromEmail;   // LastUserEmail
    std::string inReplyTo;      // Message-ID of the article answered ("<...>"), or empty
};

struct [[nodiscard]] MailResult {
    bool ok = false;
    std::u16string error;  // for the user, when !ok
    std::string fileName;  // host path of the message filed into the store (also when a
                           // hand-over failed after it); empty when nothing was filed
};

inline constexpr char16_t kMailStoreFolder[] = u"\\My Documents\\Mail";
inline constexpr char16_t kDraftsFolder[] = u".Drafts";

// The account folder's name for a MailAccount value: the value without surrounding spaces, or
// the setting's default when that is empty, longer than 64 characters, starts with "." or
// holds "/", "\", "..", ":" or a control character.
std::u16string AccountFolderName(std::u16string_view configured);

class MailSender {
  public:
    // Files the message into the account folder, then hands it to the SendmailCommand program
    // when one is set. Refused (nothing filed) without a recipient or sender address. When the
    // hand-over fails the message stays filed and the result says why the sending failed.
    MailResult Send(const MailMessage& message);

    // Files the message into the drafts folder; runs no program. Recipient and sender may be
    // missing (their headers are left out).
    MailResult SaveDraft(const MailMessage& message);

    // How long the hand-over program may run before it is killed and the sending fails.
    void SetCommandTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  private:
    std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
};

}  // namespace compose
