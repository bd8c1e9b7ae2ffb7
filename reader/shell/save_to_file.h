// Save to File of the shown article: the proposed file name and the text written. The text is
// UTF-8, so that every script of the article survives whatever the system's code page is.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The subject with every character that is not a letter or a digit (letters of every script
// count) turned into "_", plus ".txt".
std::u16string SaveFileName(std::u16string_view subject);

// "From: <author>\r\nSubject: <subject>\r\nDate: <date>\r\n\r\n<body>\r\n" in UTF-8; the three
// header texts are made one line each (OneLine).
std::string SaveFileText(std::u16string_view author, std::u16string_view subject,
                         std::u16string_view date, std::u16string_view body);

// Writes `text` as the file `hostPath` the user chose: whole or not at all (a file already
// there is replaced only by the complete new one), owner-only as every file of the device.
// False when it cannot be written.
[[nodiscard]] bool WriteSaveFile(const std::string& hostPath, std::string_view text);

// A header text (decoded from the article, so it may hold any character) as one line: line and
// paragraph breaks and other control characters become spaces, so that a text can never show
// as a further header line.
std::u16string OneLine(std::u16string_view text);

// The author as the viewer's header shows it: the From text up to its "<", trimmed, without
// surrounding double quotes; the whole From text when that leaves nothing.
std::u16string ShownAuthor(std::u16string_view from);

}  // namespace shell
