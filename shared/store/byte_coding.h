// Little-endian loads and stores of 16- and 32-bit integers at any byte address. Every file
// format of the program (the engine's files, a group's header and article records, the outbox
// items) keeps its integers this way; the code never relies on the host's byte order or on
// alignment.
#pragma once

#include <cstdint>

namespace store {

inline uint16_t LoadU16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int16_t LoadI16(const void* p) {
    return static_cast<int16_t>(LoadU16(p));
}
inline void StoreU16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreI16(void* p, int16_t v) {
    StoreU16(p, static_cast<uint16_t>(v));
}

inline uint32_t LoadU32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return LoadU16(b) | (static_cast<uint32_t>(LoadU16(b + 2)) << 16);
}
inline int32_t LoadI32(const void* p) {
    return static_cast<int32_t>(LoadU32(p));
}
inline void StoreU32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    StoreU16(b, static_cast<uint16_t>(v));
    StoreU16(b + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreI32(void* p, int32_t v) {
    StoreU32(p, static_cast<uint32_t>(v));
}

}  // namespace store
