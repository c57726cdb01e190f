// What makes an acknowledgement true: on SQLite the write-ahead log is synced
// between an open's or a line's write and its 201 (strace of `rsvp serve`),
// whatever other writes share the commit, and on
// PostgreSQL a line that waits for its session's row behind the final record
// sees that record and is refused, never stored after it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <sstream>
#include <thread>

#include "serve/serve_fixture.h"
#include "support/text.h"

namespace rsvp::testing {
namespace {

// The index of the first of `lines` from `from` on that holds every one of
// `parts`; lines.size() when none does.
std::size_t first_with(const std::vector<std::string>& lines, std::size_t from,
                       const std::vector<std::string>& parts) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& p : parts) {
      all = all && lines[i].find(p) != std::string::npos;
    }
    if (all) {
      return i;
    }
  }
  return lines.size();
}

TEST(StoreDurability, TheLogIsSyncedBetweenAnOpensOrALinesWriteAndItsAcknowledgement) {
  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "no strace";
  }
  ServeFixture f("sqlite");
  f.stop_server();
  const std::string log = f.dir() + "/strace.log";
  const std::string listen = "127.0.0.1:" + std::to_string(f.port());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int quiet = ::open((f.dir() + "/serve.log").c_str(), O_WRONLY | O_CREAT, 0600);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execl("/usr/bin/strace", "strace", "-f", "-y", "-s", "100000", "-o", log.c_str(), "-e",
            "trace=pwrite64,write,writev,sendto,sendmsg,fsync,fdatasync", RSVP_BINARY, "serve",
            f.study_file().c_str(), "--listen", listen.c_str(), "--db", f.db().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  httplib::Client probe("127.0.0.1", f.port());
  for (int i = 0; i < 30000 && !probe.Get("/"); ++i) {
    ::usleep(10000);
  }
  const Link link = f.open();
  const std::string& line = native_session().lines[0];
  const auto r = f.post_line(link, 1, line);
  // The server is strace's one child: stopped, it lets strace end and close its log.
  std::istringstream children(
      read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  pid_t server = 0;
  children >> server;
  ::kill(server > 0 ? server : pid, server > 0 ? SIGTERM : SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_GT(server, 0) << "no server under strace";
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const auto calls = split_lines(read_file(log));
  // The open (its session's row holds its id) and the line, each in the
  // commit that its own 201 follows.
  const std::pair<const char*, std::string> writes[] = {{"the open", link.session},
                                                        {"the line", line.substr(0, 40)}};
  for (const auto& [what, text] : writes) {
    SCOPED_TRACE(what);
    const std::size_t write = first_with(calls, 0, {"pwrite64(", "-wal>", text});
    ASSERT_LT(write, calls.size()) << "never written to the log";
    const std::size_t sync = std::min(first_with(calls, write, {"fdatasync(", "-wal>"}),
                                      first_with(calls, write, {"fsync(", "-wal>"}));
    const std::size_t acknowledged = first_with(calls, write, {"HTTP/1.1 201"});
    ASSERT_LT(acknowledged, calls.size()) << "no 201 after the write";
    EXPECT_LT(sync, acknowledged) << "the 201 went out before the log was synced";
  }
}

TEST(StoreDurability, ALineWaitingBehindTheFinalRecordIsRefusedAndNeverStored) {
  ServeFixture f("postgres");
  if (!f.problem().empty()) {
    GTEST_SKIP() << f.problem();
  }
  const NativeSession& native = native_session();
  const Link link = f.open();
  for (long long n = 1; n <= 9; ++n) {
    ASSERT_EQ(f.post_line(link, n, native.lines[static_cast<std::size_t>(n - 1)])->status, 201);
  }
  // The final record's transaction, held open on the session's row while
  // line 10 comes: whenever the line reaches the row, it must wait for this
  // commit and then see the session ended.
  pqxx::connection raw(f.db());
  pqxx::work record(raw);
  record.exec_params("SELECT id FROM rsvp_sessions WHERE id = $1 FOR UPDATE", link.session);
  int line_status = 0;
  std::thread line([&] {
    const auto r = f.post_line(link, 10, native.lines[9]);
    line_status = r ? r->status : -1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  record.exec_params("UPDATE rsvp_sessions SET state = 'ended', record = $2 WHERE id = $1",
                     link.session, "{}");
  record.commit();
  line.join();
  EXPECT_EQ(line_status, 409);
  EXPECT_EQ(f.store().lines(link.session).size(), 9u);
}

}  // namespace
}  // namespace rsvp::testing
