#pragma once
// Named connection profiles: the sections of a dbxconnections.ini file, each holding the
// parameters of one connection (DriverName, Database, User_Name, Password, ...).
#include <string>

#include "db/Sql.h"
#include "db/SqlConnection.h"

namespace db {

// The profile file: $VARNEL_DBXCONNECTIONS when set, else dbxconnections.ini in the given
// folder (the executable's).
std::string ConnectionProfileFile(const std::string& executableDir);

// The parameters of the named profile (section names without regard to case), in file order.
// The file holds a password, so it must not be open to group or others (mode 0600).
// Throws EDatabaseError naming the file when it is missing, too open or lacks the profile;
// the error never shows a value of the file.
ParamList ReadConnectionProfile(const std::string& file, const std::string& profileName);

// A TSQLConnection::ProfileLoader reading from ConnectionProfileFile(executableDir), looked up
// anew at every connect.
TSQLConnection::ProfileLoader ConnectionProfileLoader(std::string executableDir);

}  // namespace db
