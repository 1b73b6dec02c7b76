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
  for (int scope = 0; scope < readScopes_; ++scope) session_->BeginReads();
  if (AfterOpen) AfterOpen(*this);
}

void TSQLConnection::Close() { session_.reset(); }

RowSet TSQLConnection::Query(const Statement& statement) {
  auto query = [&](ISqlSession& session) { return session.Query(statement); };
  try {
    return Run(query, RetryLostQueries);
  } catch (const ERowsLocked&) {
    if (!OnRowsHeld || !OnRowsHeld(*this)) throw;
  }
  return Run(query, RetryLostQueries);
}

long long TSQLConnection::Execute(const Statement& statement) {
  return Run([&](ISqlSession& session) { return session.Execute(statement); }, false);
}

ISqlSession& TSQLConnection::Session() {
  Open();
  return *session_;
}

void TSQLConnection::CloseIfGone() {
  if (session_ && !session_->Connected()) Close();
}

void TSQLConnection::BeginReads() {
  ++readScopes_;
  if (session_) session_->BeginReads();
}

void TSQLConnection::EndReads() {
  if (readScopes_ == 0) return;
  --readScopes_;
  if (session_) session_->EndReads();
}

// A statement that failed because the server went away is let go with its dead session, so the
// next statement connects afresh instead of failing until a restart. Only with `retryIfLost` is
// the statement sent once more, on that fresh session; otherwise its error is reported. A session
// given up because its server did not answer in time is let go too, but its statement is not
// sent again: a server that is silent would only keep the window waiting once more.
template <typename Work>
auto TSQLConnection::Run(Work&& work, bool retryIfLost)
    -> decltype(work(std::declval<ISqlSession&>())) {
  for (bool retried = false;; retried = true) {
    Open();
    try {
      return work(*session_);
    } catch (const EDatabaseError&) {
      if (session_->Connected()) throw;
      const bool silent = session_->Abandoned();
      Close();
      if (!retryIfLost || retried || silent) throw;
    }
  }
}

}  // namespace db
