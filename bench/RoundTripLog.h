#pragma once
// The round trips of each call into the database driver, as a delaying relay counted them: a
// driver that wraps the real one and notes, for every attach, statement, end of a read group and
// detach, how many round trips the relay carried meanwhile.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/DelayingRelay.h"
#include "db/Sql.h"

namespace bench {

class TRoundTripLog {
 public:
  void Add(std::string what, long trips) { entries_.emplace_back(std::move(what), trips); }
  void Clear() { entries_.clear(); }
  long Total() const;
  // "what n, what n, ... = total"
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, long>> entries_;
};

class TCountingDriver final : public db::ISqlDriver {
 public:
  // `centralPath` tells the central database from the terminal one in the log.
  TCountingDriver(std::shared_ptr<db::ISqlDriver> inner, const TDelayingRelay& relay,
                  TRoundTripLog& log, std::string centralPath)
      : inner_(std::move(inner)), relay_(relay), log_(log), centralPath_(std::move(centralPath)) {}

  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override;

 private:
  std::shared_ptr<db::ISqlDriver> inner_;
  const TDelayingRelay& relay_;
  TRoundTripLog& log_;
  std::string centralPath_;
};

}  // namespace bench
