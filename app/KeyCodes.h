#pragma once
// Key codes of the platform as the key handlers see them, and the invoice-kind code of a text.
#include <string>

namespace app {

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

// The first character of a combo item or a code field (all codes are one ASCII byte).
inline std::string FirstCharacter(const std::string& big5Text) { return big5Text.substr(0, 1); }

}  // namespace app
