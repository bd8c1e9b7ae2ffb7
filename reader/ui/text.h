// The core's UTF-16 texts as Qt strings.
#pragma once

#include <QString>
#include <string_view>

namespace ui {

inline QString Text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace ui
