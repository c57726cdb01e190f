#include "serve/postgres_server.h"

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <pqxx/pqxx>
#include <vector>

namespace rsvp::testing {

namespace {

constexpr uid_t nobody = 65534;
const char* const bin_dir = "/usr/lib/postgresql/15/bin";

// A TCP port that was free a moment ago, for the server's socket name.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

bool PostgresServer::pg(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
      ::_exit(125);
    }
    std::vector<std::string> all{bin_ + "/" + program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (std::freopen((dir_ + "/pg.log").c_str(), "a", stdout) == nullptr || ::dup2(1, 2) < 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

PostgresServer::PostgresServer() : bin_(bin_dir) {
  if (!std::filesystem::exists(bin_ + "/initdb")) {
    problem_ = "no PostgreSQL 15 in " + bin_ + " (make test-deps installs postgresql)";
    return;
  }
  // On the disk: a container's /dev/shm is often too small for a cluster.
  char name[] = "/tmp/rsvp-pg-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    problem_ = "cannot make a temporary directory";
    return;
  }
  dir_ = name;
  if (::geteuid() == 0 && ::chown(dir_.c_str(), nobody, nobody) != 0) {
    problem_ = "cannot give " + dir_ + " to nobody";
    return;
  }
  port_ = free_port();
  if (!pg("initdb", {"-D", dir_ + "/data", "-U", "rsvp", "--auth=trust", "--no-sync"})) {
    problem_ = "initdb failed; see " + dir_ + "/pg.log";
    return;
  }
  if (!start()) {
    problem_ = "the server did not start; see " + dir_ + "/pg.log";
  }
}

PostgresServer::~PostgresServer() {
  if (!dir_.empty()) {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool PostgresServer::start() {
  const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + dir_ +
                              "' -p " + std::to_string(port_) + " -c fsync=on";
  return pg("pg_ctl", {"start", "-w", "-t", "600", "-D", dir_ + "/data", "-o", options, "-l",
                       dir_ + "/server.log"});
}

bool PostgresServer::stop() {
  return pg("pg_ctl", {"stop", "-w", "-m", "fast", "-D", dir_ + "/data"});
}

std::string PostgresServer::new_database() {
  const std::string base =
      "postgresql:///?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=rsvp&dbname=";
  const std::string name = "study" + std::to_string(++databases_);
  pqxx::connection c(base + "postgres");
  pqxx::nontransaction w(c);
  w.exec0("CREATE DATABASE " + name);
  return base + name;
}

}  // namespace rsvp::testing
