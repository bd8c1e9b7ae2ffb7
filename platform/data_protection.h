// Protection of stored secrets (passwords inside server keys), the stand-in for the handheld's
// data-protection facility.
//
// A secret is sealed with AES-256-GCM under a key that belongs to this device: 32 random bytes
// in the key file "<device root>/.device-key", created on first use with owner-only
// permissions (0600) and never replaced. The protected text is
//
//     "$p1$" + base64url(nonce[12] | ciphertext | tag[16])      (no padding)
//
// so it holds no ":", "@" or "," and stays short: 4 + ceil((28 + n) * 4 / 3) characters for a
// secret of n UTF-8 bytes (a 16-byte password gives 63 characters). Text without the mark is
// clear text from older data and is given back unchanged.
//
// Failures (key file missing, damaged, readable by others, wrong key, damaged text) give false
// and a reason in English that never contains the secret. Protecting never falls back to
// clear text. Thread-safe; the key file is read on every call (no key is cached).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Starts every protected text.
inline constexpr char16_t kProtectedTextMark[] = u"$p1$";

// Host path of the key file of the current device root.
std::string DataProtectionKeyPath();

// Whether `text` has the form of a protected text: the mark, then nothing but base64url
// characters, at least as many as a nonce and a tag take. Says nothing about whether this
// device can unprotect it.
bool IsProtectedText(std::u16string_view text);

// Seals `secret` for this device, creating the device key when there is none yet. On failure
// `out` is left unchanged. An empty secret gives an empty text.
bool ProtectText(std::u16string_view secret, std::u16string* out, std::string* error);

// Opens a text made by ProtectText; a text that is not protected (IsProtectedText false) is
// copied unchanged. Never creates the device key. On failure `out` is left unchanged.
bool UnprotectText(std::u16string_view text, std::u16string* out, std::string* error);

}  // namespace platform
