// Big5 bytes as the widgets show them and back.
#include "app/QtBig5.h"

#include <gtest/gtest.h>

#include "platform/Big5.h"

namespace {

// Every lead byte, and every byte below them, before a spread of trail bytes: valid pairs, pairs
// without a character, bytes that are no lead at all; and a lone lead at the end.
TEST(QtBig5, AnyByteStringSurvivesTheRoundTripThroughAQString) {
  std::string bytes;
  for (int lead = 0; lead <= 0xFF; ++lead)
    for (int trail = 0; trail <= 0xFF; trail += 0x0F) bytes += {char(lead), char(trail)};
  bytes += '\xA4';
  EXPECT_EQ(app::big5::FromQString(app::big5::ToQString(bytes)), bytes);
}

TEST(QtBig5, ChineseTextShowsAsUnicodeAndCountsTwoBytesACharacter) {
  QString text = app::big5::ToQString(platform::big5::FromUtf8("查無此單號!"));
  EXPECT_EQ(text, QString::fromUtf8("查無此單號!"));
  EXPECT_EQ(app::big5::ByteLength(text), 11);
  EXPECT_EQ(app::big5::FromQString(QString::fromUtf8("a😀b")), "a?b");
}

}  // namespace
