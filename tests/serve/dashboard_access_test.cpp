// The dashboard's doors: who may log in and how, the cookie it gives, the
// CSRF token every state-changing request must carry, and the study closed
// and opened again for new sessions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "serve/each_store.h"
#include "serve/serve_fixture.h"

namespace rsvp::testing {
namespace {

using Json = nlohmann::json;

const char* const closed_text = "The study is over: thank you for your interest.";

std::string closable_study() {
  return study_text() + "[texts]\nclosed = \"" + closed_text + "\"\n";
}

struct Admin {
  std::string cookie, csrf;
};

httplib::Result post(int port, const std::string& path, const std::string& body,
                     const httplib::Headers& headers,
                     const std::string& type = "application/json") {
  httplib::Client c("127.0.0.1", port);
  return c.Post(path, headers, body, type);
}

httplib::Result login(int port, const std::string& token) {
  return post(port, "/admin/login", Json{{"token", token}}.dump(), {});
}

// The cookie's NAME=VALUE of a login's Set-Cookie.
std::string cookie_of(const httplib::Result& r) {
  const std::string set = r->get_header_value("Set-Cookie");
  return set.substr(0, set.find(';'));
}

Admin logged_in(int port) {
  const auto r = login(port, admin_token);
  if (!r || r->status != 200) {
    throw std::runtime_error("cannot log in: " + (r ? r->body : "no answer"));
  }
  return {cookie_of(r), Json::parse(r->body)["csrf"]};
}

httplib::Result study_state(int port, const httplib::Headers& headers,
                            const std::string& query = "") {
  httplib::Client c("127.0.0.1", port);
  return c.Get("/admin/api/study" + query, headers);
}

TEST(DashboardAccess, OnlyTheAdminTokenLogsInAndItsCookieIsHttpOnlyAndStrict) {
  ServeFixture f("sqlite");
  const Link participant = f.open();
  struct Row {
    const char* what;
    std::string token;
  };
  const Row refused[] = {{"the study's token", "a-study-token-for-tests"},
                         {"a participant's write token", participant.token},
                         {"a session's id", participant.session},
                         {"the admin token and more", std::string(admin_token) + "x"},
                         {"nothing", ""}};
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    const auto r = login(f.port(), row.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_FALSE(r->has_header("Set-Cookie"));
  }
  const auto r = login(f.port(), admin_token);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const std::string set = r->get_header_value("Set-Cookie");
  for (const char* part : {"; HttpOnly", "; SameSite=Strict", "; Path=/admin/"}) {
    EXPECT_NE(set.find(part), std::string::npos) << part << " in " << set;
  }
  EXPECT_EQ(set.find("Secure"), std::string::npos) << "plain HTTP on loopback: " << set;

  // The API answers the cookie only: no cookie, a made-up one, or the admin
  // token as a bearer are all refused.
  const httplib::Headers without[] = {{},
                                      {{"Cookie", "rsvp_admin=0123456789abcdef0123456789abcdef"}},
                                      {{"Authorization", std::string("Bearer ") + admin_token}}};
  for (const auto& headers : without) {
    const auto s = study_state(f.port(), headers);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, 401);
  }
  const auto s = study_state(f.port(), {{"Cookie", cookie_of(r)}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, 200);
  EXPECT_EQ(Json::parse(s->body)["sessions"].size(), 1u);
}

TEST(DashboardAccess, BehindAProxyTheTokenIsTakenOverHttpsOnly) {
  ServeFixture f("sqlite", study_text(), "",
                 [](tools::serve::ServerSetup& s) { s.trusted_proxies = {"127.0.0.1"}; });
  struct Row {
    const char* proto;
    int status;
  };
  for (const Row& row : {Row{"http", 403}, Row{"", 403}, Row{"https", 200}}) {
    SCOPED_TRACE(row.proto);
    httplib::Headers headers;
    if (*row.proto) {
      headers.emplace("X-Forwarded-Proto", row.proto);
    }
    const auto r = post(f.port(), "/admin/login", Json{{"token", admin_token}}.dump(), headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, row.status) << r->body;
    if (r->status == 200) {
      EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos)
          << "the browser is on https: " << r->get_header_value("Set-Cookie");
    }
  }
}

TEST(DashboardAccess, AChangeWithoutItsLoginsCsrfTokenOrFromAnotherSiteIsRefused) {
  ServeFixture f("sqlite", closable_study());
  const Admin a = logged_in(f.port());
  const Admin other = logged_in(f.port());
  const std::string close = Json{{"open", false}}.dump();
  struct Row {
    const char* what;
    httplib::Headers headers;
    std::string type;
    int status;
  };
  const Row rows[] = {
      {"no CSRF token", {{"Cookie", a.cookie}}, "application/json", 403},
      {"a wrong CSRF token",
       {{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf + "0"}},
       "application/json",
       403},
      {"another login's CSRF token",
       {{"Cookie", a.cookie}, {"X-CSRF-Token", other.csrf}},
       "application/json",
       403},
      {"the CSRF token without the cookie", {{"X-CSRF-Token", a.csrf}}, "application/json", 403},
      {"another site's page",
       {{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf}, {"Origin", "https://elsewhere.example"}},
       "application/json",
       403},
      {"a form's body", {{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf}}, "text/plain", 415},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto r = post(f.port(), "/admin/api/accepting", close, row.headers, row.type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, row.status) << r->body;
    EXPECT_NO_THROW(f.open()) << "the study was closed";
  }
  const auto r = post(f.port(), "/admin/api/accepting", close,
                      {{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;

  // Logging out needs the token too, and ends the cookie.
  EXPECT_EQ(post(f.port(), "/admin/logout", "{}", {{"Cookie", a.cookie}})->status, 403);
  EXPECT_EQ(post(f.port(), "/admin/logout", "{}", {{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf}})
                ->status,
            200);
  EXPECT_EQ(study_state(f.port(), {{"Cookie", a.cookie}})->status, 401);
  EXPECT_EQ(study_state(f.port(), {{"Cookie", other.cookie}})->status, 200);
}

TEST(DashboardAccess, AClosedStudyAnswersNewLinksWithItsTextAndRunningSessionsGoOn) {
  ServeFixture f("sqlite", closable_study());
  const Admin a = logged_in(f.port());
  const httplib::Headers headers{{"Cookie", a.cookie}, {"X-CSRF-Token", a.csrf}};
  const Link running = f.open();
  const auto& lines = native_session().lines;
  ASSERT_EQ(f.post_line(running, 1, lines[0])->status, 201);

  ASSERT_EQ(post(f.port(), "/admin/api/accepting", Json{{"open", false}}.dump(), headers)->status,
            200);
  const auto refused = f.post_open("{\"study\":\"a-study-token-for-tests\"}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, std::string(closed_text) + "\n");
  // The page asks for the study before its device check: told at once.
  const auto page = post(f.port(), "/api/study", "{\"study\":\"a-study-token-for-tests\"}", {});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  EXPECT_EQ(page->body, std::string(closed_text) + "\n");
  EXPECT_EQ(f.post_line(running, 2, lines[1])->status, 201) << "a running session goes on";
  EXPECT_FALSE(Json::parse(study_state(f.port(), {{"Cookie", a.cookie}})->body)["accepting"]);
  f.stop_server();
  f.start_server();
  EXPECT_EQ(f.post_open("{\"study\":\"a-study-token-for-tests\"}")->status, 403)
      << "a restart keeps the study closed";
  const Admin b = logged_in(f.port());
  const httplib::Headers again{{"Cookie", b.cookie}, {"X-CSRF-Token", b.csrf}};

  ASSERT_EQ(post(f.port(), "/admin/api/accepting", Json{{"open", true}}.dump(), again)->status,
            200);
  EXPECT_NO_THROW(f.open());
  EXPECT_EQ(f.store().sessions("Test study").size(), 2u);
}

TEST(DashboardAccess, TheStudyClosedIsKeptInEachDatabaseForItsStudyOnly) {
  on_each_store([](ServeFixture& f) {
    study::Store& store = f.store();
    EXPECT_FALSE(store.closed("Test study")) << "open until closed";
    for (const bool closed : {true, true, false, true}) {  // again: the row is updated
      store.set_closed("Test study", closed);
      EXPECT_EQ(store.closed("Test study"), closed);
    }
    EXPECT_FALSE(store.closed("Another study"));
  });
}

TEST(DashboardAccess, TheSessionsShowTheirLinesOfAWholeRunTheirLastLineAndTheRecordsDisplay) {
  ServeFixture f("sqlite");
  const Admin a = logged_in(f.port());
  const auto& native = native_session();
  const Link done = f.open("p1");
  for (std::size_t i = 0; i < native.lines.size(); ++i) {
    ASSERT_EQ(f.post_line(done, static_cast<long long>(i) + 1, native.lines[i])->status, 201);
  }
  // The record as a browser's would say its display.
  Json record = Json::parse(native.record);
  record["display"]["refresh_hz"] = 59.94;
  record["display"]["timer_resolution_us"] = 100;
  record["timing"]["frames_missed"] = 3;
  record["timing"]["trials_affected"] =
      Json::array({{{"block", -2}, {"trial", 4}, {"frames_missed", 3}, {"focus_lost", false}},
                   {{"block", 0}, {"trial", 2}, {"frames_missed", 0}, {"focus_lost", true}}});
  record["focus_changes"] = Json::array(
      {{{"focus", "lost"}, {"utc", "2027-01-04T10:00:00.000Z"}, {"where", "trial 2"}},
       {{"focus", "returned"}, {"utc", "2027-01-04T10:00:01.000Z"}, {"where", "trial 2"}}});
  ASSERT_EQ(f.put_record(done, record.dump())->status, 201);
  const Link started = f.open("p2");
  ASSERT_EQ(f.post_line(started, 1, native.lines[0])->status, 201);

  const Json all = Json::parse(study_state(f.port(), {{"Cookie", a.cookie}})->body);
  ASSERT_EQ(all["sessions"].size(), 2u);
  const Json& first = all["sessions"][0];
  EXPECT_EQ(first["participant"], "p1");
  EXPECT_EQ(first["state"], "complete");
  EXPECT_EQ(first["lines"], native.lines.size());
  EXPECT_EQ(first["run_lines"], native.lines.size()) << "a whole run's lines, not its list's";
  EXPECT_EQ(first["trials_affected"], 2);
  EXPECT_EQ(first["refresh_hz"], 59.94);
  EXPECT_EQ(first["timer_resolution_us"], 100);
  EXPECT_EQ(first["frames_missed"], 3);
  EXPECT_EQ(first["focus_losses"], 1);
  EXPECT_EQ(first["last_line_utc"], f.store().lines(done.session).back().received_utc);
  const Json& second = all["sessions"][1];
  EXPECT_EQ(second["state"], "running");
  EXPECT_EQ(second["lines"], 1);
  EXPECT_EQ(second["run_lines"], native.lines.size());
  EXPECT_TRUE(second["refresh_hz"].is_null()) << "no record yet";
  EXPECT_TRUE(second["trials_affected"].is_null()) << "no record yet";

  struct Row {
    const char* state;
    std::vector<std::string> participants;
  };
  for (const Row& row : {Row{"running", {"p2"}}, Row{"complete", {"p1"}}, Row{"ended", {}}}) {
    SCOPED_TRACE(row.state);
    const Json only = Json::parse(
        study_state(f.port(), {{"Cookie", a.cookie}}, std::string("?state=") + row.state)->body);
    std::vector<std::string> participants;
    for (const Json& s : only["sessions"]) {
      participants.push_back(s["participant"]);
    }
    EXPECT_EQ(participants, row.participants);
  }
  // The trials affected are export.csv's, counted by the same code.
  ASSERT_EQ(f.export_to("export"), 0);
  EXPECT_NE(f.read("export/export.csv")
                .find(",p1,trials.txt,complete," + std::to_string(native.lines.size()) + ",,2\n"),
            std::string::npos)
      << f.read("export/export.csv");
}

TEST(DashboardAccess, ThePageAndItsFilesAreTheServersOwnUnderTheSiteCsp) {
  ServeFixture f("sqlite");
  httplib::Client c("127.0.0.1", f.port());
  for (const char* path : {"/admin/", "/admin/dashboard.js", "/admin/dashboard.css"}) {
    SCOPED_TRACE(path);
    const auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);
    EXPECT_EQ(r->body.find("<script>"), std::string::npos) << "no inline script";
  }
  EXPECT_EQ(c.Get("/admin/nothing")->status, 404);
}

}  // namespace
}  // namespace rsvp::testing
