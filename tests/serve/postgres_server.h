// A real PostgreSQL server of a test's own: initdb and pg_ctl in a temporary
// directory, listening only on a Unix socket there. PostgreSQL refuses to
// run as root, so as root its programs run as "nobody". Stopped and removed
// when the object goes.
#pragma once

#include <string>
#include <vector>

namespace rsvp::testing {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Empty when the server runs; else why not (no PostgreSQL here, ...).
  const std::string& problem() const { return problem_; }
  // A new, empty database on the server, as a connection URI.
  std::string new_database();
  bool stop();   // pg_ctl stop -m fast
  bool start();  // pg_ctl start, waiting until it accepts connections

 private:
  bool pg(const std::string& program, const std::vector<std::string>& args);
  std::string dir_, bin_, problem_;
  int port_ = 0;
  int databases_ = 0;
};

}  // namespace rsvp::testing
