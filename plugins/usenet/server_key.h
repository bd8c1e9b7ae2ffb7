// Server keys: the text that names a news server everywhere (group headers, outgoing items,
// the host list), "user:password@host:port,SSL" with the optional parts left out.
//
// The password part is stored protected (platform/data_protection.h); keys of older data
// with a clear password are still read. Parsing follows message::AddressParser::ParseServer.
// All functions are pure apart from the device key that protection reads or creates.
#pragma once

#include <string>
#include <string_view>

namespace usenet {

inline constexpr int kDefaultNntpPort = 119;
inline constexpr int kDefaultNntpsPort = 563;

struct ServerAddress {
    std::u16string user;
    std::u16string password;  // as found in the key: clear or protected
    std::u16string host;
    int port = 0;  // 0 when the key names none (the connection then uses 119)
    bool ssl = false;
};

// The key's written form: "user:password@host" when `user` is not empty, else "host"; then
// ":port" when the port is not 119 or SSL is chosen (0 counts as 119); then ",SSL" with SSL.
// The password is written as given (protect the key before storing it).
std::u16string ComposeServerKey(const ServerAddress& address);

// Splits a key. A key that begins with "http://" (any case) gives the URL's host only.
ServerAddress ParseServerKey(std::u16string_view key);

// The key with its password part protected; a key whose password is already protected, or
// that has none, is copied unchanged. False (with a reason that never holds the password)
// when the device key cannot be read or created; nothing is written to `out` then.
bool ProtectServerKey(std::u16string_view key, std::u16string* out, std::string* error);

// The key with a clear password, for the connection. A key with a clear password is copied
// unchanged. False when a protected password cannot be opened on this device.
bool UnprotectServerKey(std::u16string_view key, std::u16string* out, std::string* error);

// Whether two keys name the same server with the same login. Each group stores its key with
// the password protected anew (with a nonce of its own), so two groups of one server hold
// different texts: keys that differ are compared with their passwords opened. False when a
// password cannot be opened.
bool SameServerKey(std::u16string_view a, std::u16string_view b);

// The key as lists show it: without the password and its colon ("user@host:563,SSL").
std::u16string ServerKeyForDisplay(std::u16string_view key);

// Whether the key is a feed address ("http://" in any letter case), which is never split.
bool IsUrlKey(std::u16string_view key);

// What the "Host list" dialog's fields hold, as typed.
struct ServerFields {
    std::u16string host;
    std::u16string port;  // digits; empty or 0 for the default port
    bool ssl = false;
    std::u16string user;
    std::u16string password;
};

// Checks the fields before a key is composed from them, so that the key parses back into the
// same fields: the host must not be empty and holds no ':', ',', '@', blanks or control
// characters; the user holds no ':', '@' or control characters; the password holds no control
// characters and needs a user; the port is empty, 0 or 1..65535. A host that is a feed
// address ("http://...") is taken whole and the other fields are ignored. On success fills
// `address` and answers an empty text; otherwise answers why, naming the field ("Host: ...").
std::u16string CheckServerFields(const ServerFields& fields, ServerAddress* address);

// The port field after "Encrypted (SSL)" was ticked (`ssl`: 563) or cleared (119), whatever it
// held: a plain port never stays under TLS, nor a TLS port without it. A server on another port
// has it typed after the choice.
std::u16string PortAfterSslChange(bool ssl);

}  // namespace usenet
