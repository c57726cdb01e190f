// A broken study file stops `rsvp serve` before anything is served: every
// problem told at once, exit status 1, no database or admin file made. The
// lists are checked as a run reads them (rsvp check --strict), as files
// inside the list folder; the page's folder must hold the page.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serve/serve_fixture.h"
#include "support/tool_run.h"
#include "tools/serve/serve.h"

namespace rsvp::testing {
namespace {

namespace fs = std::filesystem;

const std::string head = "name = \"S\"\ntoken = \"0123456789abcdef\"\n";
const std::string good_list = "lists = [\"trials.txt\"]\n";

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string example_list() {
  std::ifstream in(RSVP_SOURCE_DIR "/examples/trials.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t start_of_line(const std::string& text, int line) {
  std::size_t at = 0;
  for (int n = 1; n < line; ++n) {
    at = text.find('\n', at) + 1;
  }
  return at;
}

// A study folder with a good list, lists that are wrong in the ways a run
// meets, a folder, a file outside and a page's folder lacking its program.
class StudyFolder {
 public:
  StudyFolder() : dir_(temporary_directory()) {
    const std::string list = example_list();
    write(dir_ + "/trials.txt", list);
    write(dir_ + "/cut.txt", list.substr(0, start_of_line(list, 51)));
    std::string bad_code = list;
    bad_code[start_of_line(list, 20)] = 'Z';  // a trial line's code
    write(dir_ + "/bad-code.txt", bad_code);
    write(dir_ + "/binary.txt", std::string("\x7f"
                                            "ELF\x02\x01\x01\0\0\0\0\0",
                                            12) +
                                    list);
    fs::create_directory(dir_ + "/folder");
    fs::create_directory(dir_ + "/lists");
    write(dir_ + "/lists/trials.txt", list);
    fs::create_symlink("/etc/hostname", dir_ + "/lists/linked.txt");
    fs::create_directory(dir_ + "/page");
    write(dir_ + "/page/index.html", "<!doctype html>\n");
  }
  ~StudyFolder() { fs::remove_all(dir_); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

TEST(StudyFiles, ABrokenStudyFileServesNothingAndTellsEveryProblem) {
  struct Row {
    const char* what;
    std::string text;
    std::vector<const char*> says;
    std::string web = "";  // --web, in the study's folder
  };
  const Row rows[] = {
      {"a list that is not there",
       head + "lists = [\"nothere.txt\"]\n",
       {"cannot read the trial list", "nothere.txt"}},
      {"a list that is a folder", head + "lists = [\"folder\"]\n", {"folder is not a regular"}},
      {"one list of two missing",
       head + "lists = [\"trials.txt\", \"gone.txt\"]\n",
       {"gone.txt: No such file"}},
      {"a bad trial-type code",
       head + "lists = [\"bad-code.txt\"]\n",
       {"bad-code.txt:", "the trial-type code 'Z'"}},
      {"a list cut to 50 lines", head + "lists = [\"cut.txt\"]\n", {"cut.txt:51: error"}},
      {"a binary list", head + "lists = [\"binary.txt\"]\n", {"binary.txt:1: error"}},
      {"a list anywhere on the machine",
       head + "lists = [\"/etc/hostname\"]\n",
       {"/etc/hostname is not inside the list folder"}},
      {"a list above the study's folder",
       head + "lists = [\"../trials.txt\"]\n",
       {"is not inside the list folder"}},
      {"a link out of the list folder",
       head + "list_folder = \"lists\"\nlists = [\"trials.txt\", \"linked.txt\"]\n",
       {"lists/linked.txt is not inside the list folder"}},
      {"a page's folder that is not there",
       head + good_list + "[server]\nweb = \"nope\"\n",
       {"browser edition's folder", "nope: No such file"}},
      {"a page's folder that is a file",
       head + good_list + "[server]\nweb = \"trials.txt\"\n",
       {"trials.txt is not a folder"}},
      {"a page's folder without the program",
       head + good_list + "[server]\nweb = \"page\"\n",
       {"lacks page.js", "rsvp-browser.wasm"}},
      {"a --web folder without the program", head + good_list, {"page lacks page.js"}, "page"},
      {"a --web folder that is not there", head + good_list, {"none: No such file"}, "none"},
      {"--web in place of the study's",
       head + good_list + "[server]\nweb = \"nope\"\n",
       {"--web: the browser edition's folder", "page lacks"},
       "page"},
      {"texts that are not a table",
       head + good_list + "texts = \"x\"\n",
       {"texts must be a table"}},
      {"an empty name",
       "name = \"\"\ntoken = \"0123456789abcdef\"\n" + good_list,
       {"name must not be empty"}},
      {"a name that is a number",
       "name = 5\ntoken = \"0123456789abcdef\"\n" + good_list,
       {"name must be a string"}},
      {"lists that are one name", head + "lists = \"trials.txt\"\n", {"lists must be an array"}},
      {"an empty name in lists", head + "lists = [\"\"]\n", {"lists must be file names"}},
      {"a count as text",
       head + good_list + "sessions_per_participant = \"2\"\n",
       {"sessions_per_participant must be a whole number from 1 to 1000"}},
      {"a limit out of range",
       head + good_list + "[limits]\nrequests_per_minute_per_address = 0\n",
       {"requests_per_minute_per_address must be a whole number from 1"}},
      {"limits that are not a table",
       head + good_list + "limits = 5\n",
       {"limits must be a table"}},
      {"a design that is not a table", head + "design = 3\n", {"design must be a table"}},
      {"a token a link cannot carry",
       "name = \"S\"\ntoken = \"0123456789abcdef&x=1\"\n" + good_list,
       {"letters, digits and - _ . ~ only"}},
      {"an unknown key in [server]",
       head + good_list + "[server]\nport = 80\n",
       {"unknown key port in [server]"}},
      {"every problem at once",
       "name = \"\"\ntoken = \"short\"\nlists = [\"nothere.txt\", \"cut.txt\"]\ncolour = 1\n"
       "[server]\nweb = \"nope\"\n",
       {"name must not be empty", "at least 16 characters", "unknown key colour", "nothere.txt",
        "cut.txt:51", "nope: No such file"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const StudyFolder folder;
    const std::string study = folder.dir() + "/study.toml";
    write(study, row.text);
    const auto before = std::distance(fs::directory_iterator(folder.dir()), {});
    std::vector<std::string> args = {study, "--listen", "127.0.0.1:0"};
    if (!row.web.empty()) {
      args.insert(args.end(), {"--web", folder.dir() + "/" + row.web});
    }
    const ToolRun r = run_tool(tools::serve_main, args);
    EXPECT_EQ(r.status, 1);
    for (const char* says : row.says) {
      EXPECT_NE(r.err.find(says), std::string::npos) << says << " in\n" << r.err;
    }
    EXPECT_EQ(r.out, "") << "nothing served";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir()), {}), before)
        << "no database or admin file";
  }
}

TEST(StudyFiles, AnAdminFileOthersMayReadIsRefusedWithItsMode) {
  const StudyFolder folder;
  const std::string study = folder.dir() + "/study.toml";
  write(study, head + good_list);
  const std::string admin = study + ".admin";
  for (const mode_t mode : {0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    write(admin, std::string(64, 'a') + "\n");
    ASSERT_EQ(::chmod(admin.c_str(), mode), 0);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    const ToolRun r =
        run_tool(tools::serve_main, {study, "--listen", "127.0.0.1:0", "--state", folder.dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(admin + " may be read by others (mode " + octal + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("a participant's link"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace rsvp::testing
