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
  Open();
  return session_->Query(statement);
}

long long TSQLConnection::Execute(const TStatement& statement) {
  Open();
  return session_->Execute(statement);
}

}  // namespace db
