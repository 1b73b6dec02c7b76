// The connection profile file: reading a named profile, refusing missing and loose files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "db/SqlConnection.h"
#include "tests/support/FirebirdFixture.h"

namespace {

namespace fs = std::filesystem;
using db::EDatabaseError;

// Writes profile files into a temporary folder and reads them back, then opens real connections
// whose parameters come from such a file. In the fixture, WriteProfile sets text and mode
// together, and ReadError runs a read that must fail, also checking that kSecret is absent from
// the message. The loader tests work in the folder of FirebirdFixture instead. They need
// VARNEL_DBXCONNECTIONS unset, since that variable takes precedence over the folder and is shared
// by the whole process.
const char* const kSecret = "pw-Quenra-7731";

class ConnectionProfileTest : public ::testing::Test {
 protected:
  ConnectionProfileTest() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string. The unique
    // folder keeps parallel runs apart.
    std::string pattern = (fs::temp_directory_path() / "varnel-profile-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    file_ = dir_ + "/dbxconnections.ini";
  }
  ~ConnectionProfileTest() override { fs::remove_all(dir_); }

  void WriteProfile(const std::string& text, mode_t mode = 0600) {
    // The temporary stream is closed at the end of this statement, so the text is written before
    // the mode changes. The chmod after it sets the exact bits whatever the umask, also on a file
    // left by an earlier call.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file_.c_str(), mode);
  }

  // The error of reading the profile; fails the test when there is none.
  std::string ReadError(const std::string& profile) {
    try {
      db::ReadConnectionProfile(file_, profile);
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(std::string(error.what()).find(kSecret), std::string::npos) << error.what();
      return error.what();
    }
    ADD_FAILURE() << "profile " << profile << " read without error";
    return {};
  }

  std::string dir_;
  std::string file_;
};

TEST_F(ConnectionProfileTest, ReadsTheNamedProfileInFileOrder) {
  // clang-format off
  WriteProfile(
      "[Other]\r\nDatabase=elsewhere:/x.fdb\r\nPassword=other\r\n"
      "[QUENRA]\r\nDriverName=Interbase\r\nDatabase=127.0.0.1:D:\\Quenra\\Data\\Data11\\POSDATA.GDB\r\n"
      "RoleName=RoleName\r\nuser_name=SYSDBA\r\nPassword=" + std::string(kSecret) +
      "\r\nServerCharSet=\r\nSQLDialect=3\r\nInterbase TransIsolation=ReadCommited\r\n");
  // clang-format on
  db::ParamList params = db::ReadConnectionProfile(file_, "Quenra");
  // The section is found as [QUENRA] although "Quenra" was asked for, and the Password of [Other]
  // does not leak in. Keys keep their spelling, values keep colons and backslashes, and the
  // carriage returns are gone.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DriverName", "Interbase"},
      {"Database", "127.0.0.1:D:\\Quenra\\Data\\Data11\\POSDATA.GDB"},
      {"RoleName", "RoleName"},
      {"user_name", "SYSDBA"},
      {"Password", kSecret},
      {"SQLDialect", "3"},
      {"Interbase TransIsolation", "ReadCommited"},
  };
  EXPECT_EQ(params.Items(), expected);  // the empty ServerCharSet is left out
  // Lookup ignores case: the key was stored as user_name.
  EXPECT_EQ(params.Value("User_Name"), "SYSDBA");
}

TEST_F(ConnectionProfileTest, MissingFileOrProfileIsNamedInTheError) {
  // Nothing has been written to this test's folder yet, so the file itself is missing here.
  std::string missingFile = ReadError("Quenra");
  EXPECT_NE(missingFile.find(file_), std::string::npos) << missingFile;

  WriteProfile("[Other]\nPassword=" + std::string(kSecret) + "\n");
  std::string missingProfile = ReadError("Quenra");
  EXPECT_NE(missingProfile.find(file_), std::string::npos) << missingProfile;
  EXPECT_NE(missingProfile.find("Quenra"), std::string::npos) << missingProfile;
}

TEST_F(ConnectionProfileTest, ProfileOpenToGroupOrOthersIsRefused) {
  // Together these cover each of the six group and other bits on its own, for example 0610 for
  // group execute and 0602 for others' write. One such bit is enough for a refusal.
  for (mode_t mode : {0644, 0640, 0604, 0620, 0602, 0610, 0601}) {
    WriteProfile("[Quenra]\nPassword=" + std::string(kSecret) + "\n", mode);
    std::string error = ReadError("Quenra");
    EXPECT_NE(error.find(file_), std::string::npos) << std::oct << mode << ": " << error;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << std::oct << mode << ": " << error;
  }
  // The owner's bits do not have to be 0600 exactly: a read-only file passes, since group and
  // others have nothing.
  WriteProfile("[Quenra]\nPassword=" + std::string(kSecret) + "\n", 0400);
  EXPECT_EQ(db::ReadConnectionProfile(file_, "Quenra").Value("Password"), kSecret);
}

TEST_F(ConnectionProfileTest, FileIsBesideTheExecutableUnlessTheEnvironmentNamesOne) {
  const char* saved = std::getenv("VARNEL_DBXCONNECTIONS");
  // Copied because the pointer from getenv may become invalid once the variable is changed. The
  // pointer is afterwards used only to tell an unset variable from an empty one.
  const std::string savedValue = saved ? saved : "";
  ::unsetenv("VARNEL_DBXCONNECTIONS");
  EXPECT_EQ(db::ConnectionProfileFile("/opt/varnel/bin"), "/opt/varnel/bin/dbxconnections.ini");
  ::setenv("VARNEL_DBXCONNECTIONS", "/etc/varnel/profiles.ini", 1);
  EXPECT_EQ(db::ConnectionProfileFile("/opt/varnel/bin"), "/etc/varnel/profiles.ini");
  if (saved)
    ::setenv("VARNEL_DBXCONNECTIONS", savedValue.c_str(), 1);
  else
    ::unsetenv("VARNEL_DBXCONNECTIONS");
}

// The central connection as the window sets it up, with the profile file in the folder.
std::unique_ptr<db::TSQLConnection> QuenraConnection(const std::string& executableDir) {
  ::unsetenv("VARNEL_DBXCONNECTIONS");
  auto connection = std::make_unique<db::TSQLConnection>("SQLConnection1",
                                                         std::make_shared<db::FirebirdDriver>());
  connection->ConnectionName = "Quenra";
  // Nothing is read at this point. The loader runs at connect and looks for the section named by
  // ConnectionName.
  connection->LoadParamsOnConnect = true;
  connection->LoadProfile = db::ConnectionProfileLoader(executableDir);
  return connection;
}

// The loader as the central connection uses it: the profile replaces the parameters at connect.
TEST(ConnectionProfileLoaderTest, CentralConnectionOpensWithTheProfile) {
  testing_support::FirebirdFixture database;
  database.WriteSettingsFiles(database.Dir());
  std::unique_ptr<db::TSQLConnection> central = QuenraConnection(database.Dir());
  db::TSQLConnection& connection = *central;
  // An address without a database, so the query can succeed only if the profile has replaced it
  // before connecting.
  connection.Params.SetValue("Database", "127.0.0.1:/nowhere.fdb");

  // No Open comes before this: the query opens the connection, and with it loads the profile.
  db::RowSet terminal = connection.Query(db::catalogue::TerminalByNumber("0002"));
  ASSERT_EQ(terminal.Rows.size(), 1u);
  EXPECT_EQ(connection.Params.Value("Database"), "127.0.0.1:" + database.CentralPath());
  EXPECT_EQ(connection.Params.Value("Password"), database.Password());
}

TEST(ConnectionProfileLoaderTest, UnreachableCentralProfileFailsAtConnect) {
  testing_support::FirebirdFixture database;
  database.WriteSettingsFiles(database.Dir(), testing_support::CentralServer::Unreachable);
  std::unique_ptr<db::TSQLConnection> central = QuenraConnection(database.Dir());
  db::TSQLConnection& connection = *central;
  try {
    connection.Open();
    FAIL() << "connected";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(std::string(error.what()).find(database.Password()), std::string::npos);
  }
  // A failed Open must leave the connection closed, so that a later attempt starts afresh.
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
