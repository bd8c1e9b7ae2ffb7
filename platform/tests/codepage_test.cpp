#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, Koi8RoundTrip) {
    std::u16string wide;
    ASSERT_TRUE(platform::MultiByteToWide(20866, "\xf0\xd2\xc9\xd7\xc5\xd4", &wide));
    EXPECT_EQ(wide, u"\u041f\u0440\u0438\u0432\u0435\u0442");
    std::string back;
    ASSERT_TRUE(platform::WideToMultiByte(20866, wide, &back));
    EXPECT_EQ(back, "\xf0\xd2\xc9\xd7\xc5\xd4");
}

}  // namespace
