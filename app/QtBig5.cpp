/*
 * Converts between Big5 bytes and QString by way of UCS-4, with a short cut for pure ASCII.
 */
#include "app/QtBig5.h"

#include <QList>

#include <algorithm>

#include "platform/Big5.h"

namespace app::big5 {

QString ToQString(std::string_view bytes) {
  // Most database texts (numbers, dates, keys) are plain ASCII, which Big5 leaves as it is.
  if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; }))
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::u32string text = platform::big5::ToUcs4(bytes);
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
  QList<uint> ucs4 = text.toUcs4();
  return platform::big5::FromUcs4(std::u32string(ucs4.begin(), ucs4.end()));
}

int ByteLength(const QString& text) {
  int bytes = 0;
  // Counting code points instead of QChars keeps a surrogate pair one character.
  for (uint ch : text.toUcs4()) bytes += platform::big5::ByteLength(static_cast<char32_t>(ch));
  return bytes;
}

std::string Arg(std::string_view text, std::initializer_list<std::string_view> values) {
  QString filled = ToQString(text);
  // Each arg call fills the lowest-numbered marker left, so a value that itself contains %2 would
  // take in the value after it.
  for (std::string_view value : values) filled = filled.arg(ToQString(value));
  return FromQString(filled);
}

}  // namespace app::big5
