// with_postgres COMMAND [ARG...]: runs COMMAND with RSVP_TEST_DB set to a new
// database on a PostgreSQL server of its own (tests/serve's PostgresServer:
// initdb and pg_ctl in a temporary directory, as "nobody" when run as root),
// which is stopped and removed after. Its exit status is COMMAND's; 77
// (skipped) when no server can start here, saying why.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "serve/postgres_server.h"

namespace {

constexpr int skipped = 77;

int run(char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    std::perror("with_postgres");
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: with_postgres COMMAND [ARG...]\n");
    return 2;
  }
  rsvp::testing::PostgresServer server;
  if (!server.problem().empty()) {
    std::fprintf(stderr, "SKIPPED: %s\n", server.problem().c_str());
    return skipped;
  }
  try {
    ::setenv("RSVP_TEST_DB", server.new_database().c_str(), 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "with_postgres: no database: %s\n", e.what());
    return 1;
  }
  return run(argv + 1);
}
