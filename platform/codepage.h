// Conversion between 8-bit text in a Windows code page and UTF-16, the stand-in for the
// handheld's MultiByteToWideChar / WideCharToMultiByte, done with glibc iconv.
//
// Code page numbers are Windows numbers (1252, 20866, 65001, ...). Code page 0 means the
// device's ANSI code page (see AnsiCodePage). Thread-safe: converters are cached per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The device's ANSI code page: the environment variable PELORIN_ANSI_CODEPAGE when it holds a
// code page this host can convert, else 1252.
uint32_t AnsiCodePage();

// Sets the ANSI code page for this process (0 restores the default rule above).
void SetAnsiCodePage(uint32_t codePage);

// Whether this host can convert the code page (0 resolves to the ANSI code page first).
bool CanConvert(uint32_t codePage);

// 8-bit text in `codePage` to UTF-16. Bytes that are not valid in the code page become "?".
// Returns false, leaving `out` empty, when the host cannot convert the code page at all.
bool MultiByteToWide(uint32_t codePage, std::string_view text, std::u16string* out);

// UTF-16 to 8-bit text in `codePage`; characters the code page cannot represent become "?".
// Returns false, leaving `out` empty, when the host cannot convert the code page at all.
bool WideToMultiByte(uint32_t codePage, std::u16string_view text, std::string* out);

// Plain UTF-8 <-> UTF-16 helpers for host paths and program text (never fail; invalid input
// becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
