/*
 * Converts between Big5 bytes, UCS-4 and UTF-8, taking ASCII directly and looking two-byte
 * characters up in one shared table. ToUcs4 and FromUcs4 do the main work, and the UTF-8 functions
 * go through UCS-4 to reach them. The table is built by the first lookup that needs it, so purely
 * ASCII text never touches iconv. Decoder and encoder must agree on the escape range, or
 * undecodable bytes would not come back unchanged.
 */
#include "platform/Big5.h"

#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace platform::big5 {
namespace {

// Bytes 0x80 to 0xFF become 0x10FF80 to 0x10FFFF, so the highest escape is exactly the last
// Unicode code point.
constexpr char32_t kEscapeBase = 0x10FF00;

bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Both directions of code page 950, built once from glibc's iconv tables. Only codes that survive
// the round trip byte for byte are kept, so decoding and encoding again never changes a byte.
class CodeTable {
 public:
  // The static is built once even when several threads arrive together; if the constructor throws,
  // the next call tries again.
  static const CodeTable& Get() {
    static const CodeTable table;
    return table;
  }

  // Returns 0 when the pair is no character. Any trail value is accepted, but lead must be at
  // least 0x80 to stay inside the table.
  char32_t Decode(unsigned char lead, unsigned char trail) const {
    return decode_[Index(lead, trail)];
  }

  // 0 when the character has no two-byte form.
  std::uint16_t Encode(char32_t ch) const {
    auto it = encode_.find(ch);
    return it == encode_.end() ? 0 : it->second;
  }

 private:
  // Each lead byte from 0x80 up owns a row of 256 entries: 0xA4 0x40 gives 36 * 256 + 64 = 9280.
  static std::size_t Index(unsigned char lead, unsigned char trail) {
    return (lead - 0x80) * 256u + trail;
  }

  CodeTable() : decode_(128 * 256, 0) {
    iconv_t toUcs = iconv_open("UCS-4LE", "CP950");
    iconv_t fromUcs = iconv_open("CP950", "UCS-4LE");
    if (toUcs == reinterpret_cast<iconv_t>(-1) || fromUcs == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("iconv has no CP950 conversion on this system");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t ch = 0;
        if (!Convert(toUcs, in, 2, reinterpret_cast<char*>(&ch), 4)) continue;
        char back[2] = {};
        if (!Convert(fromUcs, reinterpret_cast<char*>(&ch), 4, back, 2)) continue;
        // Where several codes decode to one character, only the code iconv encodes it back to
        // passes, so no character has two entries in encode_.
        if (back[0] != in[0] || back[1] != in[1]) continue;
        decode_[Index(lead, trail)] = ch;
        encode_.emplace(ch, static_cast<std::uint16_t>(lead << 8 | trail));
      }
    }
    iconv_close(toUcs);
    iconv_close(fromUcs);
  }

  // Converts exactly `inLen` bytes into exactly `outLen` bytes, or fails.
  static bool Convert(iconv_t cd, char* in, std::size_t inLen, char* out, std::size_t outLen) {
    // Null buffers reset the conversion state, so a failed pair cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t inLeft = inLen, outLeft = outLen;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
    // A result shorter than asked for, such as a one-byte encoding, counts as a failure too.
    return inLeft == 0 && outLeft == 0;
  }

  std::vector<char32_t> decode_;
  std::unordered_map<char32_t, std::uint16_t> encode_;
};

// The ranges give one to four bytes: U+4E2D becomes E4 B8 AD, and an escaped byte takes the
// four-byte branch.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= utf8.size())
      throw std::invalid_argument("malformed UTF-8 literal");
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes.
    char32_t ch = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      ch = ch << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += ch;
    i += extra + 1;
  }
  return out;
}

}  // namespace

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

std::u32string ToUcs4(std::string_view bytes) {
  const CodeTable* table = nullptr;
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += b;
      continue;
    }
    if (IsLeadByte(b) && i + 1 < bytes.size()) {
      if (!table) table = &CodeTable::Get();
      char32_t ch = table->Decode(b, static_cast<unsigned char>(bytes[i + 1]));
      if (ch != 0) {
        out += ch;
        ++i;
        continue;
      }
    }
    // Only this byte is escaped; the next is examined afresh. 0xA4 0x20 gives 0x10FFA4 and then a
    // plain space.
    out += kEscapeBase + b;
  }
  return out;
}

int ByteLength(char32_t ch) {
  if (ch < 0x80) return 1;
  if (ch >= kEscapeBase + 0x80 && ch <= kEscapeBase + 0xFF) return 1;
  return CodeTable::Get().Encode(ch) != 0 ? 2 : 0;
}

bool HasBig5Form(char32_t ch) { return ByteLength(ch) != 0; }

std::string FromUcs4(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t ch : text) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch >= kEscapeBase + 0x80 && ch <= kEscapeBase + 0xFF) {
      out += static_cast<char>(ch - kEscapeBase);
    } else if (std::uint16_t code = CodeTable::Get().Encode(ch)) {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      out += '?';
    }
  }
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::u32string text = DecodeUtf8(utf8);
  // Checked before encoding, because FromUcs4 would silently put '?' in place of such a character.
  for (char32_t ch : text)
    if (!HasBig5Form(ch))
      throw std::invalid_argument("literal has a character without a Big5 form");
  return FromUcs4(text);
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  for (char32_t ch : ToUcs4(bytes)) AppendUtf8(out, ch);
  return out;
}

}  // namespace platform::big5
