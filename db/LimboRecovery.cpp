#include "db/LimboRecovery.h"

#include <ibase.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"
#include "db/TwoPhaseTransaction.h"

namespace db {
namespace {

// The server refused to settle a transaction of this database as not in limbo (any more).
class NotInLimbo : public EDatabaseError {
 public:
  NotInLimbo() : EDatabaseError("transaction is not in limbo") {}
};

// What became of one part of a transaction, as its database tells.
enum class PartState { Limbo, Owned, Committed, RolledBack, Absent, Unknown };

const char kLimboCount[] = "SELECT COUNT(*) FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1";
const char kLimboTransactions[] =
    "SELECT RDB$TRANSACTION_ID,"
    " CAST(RDB$TRANSACTION_DESCRIPTION AS VARCHAR(2048) CHARACTER SET OCTETS)"
    " FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1";
const char kTransactionState[] =
    "SELECT RDB$TRANSACTION_STATE FROM RDB$TRANSACTIONS"
    " WHERE RDB$TRANSACTION_ID = CAST(:ID AS BIGINT)";
const char kOwnerAttached[] =
    "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = CAST(:ID AS BIGINT)";
// Only these logins see the attachments of every user in MON$.
const char kSeesEveryAttachment[] =
    "SELECT COUNT(*) FROM MON$DATABASE WHERE CURRENT_USER = 'SYSDBA'"
    " OR CURRENT_ROLE = 'RDB$ADMIN' OR CURRENT_USER = TRIM(MON$OWNER)";

Statement WithId(const char* sql, std::uint64_t id) { return {sql, {{"ID", std::to_string(id)}}}; }

long long Count(ISqlSession& session, const Statement& statement) {
  return session.Count(statement);
}

bool SeesEveryAttachment(ISqlSession& session) {
  return Count(session, {kSeesEveryAttachment, {}}) > 0;
}

bool OwnerAttached(ISqlSession& session, std::uint64_t id) {
  return Count(session, WithId(kOwnerAttached, id)) > 0;
}

PartState StateOf(ISqlSession& session, std::uint64_t id) {
  const RowSet rows = session.Query(WithId(kTransactionState, id));
  if (rows.Rows.empty()) return PartState::Absent;
  switch (static_cast<int>(rows.Rows[0][0].Number)) {
    case 1:
      return SeesEveryAttachment(session) && !OwnerAttached(session, id) ? PartState::Limbo
                                                                         : PartState::Owned;
    case 2:
      return PartState::Committed;
    case 3:
      return PartState::RolledBack;
    default:
      return PartState::Unknown;
  }
}

// Commits or rolls back one part in limbo, through the client library's reconnect, within the
// call time-out of the attachment. Raises NotInLimbo when the part is not in limbo.
void Settle(ISqlSession& session, std::uint64_t id, bool commit) {
  std::string number;
  for (int i = 0; i < (id > 0xFFFFFFFFu ? 8 : 4); ++i)
    number += static_cast<char>((id >> (8 * i)) & 0xFF);
  firebird::Attachment& attachment = AttachmentOf(session);
  isc_tr_handle transaction = 0;
  firebird::UnderDeadline({&attachment}, [&] {
    ISC_STATUS_ARRAY status;
    if (isc_reconnect_transaction(status, attachment.Handle(), &transaction,
                                  static_cast<short>(number.size()), number.data())) {
      if (status[0] == isc_arg_gds && status[1] == isc_no_recon) throw NotInLimbo();
      firebird::ThrowStatus(status, nullptr);
    }
    if (commit ? isc_commit_transaction(status, &transaction)
               : isc_rollback_transaction(status, &transaction)) {
      std::string reason;
      try {
        firebird::ThrowStatus(status, nullptr);
      } catch (const EDatabaseError& error) {
        reason = error.what();
      }
      // Left in limbo as it was, whatever the decision: a later recovery decides the same.
      LeavePrepared(attachment, &transaction);
      throw EDatabaseError(reason);
    }
  });
}

// The index of the part on the database in limbo: the one of its transaction number, and of its
// location where two parts share the number.
std::size_t OwnPart(const TransactionDescription& description, std::uint64_t id,
                    const std::string& location) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < description.Parts.size(); ++i)
    if (description.Parts[i].Id == id && (!found || description.Parts[i].Location == location))
      found = i;
  return found.value_or(description.Parts.size());
}

}  // namespace

// The sessions of the other databases of one recovery, each attached once; null for one that
// cannot be reached now.
struct LimboRecovery::Settlement {
  LimboRecovery& recovery;
  ISqlSession& own;
  const std::string& ownLocation;
  std::map<std::string, std::unique_ptr<ISqlSession>> others;

  ISqlSession* SessionOf(const std::string& location) {
    if (location == ownLocation) return &own;
    auto found = others.find(location);
    if (found != others.end()) return found->second.get();
    ParamList params = recovery.login_;
    params.SetValue("Database", location);
    std::unique_ptr<ISqlSession> session;
    try {
      session = recovery.driver_.Connect(params);
    } catch (const std::exception&) {
    }
    return others.emplace(location, std::move(session)).first->second.get();
  }

  PartState StateOf(const TransactionPart& part) {
    ISqlSession* session = SessionOf(part.Location);
    if (!session) return PartState::Unknown;
    try {
      return db::StateOf(*session, part.Id);
    } catch (const std::exception&) {
      return PartState::Unknown;
    }
  }

  // Decides for the transaction whose part `own` is in limbo here and settles every part in
  // limbo; nullopt when it is left alone.
  std::optional<LimboResolution> Resolve(const TransactionDescription& description,
                                         std::size_t ownIndex) {
    std::vector<PartState> states;
    for (std::size_t i = 0; i < description.Parts.size(); ++i) {
      PartState state = i == ownIndex ? PartState::Limbo : StateOf(description.Parts[i]);
      // No row: committed when it prepared before the part in limbo, never prepared after it.
      if (state == PartState::Absent)
        state = i < ownIndex ? PartState::Committed : PartState::RolledBack;
      states.push_back(state);
    }
    auto any = [&](PartState state) {
      return std::find(states.begin(), states.end(), state) != states.end();
    };
    if (any(PartState::Owned)) return std::nullopt;
    const bool commit = any(PartState::Committed);
    if (!commit && any(PartState::Unknown)) return std::nullopt;
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (states[i] != PartState::Limbo) continue;
      if (i == ownIndex) {
        Settle(own, description.Parts[i].Id, commit);
        continue;
      }
      // A part elsewhere that fails now is settled when its own database is recovered.
      try {
        Settle(*SessionOf(description.Parts[i].Location), description.Parts[i].Id, commit);
      } catch (const std::exception&) {
      }
    }
    return LimboResolution{commit, description.Parts};
  }
};

LimboRecovery::LimboRecovery(ISqlDriver& driver, ParamList login, std::string centralLocation)
    : driver_(driver), login_(std::move(login)), centralLocation_(std::move(centralLocation)) {}

RecoveryReport LimboRecovery::Recover(ISqlSession& session, const std::string& location) {
  RecoveryReport report;
  if (Count(session, {kLimboCount, {}}) == 0) return report;  // the common case, one round trip
  std::vector<std::pair<std::uint64_t, TransactionDescription>> ours;
  for (const std::vector<Cell>& row : session.Query({kLimboTransactions, {}}).Rows) {
    std::optional<TransactionDescription> description = TransactionDescription::Decode(row[1].Text);
    if (!description) continue;
    const auto& parts = description->Parts;
    if (std::none_of(parts.begin(), parts.end(), [&](const TransactionPart& part) {
          return part.Location == centralLocation_;
        }))
      continue;
    ours.emplace_back(static_cast<std::uint64_t>(std::stoull(row[0].Text)), *description);
  }
  if (ours.empty()) return report;
  if (!SeesEveryAttachment(session)) {
    report.NeedsAdministrator = true;
    report.Left = static_cast<int>(ours.size());
    return report;
  }
  Settlement settlement{*this, session, location, {}};
  for (const auto& [id, description] : ours) {
    const std::size_t ownIndex = OwnPart(description, id, location);
    std::optional<LimboResolution> resolution;
    try {
      if (ownIndex < description.Parts.size() && !OwnerAttached(session, id))
        resolution = settlement.Resolve(description, ownIndex);
    } catch (const NotInLimbo&) {
      ++report.EndedMeanwhile;
      continue;
    }
    if (resolution)
      report.Resolved.push_back(std::move(*resolution));
    else
      ++report.Left;
  }
  return report;
}

}  // namespace db
