// The collection server's edges: a full disk under SQLite (503, then the
// same line stored once the space is back), the folder it serves with the
// headers the browser edition needs and nothing outside it, the rate limits,
// the status page behind the admin token, and TLS.
#include <sys/stat.h>
#include <chrono>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "serve/serve_fixture.h"
#include "study/secrets.h"
#include "support/fault_process.h"
#include "support/tool_run.h"
#include "tools/export/export.h"
#include "tools/serve/serve.h"

namespace rsvp::testing {
namespace {

TEST(ServeSqlite, AFullDiskRefusesLinesWith503AndTheServerRecoversWhenSpaceIsBack) {
  ServeFixture f("sqlite");
  const NativeSession& native = native_session();
  const Link link = f.open();
  for (long long n = 1; n <= 10; ++n) {
    ASSERT_EQ(f.post_line(link, n, native.lines[static_cast<std::size_t>(n - 1)])->status, 201);
  }
  {
    const auto wal = std::filesystem::file_size(f.db() + "-wal");
    FileSizeLimit full(wal);  // the database's log may not grow: as a full disk
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto r = f.post_line(link, 11, native.lines[10]);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 503) << r->body;
      EXPECT_EQ(r->get_header_value("Retry-After"), "5");
    }
  }
  EXPECT_EQ(f.store().lines(link.session).size(), 10U);
  for (long long n = 11; n <= 20; ++n) {
    const auto r = f.post_line(link, n, native.lines[static_cast<std::size_t>(n - 1)]);
    ASSERT_EQ(r->status, 201) << r->body;
  }
  EXPECT_EQ(f.store().lines(link.session).size(), 20U);
}

TEST(ServeSqlite, TheWebFolderIsServedCrossOriginIsolatedAndNothingOutsideIt) {
  const std::string web = temporary_directory();
  std::ofstream(web + "/index.html") << "<!doctype html><script src=rsvp.js></script>\n";
  std::ofstream(web + "/rsvp.wasm") << "\0asm";
  ServeFixture f("sqlite", study_text(), web);
  std::ofstream(f.dir() + "/secret.txt") << "not for the participant\n";
  httplib::Client c("127.0.0.1", f.port());
  const auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><script src=rsvp.js></script>\n");
  EXPECT_EQ(page->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");
  EXPECT_EQ(page->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
  const std::string csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
  EXPECT_TRUE(page->get_header_value("Access-Control-Allow-Origin").empty());
  EXPECT_EQ(c.Get("/rsvp.wasm")->get_header_value("Content-Type"), "application/wasm");
  for (const char* outside : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                              "/study.toml", "/study.sqlite3"}) {
    SCOPED_TRACE(outside);
    const auto r = c.Get(outside);
    ASSERT_TRUE(r);
    EXPECT_GE(r->status, 400);
    EXPECT_EQ(r->body.find("not for the participant"), std::string::npos);
  }
  std::filesystem::remove_all(web);
}

TEST(ServeSqlite, TheStatusPageNeedsTheAdminTokenAndCountsTheSessions) {
  ServeFixture f("sqlite");
  const Link link = f.open();
  ASSERT_EQ(f.post_line(link, 1, native_session().lines[0])->status, 201);
  httplib::Client c("127.0.0.1", f.port());
  const auto none = c.Get("/admin/status");
  EXPECT_EQ(none->status, 401);
  EXPECT_NE(none->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
  c.set_basic_auth("experimenter", "not the token");
  EXPECT_EQ(c.Get("/admin/status")->status, 401);
  c.set_basic_auth("experimenter", admin_token);
  const auto page = c.Get("/admin/status");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("sessions running<td>1"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("lines received<td>1"), std::string::npos) << page->body;
}

TEST(ServeSqlite, RateLimitsRefuseASessionOrAnAddressThatSendsTooMuch) {
  ServeFixture f("sqlite", study_text() + "lines_per_minute_per_session = 3\n");
  const NativeSession& native = native_session();
  const Link link = f.open();
  for (long long n = 1; n <= 3; ++n) {
    ASSERT_EQ(f.post_line(link, n, native.lines[static_cast<std::size_t>(n - 1)])->status, 201);
  }
  const auto limited = f.post_line(link, 4, native.lines[3]);
  EXPECT_EQ(limited->status, 429) << limited->body;
  EXPECT_EQ(limited->get_header_value("Retry-After"), "60");
  EXPECT_EQ(f.store().lines(link.session).size(), 3U);

  std::string study = study_text();
  study.replace(study.find("1000000"), 7, "5");
  const auto first_open = std::chrono::steady_clock::now();  // the probe's, at the latest
  ServeFixture g("sqlite", study);
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    refused += g.post_open("{}")->status == 429 ? 1 : 0;
  }
  // The address's five: the fixture's probe that the server is up, then four
  // of these; the bucket earns one back every 12 s, so on a machine slow
  // enough to take that long, each 12 s spent is one refusal fewer.
  const auto earned_back = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::steady_clock::now() - first_open)
                                                .count() /
                                            12);
  EXPECT_LE(refused, 4);
  EXPECT_GE(refused, 4 - earned_back);
}

TEST(ServeSqlite, CertAndKeyServeTheApiOverTls) {
  const std::string dir = temporary_directory();
  const std::string made =
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 "
      "-keyout " +
      dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
  if (std::system(made.c_str()) != 0) {
    GTEST_SKIP() << "openssl cannot make a certificate here";
  }
  const std::string db = dir + "/study.sqlite3";
  std::ofstream(dir + "/study.toml") << study_text();
  auto store = study::open_store(db);
  tools::serve::ServerSetup setup;
  setup.study = study::load_study(dir + "/study.toml");
  setup.store = store.get();
  setup.admin_hash = study::hash_of(admin_token);
  setup.cert = dir + "/cert.pem";
  setup.key = dir + "/key.pem";
  for (const auto& [what, cert, key] :
       {std::tuple{"a key that is not the certificate's", dir + "/cert.pem", dir + "/cert.pem"},
        {"no certificate file", dir + "/none.pem", dir + "/key.pem"},
        {"a certificate that is no PEM", dir + "/study.toml", dir + "/key.pem"}}) {
    SCOPED_TRACE(what);
    tools::serve::ServerSetup wrong = setup;
    wrong.cert = cert;
    wrong.key = key;
    EXPECT_FALSE(tools::serve::CollectionServer(wrong).valid());
  }
  tools::serve::CollectionServer server(setup);
  ASSERT_TRUE(server.valid());
  const base::Result<int> bound = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(bound) << bound.reason();
  const int port = *bound;
  std::thread running([&] { server.run(); });
  httplib::SSLClient c("127.0.0.1", port);
  c.enable_server_certificate_verification(false);
  for (int i = 0; i < 500 && !c.Get("/"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto r = c.Post("/api/open", "{\"study\":\"a-study-token-for-tests\"}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  httplib::Client plain("127.0.0.1", port);
  EXPECT_FALSE(plain.Post("/api/open", "{}", "application/json")) << "no plain HTTP";
  server.stop();
  running.join();
  std::filesystem::remove_all(dir);
}

TEST(ServeCommand, AWrongCommandLineIsRefusedBeforeAnythingIsTouched) {
  const std::string dir = temporary_directory();
  const std::string study = dir + "/study.toml";
  std::ofstream(study) << study_text();
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {{study, "--listen", "8080"}, 2, "--listen needs ADDR:PORT"},
      {{study, "--listen", "127.0.0.1:http"}, 2, "--listen needs ADDR:PORT"},
      {{study, "--listen", "127.0.0.1:70000"}, 2, "--listen needs ADDR:PORT"},
      {{study, "--cert", "c.pem"}, 2, "--cert and --key go together"},
      {{dir + "/none.toml"}, 1, "cannot read the study"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const ToolRun r = run_tool(tools::serve_main, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  const ToolRun nothing = run_tool(tools::export_main, {study, "-o", dir + "/out"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("has collected nothing yet"), std::string::npos) << nothing.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "only the study";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rsvp::testing
