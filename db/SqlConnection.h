#pragma once
// A database connection as the window holds it: a parameter list, opened on demand, with an
// optional named profile whose parameters replace the list each time the connection opens.
#include <functional>
#include <memory>
#include <string>

#include "db/Sql.h"

namespace db {

class TSQLConnection {
 public:
  using ProfileLoader = std::function<ParamList(const std::string& connectionName)>;

  TSQLConnection(std::string name, std::shared_ptr<ISqlDriver> driver);

  const std::string& Name() const { return name_; }

  ParamList Params;
  std::string ConnectionName;
  bool LoadParamsOnConnect = false;
  // Reads the named profile when LoadParamsOnConnect is set.
  ProfileLoader LoadProfile;
  // A query that fails because the server ended the session (shut down, restarted, connection
  // ended) is run once more on a fresh session. Statements that change rows never are.
  bool RetryLostQueries = false;
  // Called each time the connection opened a fresh session (to settle what an earlier program
  // left behind, e.g. transactions in limbo).
  std::function<void(TSQLConnection&)> AfterOpen;
  // Called when a query met a row held by another transaction (ERowsLocked): true when the
  // holder was settled (or ended meanwhile), and the query then runs once more; otherwise the
  // error stands.
  std::function<bool(TSQLConnection&)> OnRowsHeld;

  void Open();
  void Close();
  bool Connected() const { return session_ != nullptr; }

  // Statements open the connection first when it is closed.
  RowSet Query(const Statement& statement);
  long long Execute(const Statement& statement);

  // The open session (the connection opened first when closed), for work over several
  // connections at once.
  ISqlSession& Session();
  // Lets the session go when its server has gone away, so the next statement connects afresh.
  void CloseIfGone();
  // Queries between BeginReads and the matching EndReads form one group (see ISqlSession), also
  // across a fresh session opened meanwhile.
  void BeginReads();
  void EndReads();

 private:
  template <typename Work>
  auto Run(Work&& work, bool retryIfLost) -> decltype(work(std::declval<ISqlSession&>()));

  std::string name_;
  int readScopes_ = 0;
  std::shared_ptr<ISqlDriver> driver_;
  std::unique_ptr<ISqlSession> session_;
};

// Groups the queries of its lifetime on the connection (see ISqlSession::BeginReads).
class ReadScope {
 public:
  explicit ReadScope(TSQLConnection& connection) : connection_(connection) {
    connection_.BeginReads();
  }
  ~ReadScope() { connection_.EndReads(); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  TSQLConnection& connection_;
};

// A statement object that runs statements returning no rows.
class TSQLQuery {
 public:
  explicit TSQLQuery(TSQLConnection& connection) : connection_(connection) {}
  long long ExecSQL(const Statement& statement) { return connection_.Execute(statement); }
  TSQLConnection& Connection() const { return connection_; }

 private:
  TSQLConnection& connection_;
};

}  // namespace db
