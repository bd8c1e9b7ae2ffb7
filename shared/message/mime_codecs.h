// Transfer decodings and encodings of article text: base64, quoted-printable, uuencoded blocks,
// and the base64 / Q forms written into posted articles. Pure functions over 8-bit buffers; each
// returns a new owned buffer and never reads outside its input.
#pragma once

#include <string>
#include <string_view>

namespace message {

// Decodes base64, ignoring every character outside A-Z, a-z, 0-9, "+", "/" and "=" (line
// breaks, spaces, garbage). Each complete group of four characters gives three bytes; a "=" in
// the third or fourth place suppresses the byte it would complete; a trailing incomplete group
// is ignored. The result holds exactly the bytes produced (empty when nothing decodes).
std::string DecodeBase64(std::string_view text);

// Decodes quoted-printable: "=" plus LF or CR LF is a soft break (also when spaces or tabs stand
// between the "=" and the break), "=" plus two hex digits (either case) is that byte, and any
// other "=" is kept as it is. With `underscoreIsSpace` (the Q form of encoded words) "_" reads
// as a space.
std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace = false);

// Decodes the lines of one uuencoded file (the lines between "begin" and "end"). Each line's
// first character gives its byte count (character - 32, a backquote 0); decoding stops after
// the first line whose count is below 45. A line yields at most its count and never more than
// the characters on it encode (a short line gives fewer bytes, it never borrows characters of
// the next line); characters after a line's last group are ignored. The result's size is the
// number of bytes decoded.
std::string UudecodeBlock(std::string_view lines);

// Standard base64 with "=" filler. Without `header` an LF follows every 76 output characters
// (also after the last group when it completes a line of 76); with `header` (inside an encoded
// word) there is no line break.
std::string EncodeBase64(std::string_view bytes, bool header);

// The Q form of an encoded word: ASCII letters and digits are copied, every other byte (space
// included) becomes "=XX" with two upper-case hex digits. No line-length limit.
std::string EncodeQ(std::string_view bytes);

// Quoted-printable for a message body (RFC 2045): every CR LF, lone LF or lone CR is a line
// break written as CR LF; "=", control characters other than a tab inside a line, bytes from
// 127 up, and a space or tab that ends a line become "=XX"; encoded lines are at most 76
// characters, longer ones continue after a soft break ("=" CR LF). A "." or the "F" of "From "
// at the start of an encoded line is encoded too, so that no line reads as the end of a message
// or as an mbox separator on its way.
std::string EncodeQuotedPrintable(std::string_view bytes);

}  // namespace message
