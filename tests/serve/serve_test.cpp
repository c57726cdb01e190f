// The collection server end to end, once on SQLite and once on a real
// PostgreSQL server: native sessions' lines sent as the page sends them,
// stored once, exported byte for byte; every kind of bad request refused
// with nothing stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "serve/each_store.h"
#include "serve/serve_fixture.h"

namespace rsvp::testing {
namespace {

using Json = nlohmann::ordered_json;

class Serve : public OnEachStore {};

// The native record as the page would send it at an abort after `lines` lines.
std::string aborted_record(long long lines) {
  Json r = Json::parse(native_session().record);
  r["ending"] = {
      {"kind", "experimenter_abort"}, {"detail", "@"}, {"status", 1}, {"result_lines", lines}};
  return r.dump();
}

TEST_P(Serve, SessionsAreStoredOnceAndExportedAsTheNativeFiles) {
  const NativeSession& native = native_session();
  const Link whole = f_->open("P01");
  const Link early = f_->open("P02");
  for (std::size_t i = 0; i < native.lines.size(); ++i) {
    const auto r = f_->post_line(whole, static_cast<long long>(i + 1), native.lines[i]);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
  }
  const auto again = f_->post_line(whole, 5, native.lines[4]);  // a resend after a lost answer
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(f_->put_record(whole, native.record)->status, 201);
  EXPECT_EQ(f_->put_record(whole, native.record)->status, 200);
  for (long long n = 1; n <= 9; ++n) {  // ended by "@" in the first practice block
    ASSERT_EQ(f_->post_line(early, n, native.lines[static_cast<std::size_t>(n - 1)])->status, 201);
  }
  EXPECT_EQ(f_->put_record(early, aborted_record(9))->status, 201);
  EXPECT_EQ(f_->post_line(early, 10, native.lines[9])->status, 409) << "a line after the end";

  ASSERT_EQ(f_->export_to("out"), 0);
  EXPECT_EQ(f_->read("out/session-0001.txt"), native.text);
  std::string nine;
  for (int i = 0; i < 9; ++i) {
    nine += native.lines[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(f_->read("out/session-0002.txt"), nine);
  const Json record = Json::parse(f_->read("out/session-0001.txt.session.json"));
  EXPECT_EQ(record["ending"]["kind"], "complete");
  EXPECT_EQ(record["collection"]["participant"], "P01");
  EXPECT_EQ(record["collection"]["lines_received_utc"].size(), native.lines.size());
  EXPECT_EQ(record["result_file"]["path"], f_->dir() + "/out/session-0001.txt");
  const Json ended = Json::parse(f_->read("out/session-0002.txt.session.json"));
  EXPECT_EQ(ended["ending"]["kind"], "experimenter_abort");
  const study::Counts c = f_->store().counts("Test study");
  EXPECT_EQ(c.complete, 1);
  EXPECT_EQ(c.ended, 1);
  EXPECT_EQ(c.lines, 162 + 9);
}

struct BadRequest {
  const char* what;
  std::string method, path;
  httplib::Headers headers;
  std::string body;
  int status;
};

// Each kind of bad request for the session `mine`, after its first three lines
// (its participant's second session has started too).
std::vector<BadRequest> bad_requests(const Link& mine, const Link& other) {
  const NativeSession& native = native_session();
  const std::string lines = "/api/sessions/" + mine.session + "/lines/";
  const httplib::Headers auth{{"Authorization", "Bearer " + mine.token}};
  const std::string sql = "'; DROP TABLE rsvp_lines; --";
  return {
      {"no token", "POST", lines + "4", {}, native.lines[3], 401},
      {"a made-up token",
       "POST",
       lines + "4",
       {{"Authorization", "Bearer 0123"}},
       native.lines[3],
       403},
      {"another session's token",
       "POST",
       lines + "4",
       {{"Authorization", "Bearer " + other.token}},
       native.lines[3],
       403},
      {"SQL in the token",
       "POST",
       lines + "4",
       {{"Authorization", "Bearer " + sql}},
       native.lines[3],
       403},
      {"no such session", "POST", "/api/sessions/" + std::string(32, 'a') + "/lines/1", auth,
       native.lines[0], 404},
      {"SQL in the session id", "POST", "/api/sessions/" + mine.session + "'%20OR%201=1/lines/4",
       auth, native.lines[3], 404},
      {"a line skipped", "POST", lines + "5", auth, native.lines[4], 409},
      {"line 0", "POST", lines + "0", auth, native.lines[0], 409},
      {"a stored number with another text", "POST", lines + "2", auth, native.lines[3], 409},
      {"a line out of the run's order", "POST", lines + "4", auth, native.lines[10], 422},
      {"a torn line", "POST", lines + "4", auth, native.lines[3].substr(0, 20) + "\n", 422},
      {"SQL in the line", "POST", lines + "4", auth, sql + "\n", 422},
      {"two lines at once", "POST", lines + "4", auth, native.lines[3] + native.lines[4], 400},
      {"no line feed", "POST", lines + "4", auth,
       native.lines[3].substr(0, native.lines[3].size() - 1), 400},
      {"a carriage return", "POST", lines + "4", auth,
       native.lines[3].substr(0, native.lines[3].size() - 1) + "\r\n", 400},
      {"invalid UTF-8", "POST", lines + "4", auth, "-2 1 \xff\xfe\n", 400},
      {"an overlong UTF-8 form", "POST", lines + "4", auth, "\xc0\xaf\n", 400},
      {"a line too long", "POST", lines + "4", auth, std::string(600, 'x') + "\n", 413},
      {"a body beyond every bound", "POST", lines + "4", auth, std::string(300 * 1024, 'x'), 413},
      {"a record that is not JSON", "PUT", "/api/sessions/" + mine.session + "/record", auth,
       "{" + sql, 400},
      {"a record of another format", "PUT", "/api/sessions/" + mine.session + "/record", auth,
       "{\"format\":2}", 400},
      {"a record with another's token",
       "PUT",
       "/api/sessions/" + mine.session + "/record",
       {{"Authorization", "Bearer " + other.token}},
       native.record,
       403},
      {"a wrong study token", "POST", "/api/open", {}, "{\"study\":\"" + sql + "\"}", 403},
      {"SQL in the participant code",
       "POST",
       "/api/open",
       {},
       "{\"study\":\"a-study-token-for-tests\",\"participant\":\"" + sql + "\"}",
       400},
      {"a participant over their sessions (both started)",
       "POST",
       "/api/open",
       {},
       "{\"study\":\"a-study-token-for-tests\",\"participant\":\"P01\"}",
       403},
      {"... and once more",
       "POST",
       "/api/open",
       {},
       "{\"study\":\"a-study-token-for-tests\",\"participant\":\"P01\"}",
       403},
      {"an open that is not JSON", "POST", "/api/open", {}, "study=1", 400},
      {"another site's page",
       "POST",
       lines + "4",
       {{"Authorization", "Bearer " + mine.token}, {"Origin", "https://evil.example"}},
       native.lines[3],
       403},
      {"reading a session back", "GET", lines + "1", auth, "", 404},
      {"the status page without the admin token", "GET", "/admin/status", auth, "", 401},
  };
}

TEST_P(Serve, BadRequestsAreRefusedWithAReasonAndStoreNothing) {
  const NativeSession& native = native_session();
  const Link mine = f_->open("P01");
  const Link other = f_->open("P02");
  for (long long n = 1; n <= 3; ++n) {
    ASSERT_EQ(f_->post_line(mine, n, native.lines[static_cast<std::size_t>(n - 1)])->status, 201);
  }
  ASSERT_EQ(f_->post_line(f_->open("P01"), 1, native.lines[0])->status, 201);
  const std::vector<BadRequest> rows = bad_requests(mine, other);
  httplib::Client c("127.0.0.1", f_->port());
  for (const BadRequest& row : rows) {
    SCOPED_TRACE(row.what);
    const auto r =
        row.method == "POST"  ? c.Post(row.path.c_str(), row.headers, row.body, "text/plain")
        : row.method == "PUT" ? c.Put(row.path.c_str(), row.headers, row.body, "application/json")
                              : c.Get(row.path.c_str(), row.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, row.status) << r->body;
    EXPECT_EQ(std::count(r->body.begin(), r->body.end(), '\n'), 1) << "one line: " << r->body;
    EXPECT_TRUE(r->get_header_value("Access-Control-Allow-Origin").empty());
    EXPECT_EQ(r->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
  }
  const auto stored = f_->store().lines(mine.session);
  ASSERT_EQ(stored.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[i].text, native.lines[i]);
  }
  EXPECT_TRUE(f_->store().lines(other.session).empty());
  EXPECT_EQ(f_->store().sessions("Test study").size(), 3U);
  EXPECT_EQ(f_->post_line(mine, 4, native.lines[3])->status, 201) << "the session goes on";
}

INSTANTIATE_TEST_SUITE_P(Stores, Serve, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace rsvp::testing
