/*
 * Charges database round trips to the calls that caused them by reading the relay's running
 * counter before and after each call and logging the difference. Connecting logs the attach, then
 * wraps the real session so that its later calls report to the same log, prefixed "central" or
 * "terminal". The log and the relay are held by reference, so both must outlive the driver and its
 * sessions.
 */
#include "bench/RoundTripLog.h"

#include "db/Catalogue.h"

namespace bench {
namespace {

// The catalogue's name of a statement, or the start of its text.
std::string StatementName(const db::Statement& statement) {
  const std::pair<const char*, db::Statement> known[] = {
      {"terminal lookup", db::catalogue::TerminalByNumber("")},
      {"header", db::catalogue::SaleHeader({})},
      {"items", db::catalogue::SaleItems({})},
  };
  // Only the SQL text is compared, so a sample built with blank arguments matches when its builder
  // yields the same text for real ones.
  for (const auto& [name, sample] : known)
    if (sample.Sql == statement.Sql) return name;
  return statement.Sql.substr(0, 24);
}

class CountingSession final : public db::ISqlSession {
 public:
  CountingSession(std::unique_ptr<db::ISqlSession> inner, std::string where,
                  const DelayingRelay& relay, RoundTripLog& log)
      : inner_(std::move(inner)), where_(std::move(where)), relay_(relay), log_(log) {}

  ~CountingSession() override {
    // Resetting here, not in the implicit member destruction, puts the real session's teardown
    // between the two counter readings.
    Counted("detach", [&] {
      inner_.reset();
      return 0;
    });
  }

  db::RowSet Query(const db::Statement& statement) override {
    return Counted(StatementName(statement), [&] { return inner_->Query(statement); });
  }
  long long Count(const db::Statement& statement) override {
    return Counted(StatementName(statement), [&] { return inner_->Count(statement); });
  }
  long long Execute(const db::Statement& statement) override {
    return Counted(StatementName(statement), [&] { return inner_->Execute(statement); });
  }
  bool Connected() override {
    return Counted("liveness check", [&] { return inner_->Connected(); });
  }
  // Passed on unlogged: trips made here appear in no entry.
  void BeginReads() override { inner_->BeginReads(); }
  void EndReads() override {
    Counted("end of reads", [&] {
      inner_->EndReads();
      return 0;
    });
  }

 private:
  template <typename Work>
  auto Counted(const std::string& what, Work&& work) -> decltype(work()) {
    const long before = relay_.RoundTrips();
    // The destructor logs after the work returns or throws, so failed calls count too. Readings of
    // 10 and 12 log 2.
    struct Note {
      ~Note() { log.Add(what, relay.RoundTrips() - before); }
      RoundTripLog& log;
      const DelayingRelay& relay;
      std::string what;
      long before;
    } note{log_, relay_, where_ + " " + what, before};
    return work();
  }

  std::unique_ptr<db::ISqlSession> inner_;
  std::string where_;
  const DelayingRelay& relay_;
  RoundTripLog& log_;
};

}  // namespace

long RoundTripLog::Total() const {
  long total = 0;
  for (const auto& entry : entries_) total += entry.second;
  return total;
}

std::string RoundTripLog::Text() const {
  // Entries of 3 and 1 end in " = 4"; an empty log gives " = 0".
  std::string text;
  for (const auto& [what, trips] : entries_)
    text += (text.empty() ? "" : ", ") + what + " " + std::to_string(trips);
  return text + " = " + std::to_string(Total());
}

std::unique_ptr<db::ISqlSession> CountingDriver::Connect(const db::ParamList& params) {
  // A substring search, so a host prefix before the path still matches.
  const std::string where =
      params.Value("Database").find(centralPath_) != std::string::npos ? "central" : "terminal";
  const long before = relay_.RoundTrips();
  std::unique_ptr<db::ISqlSession> session;
  try {
    session = inner_->Connect(params);
  } catch (...) {
    log_.Add(where + " attach (failed)", relay_.RoundTrips() - before);
    throw;
  }
  log_.Add(where + " attach", relay_.RoundTrips() - before);
  return std::make_unique<CountingSession>(std::move(session), where, relay_, log_);
}

}  // namespace bench
