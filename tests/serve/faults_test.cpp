// Faults of the collection server: the server killed (SIGKILL) and started
// again while 20 sessions send at once, and the PostgreSQL server stopped
// and started in the middle of a session. Every line a client was told was
// stored is stored exactly once, and the sessions finish.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "serve/serve_fixture.h"

namespace rsvp::testing {
namespace {

constexpr int sessions = 20;

// `rsvp serve` as a child process on a port of its own.
class ServerProcess {
 public:
  ServerProcess(const ServeFixture& f, int port) : f_(f), port_(port) {}
  ~ServerProcess() { kill_now(); }
  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int log =
          ::open((f_.dir() + "/serve.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const std::string listen = "127.0.0.1:" + std::to_string(port_);
      ::execl(RSVP_BINARY, RSVP_BINARY, "serve", f_.study_file().c_str(), "--listen",
              listen.c_str(), "--db", f_.db().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(0, 100000);
    for (int i = 0; i < 30000 && !probe.Get("/admin/status"); ++i) {
      ::usleep(10000);
    }
  }
  void kill_now() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int terminate() {
    int status = -1;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  const ServeFixture& f_;
  int port_;
  pid_t pid_ = -1;
};

// Sends every native line of one session, again and again until each is
// acknowledged, as the page does; counts the acknowledgements.
void send_session(int port, std::atomic<int>& acknowledged, std::string& failure) {
  const NativeSession& native = native_session();
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(1);
  Link link;
  for (int tries = 0; link.session.empty() && tries < 30000; ++tries) {
    const auto r =
        c.Post("/api/open", "{\"study\":\"a-study-token-for-tests\"}", "application/json");
    if (r && r->status == 201) {
      const auto j = nlohmann::json::parse(r->body);
      link = {j["session"], j["token"]};
    } else {
      ::usleep(20000);
    }
  }
  for (std::size_t i = 0; i < native.lines.size(); ++i) {
    const std::string path = "/api/sessions/" + link.session + "/lines/" + std::to_string(i + 1);
    for (int tries = 0;; ++tries) {
      const auto r = c.Post(path.c_str(), {{"Authorization", "Bearer " + link.token}},
                            native.lines[i], "text/plain");
      if (r && (r->status == 201 || r->status == 200)) {
        ++acknowledged;
        break;
      }
      if ((r && r->status != 503) || tries == 30000) {
        failure = r ? r->body : "no answer after 30000 tries";
        return;
      }
      ::usleep(20000);
    }
  }
}

class Faults : public ::testing::TestWithParam<std::string> {};

TEST_P(Faults, ServerKilledDuringTwentySessionsLosesAndDoublesNoAcknowledgedLine) {
  ServeFixture f(GetParam());
  if (!f.problem().empty()) {
    GTEST_SKIP() << f.problem();
  }
  f.stop_server();
  const int port = f.port();  // free again now that the fixture's server stopped
  ServerProcess server(f, port);
  server.start();
  struct stat admin {};
  ASSERT_EQ(::stat((f.study_file() + ".admin").c_str(), &admin), 0);
  EXPECT_EQ(admin.st_mode & 0777, 0600U);

  std::atomic<int> acknowledged = 0;
  std::vector<std::string> failures(sessions);
  std::vector<std::thread> clients;
  for (int s = 0; s < sessions; ++s) {
    clients.emplace_back(send_session, port, std::ref(acknowledged), std::ref(failures[s]));
  }
  const int total = sessions * static_cast<int>(native_session().lines.size());
  for (int kill_at : {total / 4, total / 2}) {
    while (acknowledged < kill_at) {
      ::usleep(1000);
    }
    server.kill_now();
    server.start();
  }
  for (std::thread& t : clients) {
    t.join();
  }
  for (const std::string& failure : failures) {
    EXPECT_EQ(failure, "");
  }
  EXPECT_EQ(acknowledged, total);
  const int status = server.terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "SIGTERM ends it cleanly";

  ASSERT_EQ(f.export_to("out"), 0);
  int whole = 0;
  for (const auto& s : f.store().sessions("Test study")) {
    const auto lines = f.store().lines(s.id);
    if (lines.empty()) {
      continue;  // opened just before a kill, its answer lost: the client opened another
    }
    char name[40];
    std::snprintf(name, sizeof name, "out/session-%04lld.txt", s.ordinal);
    EXPECT_EQ(f.read(name), native_session().text) << name;
    ++whole;
  }
  EXPECT_EQ(whole, sessions);
}

TEST(PostgresFaults, DatabaseStoppedAndStartedMidSessionLosesNoLine) {
  ServeFixture f("postgres");
  if (!f.problem().empty()) {
    GTEST_SKIP() << f.problem();
  }
  std::string problem;
  PostgresServer* pg = shared_postgres(problem);
  const NativeSession& native = native_session();
  const Link link = f.open();
  const std::size_t half = native.lines.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    ASSERT_EQ(f.post_line(link, static_cast<long long>(i + 1), native.lines[i])->status, 201);
  }
  ASSERT_TRUE(pg->stop());
  const auto refused = f.post_line(link, static_cast<long long>(half + 1), native.lines[half]);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503) << refused->body;
  EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
  ASSERT_TRUE(pg->start());
  for (std::size_t i = half; i < native.lines.size(); ++i) {
    const auto r = f.post_line(link, static_cast<long long>(i + 1), native.lines[i]);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << "line " << i + 1 << ": " << r->body;
  }
  ASSERT_EQ(f.export_to("out"), 0);
  EXPECT_EQ(f.read("out/session-0001.txt"), native.text);
}

INSTANTIATE_TEST_SUITE_P(Stores, Faults, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace rsvp::testing
