#include "db/ConnectionProfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/IniFile.h"

namespace db {
namespace {

// Refuses a missing file, or one that group or others may use: like a password file of
// libpq, a profile others can read gives the password away.
void CheckProfileFile(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0)
    throw EDatabaseError("Connection profile file " + file + " not found");
  if ((info.st_mode & 077) != 0)
    throw EDatabaseError("Connection profile file " + file +
                         " is open to group or others; it holds a password: run chmod 600 " + file);
}

}  // namespace

std::string ConnectionProfileFile(const std::string& executableDir) {
  if (const char* file = std::getenv("VARNEL_DBXCONNECTIONS"); file && *file) return file;
  return (std::filesystem::path(executableDir) / "dbxconnections.ini").string();
}

ParamList ReadConnectionProfile(const std::string& file, const std::string& profileName) {
  CheckProfileFile(file);
  platform::TIniFile ini(file);
  if (!ini.SectionExists(profileName))
    throw EDatabaseError("Connection profile " + profileName + " not found in " + file);
  ParamList params;
  for (const std::string& key : ini.ReadSection(profileName))
    params.SetValue(key, ini.ReadString(profileName, key, ""));
  return params;
}

TSQLConnection::ProfileLoader ConnectionProfileLoader(std::string executableDir) {
  return [executableDir = std::move(executableDir)](const std::string& profileName) {
    return ReadConnectionProfile(ConnectionProfileFile(executableDir), profileName);
  };
}

}  // namespace db
