/*
 * Converts a transaction description to and from its byte layout. Encode writes the version, the
 * host site and then a path and a number for each part; Decode walks the same items and accepts a
 * number only after the path it belongs to. Bytes that do not fit give nullopt, whereas a text too
 * long to write raises EDatabaseError.
 */
#include "db/TransactionDescription.h"

#include <unistd.h>

#include <climits>

#include "db/Sql.h"

namespace db {
namespace {

// The kinds of item (alice/tdr.h of Firebird).
constexpr unsigned char kVersion = 1;
constexpr unsigned char kHostSite = 1;
constexpr unsigned char kDatabasePath = 2;
constexpr unsigned char kTransactionId = 3;

void AddItem(std::string& bytes, unsigned char kind, const std::string& value) {
  // The length has a single byte, so a longer value would be stored with a wrong length and garble
  // the items after it.
  if (value.size() > UCHAR_MAX)
    throw EDatabaseError("a transaction description item is longer than 255 bytes: " + value);
  bytes += static_cast<char>(kind);
  bytes += static_cast<char>(value.size());
  bytes += value;
}

std::string LittleEndian(std::uint64_t value) {
  std::string bytes;
  // Numbers up to 0xFFFFFFFF take 4 bytes, larger ones 8: 258 becomes 02 01 00 00.
  const int size = value > 0xFFFFFFFFu ? 8 : 4;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

std::string TransactionDescription::Encode() const {
  std::string bytes(1, static_cast<char>(kVersion));
  AddItem(bytes, kHostSite, HostSite);
  for (const TransactionPart& part : Parts) {
    AddItem(bytes, kDatabasePath, part.Location);
    AddItem(bytes, kTransactionId, LittleEndian(part.Id));
  }
  return bytes;
}

std::optional<TransactionDescription> TransactionDescription::Decode(const std::string& bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != kVersion) return std::nullopt;
  TransactionDescription description;
  // Set between a path and its number. A number without a path, or a path left without one at the
  // end, makes the bytes invalid.
  bool pathPending = false;
  for (std::size_t at = 1; at < bytes.size();) {
    // Both header bytes must be there before they are read, and below the whole value.
    if (at + 2 > bytes.size()) return std::nullopt;
    const unsigned char kind = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
    if (at + 2 + length > bytes.size()) return std::nullopt;
    const std::string value = bytes.substr(at + 2, length);
    at += 2 + length;
    switch (kind) {
      case kHostSite:
        description.HostSite = value;
        break;
      case kDatabasePath:
        description.Parts.push_back({value, 0});
        pathPending = true;
        break;
      case kTransactionId: {
        if (!pathPending || value.empty() || value.size() > 8) return std::nullopt;
        std::uint64_t id = 0;
        // Runs from the last byte, the most significant, down: 02 01 00 00 gives 258 again.
        for (std::size_t i = value.size(); i-- > 0;)
          id = (id << 8) | static_cast<unsigned char>(value[i]);
        description.Parts.back().Id = id;
        pathPending = false;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (pathPending || description.Parts.empty()) return std::nullopt;
  return description;
}

std::string HostSite() {
  // The last byte is kept out of the call and stays zero, so a name cut to fit is still
  // terminated.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace db
