// Big5 conversion of any bytes: decoding and encoding again gives the same bytes, every
// character decoded counts the bytes it came from and is one a widget's text can hold, and the
// UTF-8 form keeps the bytes too.
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "platform/Big5.h"

namespace {

// A Unicode scalar value: what UTF-16 (a widget's text) and UTF-8 carry unchanged.
bool ScalarValue(char32_t ch) { return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u32string text = platform::big5::ToUcs4(bytes);
  fuzz::Check(platform::big5::FromUcs4(text) == bytes, "Big5 bytes survive decoding and encoding");
  std::size_t length = 0;
  for (char32_t ch : text) {
    length += static_cast<std::size_t>(platform::big5::ByteLength(ch));
    fuzz::Check(ScalarValue(ch), "a decoded character is a Unicode scalar value");
  }
  fuzz::Check(length == size, "decoded characters count the bytes they came from");
  fuzz::Check(platform::big5::FromUtf8(platform::big5::ToUtf8(bytes)) == bytes,
              "the UTF-8 form keeps the bytes");

  // The same input read as Unicode characters: each becomes one or two bytes or '?'.
  std::u32string characters(size / sizeof(char32_t), U'\0');
  std::memcpy(characters.data(), data, characters.size() * sizeof(char32_t));
  const std::string encoded = platform::big5::FromUcs4(characters);
  fuzz::Check(encoded.size() >= characters.size() && encoded.size() <= 2 * characters.size(),
              "every character encodes to one or two bytes");
  return 0;
}
