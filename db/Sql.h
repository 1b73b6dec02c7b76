#pragma once
// Statements, their bound parameters and the rows they return, independent of the driver.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace db {

// The step of a command's database work that failed.
enum class FailedStep {
  Unknown,
  Connecting,  // opening the attachment
  Starting,    // starting the transaction
  Executing,   // a statement
  Preparing,   // the first phase of a two-phase commit
  Committing,  // the commit (of one part, in a two-phase commit)
  Reading,     // reading rows (a reload after a correction)
};

// The step in the failure log's words ("committing").
const char* NameOf(FailedStep step);

// Errors of the data layer and of the database driver. The text is the driver's own message
// (Big5 bytes, as every text of the system). Where the error happened (the step and the
// database, as the program attaches it) is added by the code that knows it, on its way up.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  FailedStep Step() const { return step_; }
  const std::string& Database() const { return database_; }
  // Says where the error happened, unless a lower level already said so.
  void Locate(FailedStep step, const std::string& database) {
    if (step_ != FailedStep::Unknown) return;
    step_ = step;
    database_ = database;
  }

 private:
  FailedStep step_ = FailedStep::Unknown;
  std::string database_;
};

// A row a statement needs is held by another transaction: one left in limbo (prepared by a
// program or server that stopped before its commit), or one that kept it past the lock time-out.
class ERowsLocked : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The server ended the attachment (its database shut down, the attachment was killed) or the
// connection to it broke: nothing more can be asked on it, not even to roll back.
class EConnectionLost : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// A row a correction writes no longer holds what the window loaded (another workstation changed
// it meanwhile), or a transaction that is still running holds it right now.
class ERowChanged : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The SQL null as the value of a parameter.
struct SqlNull {
  bool operator==(const SqlNull&) const = default;
};

// A value bound by name: a text (Big5 bytes, sent unchanged), a floating-point number or null.
struct TParam {
  std::string Name;
  std::variant<std::string, double, SqlNull> Value;
};

struct Statement {
  std::string Sql;
  std::vector<TParam> Params;
};

enum class TFieldType { String, Integer, Float, DateTime, Other };

struct TFieldDef {
  std::string Name;
  TFieldType Type = TFieldType::String;
};

// One value of a row, held in its text form: texts as stored (Big5 bytes, blanks of CHAR
// columns kept), integers in decimal, floating-point and scaled numbers in the shortest general
// form (150, 99.5), null as the empty text. Numbers keep their value as well.
struct Cell {
  bool IsNull = true;
  std::string Text;
  double Number = 0;
};

struct RowSet {
  std::vector<TFieldDef> Fields;
  std::vector<std::vector<Cell>> Rows;
};

// Connection parameters in their order; names match without regard to case.
class ParamList {
 public:
  // Setting a name to the empty text removes it from the list.
  void SetValue(const std::string& name, const std::string& value);
  std::string Value(const std::string& name) const;
  bool Has(const std::string& name) const;
  void Clear() { items_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }
  bool operator==(const ParamList& other) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// One open database session of a driver.
class ISqlSession {
 public:
  virtual ~ISqlSession() = default;
  // Runs a statement that returns rows; all rows are fetched. It reads every row committed
  // before it ran.
  virtual RowSet Query(const Statement& statement) = 0;
  // Runs a statement that returns one row whose first column is a whole number (a count) and
  // returns that number, read as Query reads.
  virtual long long Count(const Statement& statement) {
    return static_cast<long long>(Query(statement).Rows.at(0).at(0).Number);
  }
  // Runs a statement that returns no rows and reports the rows it changed. Committed on its own.
  virtual long long Execute(const Statement& statement) = 0;
  // False once the server has gone away (shut down, connection ended); the session is then of
  // no further use.
  virtual bool Connected() { return true; }
  // True when the session was given up because its server did not answer in time (also not
  // Connected): a statement is then not sent once more, which would only wait again.
  virtual bool Abandoned() { return false; }
  // Gives the session up at once, from any thread, while a call on it may be under way: its
  // connection is closed from this side without waiting for the server, the call under way
  // fails at once, and the session is then Abandoned. A session that cannot be given up so
  // leaves it (the default): it ends within its own bounds.
  virtual void Abandon() noexcept {}
  // From BeginReads to the matching EndReads the queries of the session form a group: they read
  // in one read-only transaction, which still reads what others committed before each query, and
  // the statements they run see the tables as they are at the group's start. Pairs may nest;
  // statements that change rows are never part of it.
  virtual void BeginReads() {}
  virtual void EndReads() {}
};

// How long a driver lets the network keep the program waiting, in seconds: the connect to a
// server, and the login and every call on an open session.
struct NetTimeouts {
  int ConnectSeconds = 5;
  int CallSeconds = 15;
};

// Opens sessions from connection parameters (Database, User_Name, Password, ...).
class ISqlDriver {
 public:
  virtual ~ISqlDriver() = default;
  virtual std::unique_ptr<ISqlSession> Connect(const ParamList& params) = 0;
  // The bounds of sessions opened from now on.
  virtual void SetTimeouts(const NetTimeouts& timeouts) {}
};

}  // namespace db
