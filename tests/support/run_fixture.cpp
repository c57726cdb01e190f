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

RunFixture::RunFixture(bool in_memory) {
  const bool shm = in_memory && ::access("/dev/shm", W_OK) == 0;
  std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/rsvp-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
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

}  // namespace rsvp::testing
