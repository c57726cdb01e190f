// The collection server under load, SQLite beside PostgreSQL in one run:
// 200 simulated sessions send the native example session's lines at once,
// each at the protocol's pace sped up (a line every 2 ms instead of every
// few seconds), against an in-process server on each store. Prints the
// acknowledgement latency (p50, p99), lines per second, and whether every
// line is stored exactly once (the export equals the native file).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/serve_fixture.h"

namespace {

using rsvp::testing::Link;
using rsvp::testing::ServeFixture;
using Clock = std::chrono::steady_clock;

constexpr int sessions = 200;
constexpr auto line_pace = std::chrono::milliseconds(2);

struct Figures {
  double p50_ms = 0, p99_ms = 0, lines_per_s = 0;
  int whole = 0;
};

void run_session(ServeFixture& f, std::vector<double>& latencies_ms, std::mutex& m) {
  const auto& native = rsvp::testing::native_session();
  Link link;
  while (link.session.empty()) {
    try {
      link = f.open();
    } catch (const std::exception& e) {  // the server busy with the others: again
      std::this_thread::sleep_for(line_pace);
    }
  }
  httplib::Client c("127.0.0.1", f.port());
  c.set_keep_alive(true);   // as a browser does
  c.set_tcp_nodelay(true);  // as browsers set their sockets
  std::vector<double> mine;
  for (std::size_t i = 0; i < native.lines.size(); ++i) {
    const auto path = "/api/sessions/" + link.session + "/lines/" + std::to_string(i + 1);
    for (;;) {
      const auto start = Clock::now();
      const auto r = c.Post(path.c_str(), {{"Authorization", "Bearer " + link.token}},
                            native.lines[i], "text/plain");
      if (r && (r->status == 201 || r->status == 200)) {
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        break;
      }
    }
    std::this_thread::sleep_for(line_pace);
  }
  std::lock_guard lock(m);
  latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
}

Figures measure(const std::string& backend, std::string& problem) {
  ServeFixture f(backend);
  problem = f.problem();
  if (!problem.empty()) {
    return {};
  }
  std::vector<double> latencies;
  std::mutex m;
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int s = 0; s < sessions; ++s) {
    clients.emplace_back([&] { run_session(f, latencies, m); });
  }
  for (auto& t : clients) {
    t.join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  Figures out;
  out.p50_ms = latencies[latencies.size() / 2];
  out.p99_ms = latencies[latencies.size() * 99 / 100];
  out.lines_per_s = static_cast<double>(latencies.size()) / seconds;
  f.export_to("out");
  for (const auto& s : f.store().sessions("Test study")) {  // those whose open was answered
    char name[40];
    std::snprintf(name, sizeof name, "out/session-%04lld.txt", s.ordinal);
    out.whole += f.read(name) == rsvp::testing::native_session().text ? 1 : 0;
  }
  return out;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // before the PostgreSQL server's children fork
  std::printf("collection server: %d sessions of %zu lines at once, a line every %lld ms each\n",
              sessions, rsvp::testing::native_session().lines.size(),
              static_cast<long long>(line_pace.count()));
  std::printf("%-10s %10s %10s %12s %16s\n", "store", "p50 ms", "p99 ms", "lines/s",
              "sessions whole");
  double sqlite_rate = 0;
  for (const char* backend : {"sqlite", "postgres"}) {
    std::string problem;
    const Figures fig = measure(backend, problem);
    if (!problem.empty()) {
      std::printf("%-10s not measured: %s\n", backend, problem.c_str());
      continue;
    }
    std::printf("%-10s %10.2f %10.2f %12.0f %12d/%d\n", backend, fig.p50_ms, fig.p99_ms,
                fig.lines_per_s, fig.whole, sessions);
    if (sqlite_rate == 0) {
      sqlite_rate = fig.lines_per_s;
    } else {
      std::printf("postgres/sqlite lines per second: %.2f\n", fig.lines_per_s / sqlite_rate);
    }
  }
  return 0;
}
