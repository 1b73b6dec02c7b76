/*
 * Pins the Big5 conversions: UTF-8 literals become bytes or raise an exception, raw bytes pass
 * through Unicode and back unchanged, and single characters can be checked beforehand.
 */
#include "platform/Big5.h"

#include <gtest/gtest.h>

namespace {

TEST(Big5, LiteralsBecomeBig5Bytes) {
  EXPECT_EQ(platform::big5::FromUtf8("\xE6\x9F\xA5"), "\xAC\x64");  // 查
  EXPECT_EQ(platform::big5::FromUtf8("AB12"), "AB12");
  EXPECT_THROW(platform::big5::FromUtf8("\xF0\x9F\x98\x80"), std::invalid_argument);  // an emoji
}

TEST(Big5, AnyByteStringSurvivesTheRoundTripThroughUnicode) {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "\xAC\x64\xA4\x40\x81\x30\xFF\xA4";  // valid, valid, bad pair, lone lead at the end
  EXPECT_EQ(platform::big5::FromUcs4(platform::big5::ToUcs4(bytes)), bytes);
}

TEST(Big5, ACharacterWithoutABig5FormIsToldApart) {
  EXPECT_TRUE(platform::big5::HasBig5Form(U'查'));
  EXPECT_FALSE(platform::big5::HasBig5Form(U'\U0001F600'));
}

}  // namespace
