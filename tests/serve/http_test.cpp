// The collection server's HTTP side, byte for byte: malformed lengths and
// paths answered, pipelined requests answered in order, the site's Origin
// behind a proxy, the bounds on connections and the deadlines of a request,
// the rate limits (their clock the test's), and the address it listens on
// when none is given.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "serve/raw_http.h"
#include "serve/serve_fixture.h"
#include "support/tool_run.h"
#include "tools/serve/origin.h"
#include "tools/serve/rate_limit.h"
#include "tools/serve/serve.h"

namespace rsvp::testing {
namespace {

const std::string open_body = "{\"study\":\"a-study-token-for-tests\"}";

std::string request(const std::string& head, const std::string& body = "") {
  return head + "\r\nHost: 127.0.0.1\r\n" +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" +
         body;
}

std::string web_folder() {
  const std::string web = temporary_directory();
  std::ofstream(web + "/index.html") << "<!doctype html><title>page</title>\n";
  return web;
}

TEST(ServeHttp, MalformedRequestsAreAnsweredAndPipelinedOnesInOrder) {
  const std::string web = web_folder();
  ServeFixture f("sqlite", study_text(), web);
  const std::string open_head = "POST /api/open HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ";
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<int> statuses;  // the answers, in order
    bool closes;                // then the connection is closed: nothing more is read of it
  };
  const Row rows[] = {
      {"a negative length", open_head + "-1\r\n\r\n{}", {400}, true},
      {"a length beyond any number", open_head + "99999999999999999999\r\n\r\n{}", {413}, true},
      {"a length that is not a number", open_head + "ten\r\n\r\n{}", {400}, true},
      {"a length beyond the open's bound", open_head + "2000\r\n\r\n{}", {413}, true},
      {"a NUL in the path", request("GET /index.html%00.png HTTP/1.1"), {400}, false},
      {"a broken escape in the path", request("GET /index%zz.html HTTP/1.1"), {400}, false},
      {"a path into the API's folder", request("GET /api/ HTTP/1.1"), {404}, false},
      {"three pipelined requests",
       request("GET / HTTP/1.1") + request("GET /nothing.js HTTP/1.1") +
           request("POST /api/open HTTP/1.1", open_body),
       {200, 404, 201},
       false},
      {"pipelined, an open answered once committed, then a file",
       request("POST /api/open HTTP/1.1", open_body) + request("GET /index.html HTTP/1.1"),
       {201, 200},
       false},
      {"pipelined, a refusal between",
       request("POST /api/open HTTP/1.1", "{}") + request("GET /index.html HTTP/1.1"),
       {400, 200},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RawConnection c(f.port());
    ASSERT_TRUE(c.send(row.bytes));
    std::string got;
    for (int reads = 0; reads < 100 && statuses_of(got).size() < row.statuses.size(); ++reads) {
      got += c.read_all(100);
    }
    std::vector<int> statuses = statuses_of(got);
    if (row.closes) {
      // libmicrohttpd's own refusal of a length repeats its status line: one answer still.
      statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
      EXPECT_TRUE(c.closed_within(5000));
    }
    EXPECT_EQ(statuses, row.statuses) << got;
  }
  std::filesystem::remove_all(web);
}

TEST(ServeHttp, TheWebFolderIsServedForABrowserToAskAgain) {
  const std::string web = web_folder();
  ServeFixture f("sqlite", study_text(), web);
  httplib::Client c("127.0.0.1", f.port());
  const auto page = c.Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  const std::string modified = page->get_header_value("Last-Modified");
  ASSERT_FALSE(modified.empty());
  const auto again = c.Get("/index.html", {{"If-Modified-Since", modified}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  EXPECT_EQ(c.Get("/api/open")->get_header_value("Cache-Control"), "no-store");
  std::filesystem::remove_all(web);
}

TEST(ServeHttp, TheSiteOriginIsTheOneParticipantsSeeBehindAProxy) {
  struct Row {
    const char* what;
    std::string public_origin;
    std::vector<std::string> trusted;
    std::string source;   // the peer: the proxy, or a client past it
    std::string headers;  // what the proxy adds
    std::string origin;
    int status;
  };
  const std::string nginx = "X-Forwarded-Proto: https\r\n";
  const std::string site = "https://letters.example.org";
  const Row rows[] = {
      {"the documented nginx block, its address trusted",
       "",
       {"127.0.0.1"},
       "127.0.0.1",
       nginx,
       site,
       201},
      {"... and no proxy trusted", "", {}, "127.0.0.1", nginx, site, 403},
      {"... from an address not trusted", "", {"127.0.0.1"}, "127.0.0.2", nginx, site, 403},
      {"Forwarded's proto from a trusted proxy",
       "",
       {"127.0.0.2", "127.0.0.1"},
       "127.0.0.1",
       "Forwarded: for=192.0.2.7;proto=https;host=letters.example.org\r\n",
       site,
       201},
      {"a proxy chain: the last one's word",
       "",
       {"127.0.0.1"},
       "127.0.0.1",
       "X-Forwarded-Proto: http, https\r\n",
       site,
       201},
      {"a trusted proxy that says http",
       "",
       {"127.0.0.1"},
       "127.0.0.1",
       "X-Forwarded-Proto: http\r\n",
       site,
       403},
      {"--public-origin, no header at all", site, {}, "127.0.0.2", "", site, 201},
      {"--public-origin, another site's page",
       site,
       {},
       "127.0.0.1",
       nginx,
       "https://evil.example",
       403},
      {"--public-origin and a plain-HTTP origin",
       site,
       {},
       "127.0.0.1",
       "",
       "http://letters.example.org",
       403},
      {"no proxy: the server's own scheme and Host",
       "",
       {},
       "127.0.0.1",
       "",
       "http://letters.example.org",
       201},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ServeFixture f("sqlite", study_text(), "", [&](tools::serve::ServerSetup& s) {
      s.public_origin = row.public_origin;
      s.trusted_proxies = row.trusted;
    });
    RawConnection c(f.port(), row.source);
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(
        c.send("POST /api/open HTTP/1.1\r\nHost: letters.example.org\r\n"
               "Connection: close\r\n" +
               row.headers + "Origin: " + row.origin +
               "\r\nContent-Length: " + std::to_string(open_body.size()) + "\r\n\r\n" + open_body));
    const std::string got = c.read_all(2000);
    EXPECT_EQ(statuses_of(got), std::vector<int>{row.status}) << got;
  }
}

TEST(ServeHttp, ASessionsRateLimitIsSpentOnlyByItsOwnToken) {
  ServeFixture f("sqlite", study_text() + "lines_per_minute_per_session = 3\n");
  const NativeSession& native = native_session();
  const Link victim = f.open();
  const Link wrong{victim.session, std::string(32, '0')};
  for (int i = 0; i < 60; ++i) {  // refused; past 3, its own token's bucket is spent too
    const int status = f.post_line(wrong, 1, native.lines[0])->status;
    ASSERT_TRUE(status == 403 || status == 429) << status;
  }
  for (long long n = 1; n <= 3; ++n) {
    const auto r = f.post_line(victim, n, native.lines[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(r->status, 201) << r->body;
  }
  EXPECT_EQ(f.post_line(victim, 4, native.lines[3])->status, 429) << "its own limit holds";
}

TEST(RateLimit, ABucketIdleForLongHoldsAMinutesRequestsAtMost) {
  using std::chrono::seconds;
  struct Row {
    seconds idle;
    int allowed;
  };
  const Row rows[] = {{seconds(0), 0},     {seconds(6), 1},   {seconds(30), 5},
                      {seconds(60), 10},   {seconds(61), 10}, {seconds(3600), 10},
                      {seconds(86400), 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.idle.count());
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    tools::serve::RateLimit limit(10, [&] { return now; });
    int first = 0;
    while (limit.allow("key") && first < 100) {
      ++first;
    }
    EXPECT_EQ(first, 10) << "a new key: a minute's requests";
    now += row.idle;
    int allowed = 0;
    while (limit.allow("key") && allowed < 100) {
      ++allowed;
    }
    EXPECT_EQ(allowed, row.allowed);
    EXPECT_TRUE(limit.allow("another key")) << "each key its own bucket";
  }
}

// Past the buckets it keeps, the limit forgets only the full ones: a key
// that has spent its requests cannot get them back by the many other keys an
// attacker sends.
TEST(RateLimit, ASpentBucketIsKeptWhenManyOtherKeysCome) {
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  tools::serve::RateLimit limit(2, [&] { return now; });
  ASSERT_TRUE(limit.allow("spent"));
  ASSERT_TRUE(limit.allow("spent"));
  ASSERT_FALSE(limit.allow("spent"));
  for (int i = 0; i < 100002; ++i) {
    ASSERT_TRUE(limit.allow("k" + std::to_string(i))) << i;
  }
  EXPECT_FALSE(limit.allow("spent"));
}

TEST(ServeHttp, EachOriginRuleReadsTheHeadersItShould) {
  using tools::serve::HttpRequest;
  struct Row {
    const char* what;
    tools::serve::OriginPolicy policy;
    HttpRequest request;
    std::string expected;
  };
  const HttpRequest proxied{
      "POST", "/", "/", {{"host", "h.org"}, {"x-forwarded-proto", "https"}}, "", "10.0.0.1"};
  const HttpRequest forwarded{
      "POST", "/",       "/", {{"host", "h.org"}, {"forwarded", "for=x, proto=\"HTTPS\";by=y"}},
      "",     "10.0.0.1"};
  const Row rows[] = {
      {"an untrusted peer's header is ignored", {"", {}, false}, proxied, "http://h.org"},
      {"a trusted peer's header counts", {"", {"10.0.0.1"}, false}, proxied, "https://h.org"},
      {"the server's own TLS", {"", {}, true}, proxied, "https://h.org"},
      {"Forwarded, quoted, any case", {"", {"10.0.0.1"}, false}, forwarded, "https://h.org"},
      {"--public-origin decides", {"https://p.org", {"10.0.0.1"}, false}, proxied, "https://p.org"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(tools::serve::expected_origin(row.policy, row.request), row.expected);
  }
  for (const char* bad : {"letters.example.org", "https://", "https://h.org/path", "ftp://h.org",
                          "https://user@h.org"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(tools::serve::valid_origin(bad));
  }
  EXPECT_TRUE(tools::serve::valid_origin("https://h.org:8443"));
}

TEST(ServeHttp, SlowIdleAndTooManyConnectionsAreCutOffAndOthersServed) {
  ServeFixture f("sqlite", study_text(), "", [](tools::serve::ServerSetup& s) {
    s.http.headers_deadline = std::chrono::milliseconds(1000);
    s.http.body_deadline = std::chrono::milliseconds(1000);
    s.http.connections_per_address = 4;
  });
  struct Row {
    const char* what;
    std::string first;  // sent at once
    std::string drip;   // then a byte of it every 100 ms, long past the deadlines
  };
  const Row rows[] = {
      {"headers a byte at a time", "POST /api/open HTTP/1.1\r\n", std::string(400, 'X')},
      {"a body a byte at a time",
       "POST /api/open HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n",
       std::string(1000, ' ')},
      {"nothing after the connection", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RawConnection slow(f.port(), "127.0.0.2");
    ASSERT_TRUE(slow.send(row.first));
    bool cut = false;
    for (std::size_t i = 0; i < 300 && !cut; ++i) {  // 30 s of drip: the deadline is 1 s
      cut = !(row.drip.empty() || slow.send(row.drip.substr(i % row.drip.size(), 1))) ||
            slow.closed_within(100);
    }
    EXPECT_TRUE(cut);
  }
  std::vector<RawConnection> held;
  for (int i = 0; i < 4; ++i) {
    held.emplace_back(f.port(), "127.0.0.3");
    ASSERT_TRUE(held.back().send(request("GET /admin/status HTTP/1.1")));
    ASSERT_EQ(statuses_of(held.back().read_all(200)), std::vector<int>{401});
  }
  RawConnection fifth(f.port(), "127.0.0.3");
  EXPECT_TRUE(fifth.closed_within(5000)) << "the address's fifth connection is refused";
  RawConnection other(f.port(), "127.0.0.4");
  ASSERT_TRUE(other.send(request("POST /api/open HTTP/1.1", open_body)));
  EXPECT_EQ(statuses_of(other.read_all(5000)), std::vector<int>{201})
      << "another address is served";
}

TEST(ServeHttp, ALargeFileToASlowReaderIsSentWholePastTheRequestDeadlines) {
  const std::string web = web_folder();
  const std::string big(16 << 20, 'w');
  std::ofstream(web + "/rsvp.wasm") << big;
  ServeFixture f("sqlite", study_text(), web, [](tools::serve::ServerSetup& s) {
    s.http.headers_deadline = std::chrono::milliseconds(500);
    s.http.body_deadline = std::chrono::milliseconds(500);
  });
  RawConnection c(f.port());
  ASSERT_TRUE(c.send(request("GET /rsvp.wasm HTTP/1.1")));
  std::string got;
  for (std::string part = "?"; !part.empty();) {  // 256 KiB each 25 ms: past both deadlines
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    part = c.read_some(256 << 10, 5000);
    got += part;
    const auto head = got.find("\r\n\r\n");
    if (head != std::string::npos && got.size() - head - 4 == big.size()) {
      break;
    }
  }
  const auto head = got.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(got.size() - head - 4, big.size()) << "the file cut off";
  std::filesystem::remove_all(web);
}

TEST(ServeCommand, AnAdminFileOthersMayReadIsRefusedWithItsModeInOctal) {
  const std::string dir = temporary_directory();
  std::ofstream(dir + "/study.toml") << study_text();
  std::ofstream(dir + "/study.toml.admin") << std::string(64, 'a') << "\n";
  ::chmod((dir + "/study.toml.admin").c_str(), 0644);
  const ToolRun r = run_tool(tools::serve_main, {dir + "/study.toml", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("may be read by others (mode 0644); make it 0600"), std::string::npos)
      << r.err;
  std::filesystem::remove_all(dir);
}

// `rsvp serve` without --listen, in a network namespace of its own (so that
// port 8080 is free there whatever else runs): its listening sockets.
TEST(ServeCommand, WithoutListenItListensOnTheLoopbackAddressOnly) {
  if (std::system("unshare -rn true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no network namespace can be made here (unshare -rn)";
  }
  const std::string dir = temporary_directory();
  std::ofstream(dir + "/study.toml") << study_text();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const std::string script = "ip link set lo up && exec \"$0\" serve \"$1\"";
    ::execlp("unshare", "unshare", "-rn", "sh", "-c", script.c_str(), RSVP_BINARY,
             (dir + "/study.toml").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; said.find("participant's link") == std::string::npos &&
                  (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::vector<std::string> listening;
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A") {
        listening.push_back(local);
      }
    }
  }
  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(said.find("on http://127.0.0.1:8080/"), std::string::npos) << said;
  EXPECT_EQ(listening, std::vector<std::string>{"0100007F:1F90"}) << "127.0.0.1:8080 alone";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rsvp::testing
