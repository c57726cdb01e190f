#include "support/run_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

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

std::string RunFixture::full_device() const {
  const std::string node = path("dev-full");
  if (::geteuid() != 0) {
    return "/dev/full";
  }
  if (::access(node.c_str(), F_OK) != 0 &&
      ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    return "/dev/full";
  }
  // A directory on a file system mounted nodev opens no device.
  const int fd = ::open(node.c_str(), O_WRONLY);
  const bool full = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!full) {
    ::unlink(node.c_str());
    return "/dev/full";
  }
  return node;
}

int RunFixture::run(const std::string& trials, const std::string& keys, long long time_of_day,
                    const std::vector<std::string>& extra, experiment::RunEvents* watcher) {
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
  const int status = watcher != nullptr ? app::run_program(args, out, err, *watcher)
                                        : app::run_program(args, out, err);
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
