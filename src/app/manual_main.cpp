// rsvp_manual DIR: writes the manual pages (DIR/rsvp.1, DIR/rsvp-COMMAND.1)
// and the bash completion (DIR/rsvp.bash) from the program's own tables; the
// build runs it, and the install puts what it wrote in place.
#include <cstdio>
#include <string>

#include "app/manual.h"
#include "session/version.h"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fputs(text.c_str(), f) >= 0;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::perror(path.c_str());
  }
  return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: rsvp_manual DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const auto all = rsvp::app::describe_commands();
  bool ok = write(dir + "/rsvp.bash", rsvp::app::bash_completion(all));
  for (const auto& c : all) {
    ok = write(dir + "/" + c.page() + ".1",
               rsvp::app::manual_page(c, all, rsvp::session::version())) &&
         ok;
  }
  return ok ? 0 : 1;
}
