// Line ends of wide text: inside the system lines end in LF; text handed to edit controls (and
// kept in the outbox) has CR LF.
#pragma once

#include <string>
#include <string_view>

namespace message {

// Every LF becomes CR LF.
std::u16string LfToCrLf(std::u16string_view text);
// Every CR LF pair becomes LF; other CRs stay.
std::u16string CrLfToLf(std::u16string_view text);

}  // namespace message
