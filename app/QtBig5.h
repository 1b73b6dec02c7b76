#pragma once
// Big5 bytes to and from the QString of a widget.
#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

namespace app::big5 {

QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

// The Big5 byte length of a text; characters without a Big5 form count 0.
int ByteLength(const QString& text);

// A text with its place markers %1, %2, ... filled with the values, in order (all Big5 bytes).
std::string Arg(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace app::big5
