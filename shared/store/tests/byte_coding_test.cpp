#include "shared/store/byte_coding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace store {
namespace {

// Each value is read from and written to an odd address, next to bytes that must stay as they
// are: the file formats keep words at unaligned offsets (the key index header, record fields).
TEST(ByteCoding, LittleEndianAtAnyAddress) {
    struct Case {
        uint8_t bytes[4];
        uint32_t u32;
        int32_t i32;
        uint16_t u16;  // of the first two bytes
        int16_t i16;
    } cases[] = {
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678u, 0x12345678, 0x5678, 0x5678},
        {{0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFEu, -2, 0xFFFE, -2},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, std::numeric_limits<int32_t>::min(), 0, 0},
        {{0x00, 0x80, 0xFF, 0x7F},
         0x7FFF8000u,
         0x7FFF8000,
         0x8000,
         std::numeric_limits<int16_t>::min()},
        {{0xFF, 0x7F, 0x00, 0x00}, 0x7FFFu, 0x7FFF, 0x7FFF, std::numeric_limits<int16_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u32);
        uint8_t buffer[6] = {0xAA, 0, 0, 0, 0, 0xBB};
        std::memcpy(buffer + 1, c.bytes, 4);
        EXPECT_EQ(LoadU32(buffer + 1), c.u32);
        EXPECT_EQ(LoadI32(buffer + 1), c.i32);
        EXPECT_EQ(LoadU16(buffer + 1), c.u16);
        EXPECT_EQ(LoadI16(buffer + 1), c.i16);

        const uint8_t expected[6] = {0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xBB};
        uint8_t out[6] = {0xAA, 0, 0, 0, 0, 0xBB};
        StoreU32(out + 1, c.u32);
        EXPECT_EQ(std::memcmp(out, expected, 6), 0);
        std::memset(out + 1, 0, 4);
        StoreI32(out + 1, c.i32);
        EXPECT_EQ(std::memcmp(out, expected, 6), 0);

        // A 16-bit store touches its two bytes only.
        const uint8_t expected16[6] = {0xAA, c.bytes[0], c.bytes[1], 0x11, 0x11, 0xBB};
        std::memset(out + 1, 0x11, 4);
        StoreU16(out + 1, c.u16);
        EXPECT_EQ(std::memcmp(out, expected16, 6), 0);
        std::memset(out + 1, 0x11, 4);
        StoreI16(out + 1, c.i16);
        EXPECT_EQ(std::memcmp(out, expected16, 6), 0);
    }
}

}  // namespace
}  // namespace store
