#pragma once
// What the fuzz targets share: the input cut into texts, and a check that stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// The input as texts separated by NUL bytes, so a text holds any other byte; exactly `count`
// texts, the missing ones empty and the rest joined into the last.
inline std::vector<std::string> Texts(const std::uint8_t* data, std::size_t size,
                                      std::size_t count) {
  std::vector<std::string> texts(count);
  std::size_t text = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && text + 1 < count) {
      ++text;
      continue;
    }
    texts[text] += static_cast<char>(data[i]);
  }
  return texts;
}

// A property every input must keep; a broken one aborts, as a sanitizer report does.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", property);
  std::abort();
}

}  // namespace fuzz
