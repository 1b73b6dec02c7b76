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

class RoundTripLog {
 public:
  void Add(std::string what, long trips) { entries_.emplace_back(std::move(what), trips); }
  void Clear() { entries_.clear(); }
  long Total() const;
  // "what n, what n, ... = total"
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, long>> entries_;
};

class CountingDriver final : public db::ISqlDriver {
 public:
  // `centralPath` tells the central database from the terminal one in the log.
  CountingDriver(std::shared_ptr<db::ISqlDriver> inner, const DelayingRelay& relay,
                 RoundTripLog& log, std::string centralPath)
      : inner_(std::move(inner)), relay_(relay), log_(log), centralPath_(std::move(centralPath)) {}

  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override;

 private:
  std::shared_ptr<db::ISqlDriver> inner_;
  const DelayingRelay& relay_;
  RoundTripLog& log_;
  std::string centralPath_;
};

}  // namespace bench
