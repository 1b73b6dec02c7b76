#pragma once
// Statements on a Firebird attachment through the client library's own DSQL calls: each
// statement is prepared once (one round trip, its parameters and columns described with it),
// and a prepared statement runs again in any later transaction of the same attachment.
#include <ibase.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "db/Sql.h"

namespace db::firebird {

// The client library's error in the status vector as EDatabaseError (ERowsLocked when a row is
// held by another transaction, EConnectionLost when the attachment is gone): the message lines
// of the status joined by line breaks, passed through `mask` (which hides the password).
[[noreturn]] void ThrowStatus(const ISC_STATUS* status,
                              const std::function<std::string(std::string)>& mask);

// What a statement prepared earlier on the attachment would miss of the tables as they are now:
// the count, numbers and format versions of the database's tables and views, read in one round
// trip (prepared, run and fetched at once) within the transaction. A prepared statement keeps the
// tables' columns as they were at its prepare (Firebird 3 runs it on unchanged after another
// attachment added or dropped a column, "SELECT *" included), so a statement kept across a
// change of the stamp must be prepared again.
std::string SchemaStamp(isc_db_handle* attachment, isc_tr_handle* transaction,
                        const std::function<std::string(std::string)>& mask);

// The number a statement without parameters counts (one row, one whole number) and the tables'
// stamp, read together in one round trip.
struct StampedCount {
  long long Count = 0;
  std::string Stamp;
};
StampedCount CountWithSchemaStamp(isc_db_handle* attachment, isc_tr_handle* transaction,
                                  const std::string& countSql,
                                  const std::function<std::string(std::string)>& mask);

// A statement text with its `:NAME` parameters replaced by `?`, and the names in their order.
// Quoted texts and quoted names are left alone.
struct Placeholders {
  std::string Sql;
  std::vector<std::string> Names;
};
Placeholders ReplaceNamedParams(const std::string& sql);

class PreparedStatement {
 public:
  using Masker = std::function<std::string(std::string)>;

  // Allocates and prepares the statement in the transaction; the error is the server's.
  PreparedStatement(isc_db_handle* attachment, isc_tr_handle* transaction, const std::string& sql,
                    Masker mask);
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Runs the statement with the values bound by name and fetches every row it returns.
  RowSet Query(isc_tr_handle* transaction, const std::vector<TParam>& params);
  // Runs the statement and reports the rows it inserted, updated or deleted.
  long long Execute(isc_tr_handle* transaction, const std::vector<TParam>& params);
  // Lets the statement go without a call: its attachment was abandoned.
  void Forget() { handle_ = 0; }

 private:
  struct Sqlda;
  // Prepares the statement and describes its columns and parameters.
  void Describe(isc_tr_handle* transaction, const std::string& sql);
  void Bind(const std::vector<TParam>& params);
  void Check(bool failed) const;

  // A parameter as the server described it, before a value was bound to it.
  struct Declared {
    short Type;
    short Length;
    short Subtype;
  };

  isc_stmt_handle handle_ = 0;
  Masker mask_;
  std::vector<std::string> names_;
  std::vector<Declared> declared_;
  std::unique_ptr<Sqlda> in_;
  std::unique_ptr<Sqlda> out_;
  mutable ISC_STATUS_ARRAY status_{};
};

// The prepared statements of one attachment by their text, the least recently used let go
// beyond `capacity`. A statement that failed is let go as well, so the next use prepares it
// afresh (for example after the tables it reads were altered); once `abandoned` tells that the
// attachment was abandoned, without a call.
class StatementCache {
 public:
  StatementCache(isc_db_handle* attachment, PreparedStatement::Masker mask,
                 std::function<bool()> abandoned = {}, std::size_t capacity = 32)
      : attachment_(attachment),
        mask_(std::move(mask)),
        abandoned_(std::move(abandoned)),
        capacity_(capacity) {}

  template <typename Work>
  auto Run(isc_tr_handle* transaction, const std::string& sql, Work&& work)
      -> decltype(work(std::declval<PreparedStatement&>())) {
    auto entry = Find(transaction, sql);
    try {
      return work(*entry->second);
    } catch (...) {
      if (abandoned_ && abandoned_()) entry->second->Forget();
      entries_.erase(entry);
      throw;
    }
  }

  bool Empty() const { return entries_.empty(); }
  // Lets every statement go (the drops travel with the next request to the server).
  void Clear() { entries_.clear(); }
  // Lets every statement go without a call: the attachment was abandoned.
  void Forget() {
    for (auto& entry : entries_) entry.second->Forget();
    entries_.clear();
  }

 private:
  using Entries = std::list<std::pair<std::string, std::unique_ptr<PreparedStatement>>>;
  Entries::iterator Find(isc_tr_handle* transaction, const std::string& sql);

  isc_db_handle* attachment_;
  PreparedStatement::Masker mask_;
  std::function<bool()> abandoned_;
  std::size_t capacity_;
  Entries entries_;  // most recently used first
};

}  // namespace db::firebird
