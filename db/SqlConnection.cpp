#include "db/SqlConnection.h"

namespace db {

TSQLConnection::TSQLConnection(std::string name, std::shared_ptr<ISqlDriver> driver)
    : name_(std::move(name)), driver_(std::move(driver)) {}

void TSQLConnection::Open() {
  if (session_) return;
  if (LoadParamsOnConnect) {
    if (!LoadProfile) throw EDatabaseError(name_ + ": no connection profile reader");
    Params = LoadProfile(ConnectionName);
  }
  session_ = driver_->Connect(Params);
}

void TSQLConnection::Close() { session_.reset(); }

TRowSet TSQLConnection::Query(const TStatement& statement) {
  return Run([&](ISqlSession& session) { return session.Query(statement); });
}

long long TSQLConnection::Execute(const TStatement& statement) {
  return Run([&](ISqlSession& session) { return session.Execute(statement); });
}

ISqlSession& TSQLConnection::Session() {
  Open();
  return *session_;
}

void TSQLConnection::CloseIfGone() {
  if (session_ && !session_->Connected()) Close();
}

// A statement that failed because the server went away is reported as it is; the dead session
// is let go, so the next statement connects afresh instead of failing until a restart. The
// statement itself is never sent again.
template <typename Work>
auto TSQLConnection::Run(Work&& work) -> decltype(work(std::declval<ISqlSession&>())) {
  Open();
  try {
    return work(*session_);
  } catch (const EDatabaseError&) {
    if (!session_->Connected()) Close();
    throw;
  }
}

}  // namespace db
