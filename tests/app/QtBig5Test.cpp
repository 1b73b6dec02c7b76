// Big5 bytes as the widgets show them and back.
#include "app/QtBig5.h"

#include <gtest/gtest.h>

#include "platform/Big5.h"

namespace {

TEST(QtBig5, AnyByteStringSurvivesTheRoundTripThroughAQString) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "\xAC\x64\xA4\x40\x81\x30\xFF\xA4";  // valid, valid, bad pair, lone lead at the end
  EXPECT_EQ(app::big5::FromQString(app::big5::ToQString(bytes)), bytes);
}

TEST(QtBig5, ChineseTextShowsAsUnicodeAndCountsTwoBytesACharacter) {
  QString text = app::big5::ToQString(platform::big5::FromUtf8("查無此單號!"));
  EXPECT_EQ(text, QString::fromUtf8("查無此單號!"));
  EXPECT_EQ(app::big5::ByteLength(text), 11);
  EXPECT_EQ(app::big5::FromQString(QString::fromUtf8("a😀b")), "a?b");
}

}  // namespace
