#pragma once
// Windows key codes, as the key handlers see them.

namespace app {

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

}  // namespace app
