#pragma once
// The description Firebird keeps with every prepared part of a transaction over several
// databases (RDB$TRANSACTIONS.RDB$TRANSACTION_DESCRIPTION), in the layout its client library and
// gfix use: a version byte, then items of one kind byte, one length byte and the value: the host
// site (the workstation's name), then for every part in prepare order the database's location
// and the part's transaction number (little-endian). gfix -list and gfix -two_phase read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

struct TransactionPart {
  std::string Location;  // "address:path", as the program attaches it
  std::uint64_t Id = 0;  // the part's transaction number on that database
  bool operator==(const TransactionPart&) const = default;
};

struct TransactionDescription {
  std::string HostSite;
  std::vector<TransactionPart> Parts;  // in the order they prepare and commit

  // The bytes to store; texts longer than an item holds (255 bytes) are refused.
  std::string Encode() const;
  // The description read back; nullopt for bytes in another layout.
  static std::optional<TransactionDescription> Decode(const std::string& bytes);
  bool operator==(const TransactionDescription&) const = default;
};

// This workstation's name, as the host site of a description.
std::string HostSite();

}  // namespace db
