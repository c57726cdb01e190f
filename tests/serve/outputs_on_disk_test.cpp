// What export, make-list and report leave on the disk: each file synced
// before it is closed and before its folder is renamed into place (strace,
// as a run's record is checked), and a folder made whole elsewhere gets the
// mode of any new folder, 0777 & ~umask, not the temporary folder's 0700.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "serve/serve_fixture.h"
#include "support/text.h"
#include "support/tool_run.h"
#include "support/traced_run.h"
#include "tools/export/export.h"
#include "tools/report/report.h"

namespace rsvp::testing {
namespace {

namespace fs = std::filesystem;

// Runs rsvp `args` under strace; its syncs, closes and renames, with each
// descriptor's path, written to `log`. The exit status, or -1.
int run_traced(const std::string& log, const std::vector<std::string>& args) {
  std::vector<std::string> command = {RSVP_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return rsvp::testing::run_traced("fsync,fdatasync,close,rename,renameat,renameat2", log, command);
}

// The path strace shows for the call's first descriptor ("fsync(3</a/b>)").
std::string descriptor_path(const std::string& call) {
  const std::size_t from = call.find('<');
  const std::size_t to = call.find(">)");
  return from == std::string::npos || to == std::string::npos
             ? ""
             : call.substr(from + 1, to - from - 1);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A study with one session of three lines collected.
class Collected {
 public:
  Collected() : f_("sqlite") {
    const Link link = f_.open("P01");
    for (int n = 1; n <= 3; ++n) {
      f_.post_line(link, n, native_session().lines.at(static_cast<std::size_t>(n - 1)));
    }
    f_.stop_server();
  }
  ServeFixture& fixture() { return f_; }

 private:
  ServeFixture f_;
};

TEST(OutputsOnDisk, EachOutputIsSyncedBeforeItIsClosedAndItsFolderRenamed) {
  if (strace_program().empty()) {
    GTEST_SKIP() << "strace is not installed (Debian: strace)";
  }
  Collected collected;
  ServeFixture& f = collected.fixture();
  const std::string dir = f.dir();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // each must be synced before its close
    std::string folder;              // renamed into place after every sync; "" for none
  } rows[] = {
      {"export",
       {"export", f.study_file(), "-o", dir + "/out", "--db", f.db()},
       {"session-0001.txt", "session-0001.txt.session.json", "export.csv"},
       dir + "/out"},
      {"make-list",
       {"make-list", "--seed", "3", "-o", dir + "/list.txt", "--answers", dir + "/keys"},
       {dir + "/list.txt", dir + "/keys"},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string log = dir + "/calls-" + row.what;
    const int status = run_traced(log, row.args);
    if (status == 127 || slurp(log).empty()) {
      GTEST_SKIP() << "strace cannot trace here";
    }
    ASSERT_EQ(status, 0) << slurp(log);
    std::map<std::string, int>
        state;  // per file: 1 synced, 2 closed after a sync, -1 closed unsynced
    bool folder_renamed = false;
    for (const std::string& call : split_lines(slurp(log))) {
      const std::string path = descriptor_path(call);
      for (const std::string& file : row.files) {
        const bool named = file.front() == '/' ? path == file
                                               : path.ends_with("/" + file) &&
                                                     path.find("/.out.") != std::string::npos;
        if (!named) {
          continue;
        }
        if (call.find("sync(") != std::string::npos && call.find(") = 0") != std::string::npos) {
          state[file] = folder_renamed ? -2 : 1;
        } else if (call.find("close(") != std::string::npos) {
          // Closed once synced; another descriptor of it (a lock's) may close later.
          state[file] = state[file] == 1 || state[file] == 2 ? 2 : -1;
        }
      }
      if (!row.folder.empty() && call.find("rename") != std::string::npos &&
          call.find("\"" + row.folder + "\"") != std::string::npos) {
        folder_renamed = true;
      }
    }
    for (const std::string& file : row.files) {
      EXPECT_EQ(state[file], 2) << file << " (1: never closed, -1: closed before a sync)\n"
                                << slurp(log);
    }
    EXPECT_EQ(folder_renamed, !row.folder.empty()) << slurp(log);
  }
}

TEST(OutputsOnDisk, AFolderMadeWholeElsewhereGetsTheModeOfANewFolder) {
  Collected collected;
  ServeFixture& f = collected.fixture();
  const std::string results = f.dir() + "/results.txt";
  std::ofstream(results, std::ios::binary) << native_session().text;
  const mode_t before = ::umask(0);
  for (const mode_t mask : {022, 002, 027}) {
    ::umask(mask);
    const std::string suffix = std::to_string(mask);
    const ToolRun exported = run_tool(
        tools::export_main, {f.study_file(), "-o", f.dir() + "/export" + suffix, "--db", f.db()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const ToolRun reported =
        run_tool(tools::report::report_main, {results, "-o", f.dir() + "/report" + suffix});
    ASSERT_EQ(reported.status, 0) << reported.err;
    for (const std::string& made : {"/export" + suffix, "/report" + suffix}) {
      SCOPED_TRACE(made);
      struct stat st {};
      ASSERT_EQ(::stat((f.dir() + made).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
    }
  }
  ::umask(before);
}

}  // namespace
}  // namespace rsvp::testing
