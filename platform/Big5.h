#pragma once
// Big5 (code page 950) at the edges of the program.
//
// Database values, receipt text and settings stay Big5 bytes (std::string). Only where a person
// sees or types a text is it turned into Unicode and back. The round trip is lossless for any
// byte string: a byte that does not start a valid Big5 character is carried through Unicode as
// a private code point (U+10FF00 + byte) and comes back as the same byte.
#include <string>
#include <string_view>

namespace platform::big5 {

// Decodes Big5 bytes. Never fails.
std::u32string ToUcs4(std::string_view bytes);

// A byte that starts a two-byte Big5 character: the byte after it belongs to the character.
bool IsLeadByte(unsigned char b);

// Encodes Unicode as Big5. A character without a Big5 form becomes '?'.
std::string FromUcs4(std::u32string_view text);

// True when the character has a Big5 form (ASCII included), or is an escaped byte.
bool HasBig5Form(char32_t ch);

// Number of Big5 bytes the character takes (1 or 2); 0 when it has no Big5 form.
int ByteLength(char32_t ch);

// A UTF-8 literal of the source code as Big5 bytes. Throws std::invalid_argument when a
// character has no Big5 form, so a bad literal shows up at the first use.
std::string FromUtf8(std::string_view utf8);

// Big5 bytes as UTF-8, for logs and test messages.
std::string ToUtf8(std::string_view bytes);

}  // namespace platform::big5
