#include "support/run_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/program.h"
#include "pc/interrupt.h"

namespace rsvp::testing {

RunFixture::RunFixture() {
  char tmpl[] = "/tmp/rsvp-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = tmpl;
}

RunFixture::~RunFixture() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void RunFixture::write(const std::string& name, const std::string& content) const {
  std::ofstream(path(name), std::ios::binary) << content;
}

std::string RunFixture::read(const std::string& name) const {
  return read_file(path(name));
}

bool RunFixture::exists(const std::string& name) const {
  struct stat st {};
  return ::stat(path(name).c_str(), &st) == 0;
}

int RunFixture::run(const std::string& trials, const std::string& keys, long long time_of_day,
                    const std::vector<std::string>& extra) {
  write("trials.txt", trials);
  write("keys.txt", keys);
  std::vector<std::string> args = {"--headless", "--keys", path("keys.txt"), "--time-of-day",
                                   std::to_string(time_of_day)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path("trials.txt"));
  args.push_back(path("results.txt"));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  pc::clear_interrupt();
  const int status = app::run_program(args, out, err);
  transcript_ = read_stream(out);
  diagnostics_ = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return status;
}

std::vector<std::string> RunFixture::result_lines() const {
  return split_lines(results());
}

std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    s.append(buf, n);
  }
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // a last line without its end
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace rsvp::testing
