/*
 * Gives one test two private databases by copying cached samples, and talks to them in two ways:
 * over SQL sessions and through Firebird's command-line tools. Construction first obtains the
 * password, then the samples, then makes the copies, and fails at the first of these that is not
 * available. Sessions are opened on first use and kept until the database is shut down or the
 * fixture goes. The tools run as child processes that reach the same copies through the server, so
 * shutting down and bringing online act on these copies and leave other databases alone.
 */
#include "tests/support/FirebirdFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "db/ConnectionProfile.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

const int kServerPort = 3050;
const char* const kStartHint = ": start it with scripts/start-firebird.sh (as root)";

// An environment variable that is set but empty counts as unset.
std::string RunDir() {
  if (const char* dir = std::getenv("VARNEL_RUN_DIR"); dir && *dir) return dir;
  return std::string(VARNEL_SOURCE_DIR) + "/run";
}

// Shows only that something accepts connections on the port, not that it is Firebird.
bool LocalPortAnswers(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answers = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return answers;
}

// The port is tried before the profile is looked for, so a stopped server is reported as such even
// when an old profile still lies there. Runs in the constructor's initializer list, before any
// folder is made.
std::string ServerPassword() {
  if (!LocalPortAnswers(kServerPort))
    throw std::runtime_error("No Firebird server on 127.0.0.1:3050" + std::string(kStartHint));
  const std::string profileFile = RunDir() + "/dbxconnections.ini";
  if (!fs::exists(profileFile))
    throw std::runtime_error("No " + profileFile + std::string(kStartHint));
  return db::ReadConnectionProfile(profileFile, "Quenra").Value("Password");
}

// A new folder whose name starts with the given path.
std::string MakeDir(const fs::path& prefix) {
  // mkdtemp replaces the six X in place, so the string is both the pattern and the resulting path.
  std::string pattern = prefix.string() + "XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder " + pattern);
  return pattern;
}

// A file that cannot be opened gives an empty text, not an error.
std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names the sample databases after what they are made from, so changed fixtures make new ones.
std::string FixtureDigest() {
  std::string sources;
  for (const char* file : {"tests/fixtures/central.sql", "tests/fixtures/terminal.sql",
                           "scripts/create-databases.sh", "scripts/firebird-env.sh"})
    sources += FileText(fs::path(VARNEL_SOURCE_DIR) / file);
  char digest[32];
  // Padded to 16 hex digits, so a hash of 0x2a becomes 000000000000002a.
  std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(sources));
  return digest;
}

struct SampleFiles {
  fs::path central;
  fs::path terminal;
};

// The sample databases, built from the fixtures by scripts/create-databases.sh once and kept in
// $VARNEL_RUN_DIR/test-samples/<digest>: ctest runs every test as a program of its own, and
// copying takes milliseconds where building takes seconds.
SampleFiles BuildSamples() {
  const fs::path cache = fs::path(RunDir()) / "test-samples";
  const std::string digest = FixtureDigest();
  const fs::path ready = cache / digest;
  // The folder's existence alone means its databases are complete, so it may appear under this
  // name only after the script has succeeded.
  if (!fs::exists(ready)) {
    fs::create_directories(cache);
    // Built beside the final folder, so the rename below stays within one file system and happens
    // in one step; other test programs never see half a sample.
    const fs::path building = MakeDir(cache / "building-");
    const std::string command = std::string(VARNEL_SOURCE_DIR) + "/scripts/create-databases.sh '" +
                                (building / "POSDATA.FDB").string() + "' '" +
                                (building / "POS_LOC.FDB").string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
      fs::remove_all(building);
      throw std::runtime_error("scripts/create-databases.sh failed to build the sample databases");
    }
    std::error_code lostRace;  // another test program may have finished first
    // Renaming onto a folder that already has files in it fails. The loser then drops its own
    // build and returns the winner's files, which come from the same sources.
    fs::rename(building, ready, lostRace);
    if (lostRace) fs::remove_all(building);
  }
  return {ready / "POSDATA.FDB", ready / "POS_LOC.FDB"};
}

const SampleFiles& Samples() {
  // Built at the first call and shared by all fixtures of the process. If building throws, the
  // next call tries again.
  static const SampleFiles samples = BuildSamples();
  return samples;
}

db::ParamList ParamsAt(const std::string& database, const std::string& password) {
  db::ParamList params;
  params.SetValue("Database", database);
  params.SetValue("User_Name", "SYSDBA");
  params.SetValue("Password", password);
  return params;
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file only its owner may read, from the first byte on (it holds the password).
void WritePrivateFile(const fs::path& file, const std::string& text) {
  // The mode given to open counts only when the file is created; fchmod covers one that already
  // existed with wider rights. A short write counts as a failure.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                 ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// socket never listens, so once it is closed a connection to that port is refused.
int UnusedLocalPort() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);
  return ntohs(address.sin_port);
}

FirebirdFixture::FirebirdFixture() : password_(ServerPassword()) {
  const SampleFiles& samples = Samples();
  dir_ = MakeDir(fs::temp_directory_path() / "varnel-fb-test-");
  centralPath_ = dir_ + "/POSDATA.FDB";
  terminalPath_ = dir_ + "/POS_LOC.FDB";
  fs::copy_file(samples.central, centralPath_);
  fs::copy_file(samples.terminal, terminalPath_);
}

// Members are destroyed only after this body, so the sessions are ended here by hand; otherwise
// the files would be deleted under open attachments. The error code keeps a failed removal from
// throwing out of the destructor.
FirebirdFixture::~FirebirdFixture() {
  central_.reset();
  terminal_.reset();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string FirebirdFixture::Location(SampleDb which) const {
  return "127.0.0.1:" + (which == SampleDb::Central ? centralPath_ : terminalPath_);
}

db::ParamList FirebirdFixture::Params(SampleDb which) const {
  return ParamsAt(Location(which), password_);
}

db::ParamList FirebirdFixture::UnreachableCentralParams() const {
  return ParamsAt("127.0.0.1/" + std::to_string(UnusedLocalPort()) + ":" + centralPath_, password_);
}

db::ISqlSession& FirebirdFixture::Session(SampleDb which) {
  // A reference to the member itself, so the new session is stored there. After ShutDown has
  // emptied it, the next call connects again.
  std::unique_ptr<db::ISqlSession>& session = which == SampleDb::Central ? central_ : terminal_;
  if (!session) session = driver_.Connect(Params(which));
  return *session;
}

db::RowSet FirebirdFixture::Query(SampleDb which, const std::string& sql,
                                  std::vector<db::TParam> params) {
  return Session(which).Query({sql, std::move(params)});
}

long long FirebirdFixture::Execute(SampleDb which, const std::string& sql,
                                   std::vector<db::TParam> params) {
  return Session(which).Execute({sql, std::move(params)});
}

void FirebirdFixture::FailHistoryInserts() {
  // The exception must exist before the triggers that name it. A second call on the same fixture
  // fails here, because the name is taken.
  Execute(SampleDb::Central,
          std::string("CREATE EXCEPTION E_HISTORY_REFUSED '") + kHistoryRefused + "'");
  for (const char* table : {"POINT_PACK_HIST", "BUSNUM_PACK_HIST"})
    Execute(SampleDb::Central, std::string("CREATE TRIGGER ") + table + "_REFUSE FOR " + table +
                                   " BEFORE INSERT AS BEGIN EXCEPTION E_HISTORY_REFUSED; END");
}

std::string FirebirdFixture::Gfix(SampleDb which, const std::vector<std::string>& arguments,
                                  const std::string& input) {
  return RunTool("gfix", which, arguments, input);
}

std::string FirebirdFixture::Gstat(SampleDb which, const std::vector<std::string>& arguments) {
  return RunTool("fbstat", which, arguments, {});  // Debian's name of gstat
}

// Starts the tool with the database as its last argument, feeds it the input, collects its output
// and error text together, and throws with that text unless it exits with 0. The error message
// names the first argument, so arguments must not be empty.
std::string FirebirdFixture::RunTool(const char* tool, SampleDb which,
                                     const std::vector<std::string>& arguments,
                                     const std::string& input) {
  std::vector<std::string> words = {tool};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(Location(which));
  // Made before the fork: the child only replaces itself.
  std::vector<std::string> environment = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + password_};
  // Inherited ISC_ variables are left out, so the user and password set above are the only ones
  // the tool sees.
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "ISC_", 4) != 0) environment.emplace_back(*variable);
  // These point into the strings above, so words and environment must not change from here on.
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& variable : environment) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int toGfix[2], fromGfix[2];
  if (::pipe(toGfix) != 0 || ::pipe(fromGfix) != 0)
    throw std::runtime_error(std::string(tool) + ": no pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::string(tool) + ": cannot start it");
  if (child == 0) {
    ::dup2(toGfix[0], STDIN_FILENO);
    ::dup2(fromGfix[1], STDOUT_FILENO);
    ::dup2(fromGfix[1], STDERR_FILENO);
    // The child must not keep the writing end of its own input, or it would never see that input
    // end.
    for (int fd : {toGfix[0], toGfix[1], fromGfix[0], fromGfix[1]}) ::close(fd);
    ::execvpe(tool, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(toGfix[0]);
  ::close(fromGfix[1]);
  [[maybe_unused]] const ssize_t written = ::write(toGfix[1], input.data(), input.size());
  ::close(toGfix[1]);
  std::string output;
  char buffer[4096];
  // Reads until the tool closes its output, and only then waits for it; waiting first could block
  // forever once the output fills the pipe.
  for (ssize_t got; (got = ::read(fromGfix[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  ::close(fromGfix[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // 127 means the tool could not be started. A tool ended by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string(tool) + " " + arguments.front() + " failed: " + output);
  return output;
}

// The fixture's own session is dropped first, since the shutdown would end it and leave a dead one
// behind for the next query. Until BringOnline, queries on this database cannot connect.
void FirebirdFixture::ShutDown(SampleDb which) {
  (which == SampleDb::Central ? central_ : terminal_).reset();
  Gfix(which, {"-shut", "full", "-force", "0"});
}

void FirebirdFixture::BringOnline(SampleDb which) { Gfix(which, {"-online"}); }

std::string FirebirdFixture::LimboTransactions(SampleDb which) { return Gfix(which, {"-list"}); }

// For a transaction over several databases gfix shows its parts and asks what to do with all of
// them ("Commit, rollback, or neither (c, r, or n)?").
void FirebirdFixture::RollBackLimbo(SampleDb which) { Gfix(which, {"-rollback", "all"}, "r\n"); }

// COUNT yields one row even when nothing is in limbo, so the at(0) calls find a value.
int FirebirdFixture::LimboCount(SampleDb which) {
  return static_cast<int>(
      Query(which, "SELECT COUNT(*) FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1")
          .Rows.at(0)
          .at(0)
          .Number);
}

bool FirebirdFixture::WaitUntilDetached(int pid) {
  // 200 rounds with pauses of 50 ms make 10 seconds, plus the time of the queries. Every query is
  // a transaction of its own, which matters because the monitoring tables keep one snapshot for a
  // whole transaction. The fixture's sessions belong to the test process, so its own pid would
  // never count as detached.
  for (int attempt = 0; attempt < 200; ++attempt) {
    bool attached = false;
    for (SampleDb which : {SampleDb::Central, SampleDb::Terminal})
      attached = attached || Query(which,
                                   "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = "
                                   "CAST(:PID AS INTEGER)",
                                   {{"PID", std::to_string(pid)}})
                                     .Rows.at(0)
                                     .at(0)
                                     .Number > 0;
    if (!attached) return true;
    ::usleep(50 * 1000);
  }
  return false;
}

void FirebirdFixture::WriteSettingsFiles(const std::string& dir, CentralServer central) const {
  db::ParamList centralParams =
      central == CentralServer::Reachable ? Params(SampleDb::Central) : UnreachableCentralParams();
  // The section name must match the one ServerPassword reads. The loop adds the database, user and
  // password, so the two kinds of central server differ only in the Database line.
  std::string profile = "[Quenra]\nDriverName=Interbase\n";
  for (const auto& [name, value] : centralParams.Items()) profile += name + "=" + value + "\n";
  profile += "SQLDialect=3\n";
  WritePrivateFile(fs::path(dir) / "dbxconnections.ini", profile);
  WriteFile(fs::path(dir) / "morlan.ini", "[default]\nPOS_LOC=" + terminalPath_ + "\n");
}

}  // namespace testing_support
