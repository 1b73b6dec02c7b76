#pragma once
// Big5 bytes to and from the QString of a widget.
#include <QString>

#include <string>
#include <string_view>

namespace app::big5 {

QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

// The Big5 byte length of a text; characters without a Big5 form count 0.
int ByteLength(const QString& text);

}  // namespace app::big5
