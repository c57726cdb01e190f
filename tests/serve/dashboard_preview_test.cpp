// The dashboard's preview link: it runs the study as a participant's does,
// its sessions are marked preview in the store, and rsvp export leaves them
// out unless asked for them (--previews). The link is kept in the database
// (its token's hash) with its expiry, across restarts, until it expires.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>

#include "serve/each_store.h"
#include "serve/serve_fixture.h"
#include "study/abandoned.h"
#include "study/secrets.h"
#include "tools/export/export.h"

namespace rsvp::testing {
namespace {

using Json = nlohmann::json;

struct Admin {
  std::string cookie, csrf;
  httplib::Headers headers() const { return {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}; }
};

Admin logged_in(int port) {
  httplib::Client c("127.0.0.1", port);
  const auto login =
      c.Post("/admin/login", Json{{"token", admin_token}}.dump(), "application/json");
  if (!login || login->status != 200) {
    throw std::runtime_error("cannot log in: " + (login ? login->body : "no answer"));
  }
  const std::string set = login->get_header_value("Set-Cookie");
  return {set.substr(0, set.find(';')), Json::parse(login->body)["csrf"]};
}

Json made_preview(int port, const Admin& a) {
  httplib::Client c("127.0.0.1", port);
  const auto made = c.Post("/admin/api/preview", a.headers(), "{}", "application/json");
  if (!made || made->status != 200) {
    throw std::runtime_error("no preview link: " + (made ? made->body : "no answer"));
  }
  return Json::parse(made->body);
}

Json board(int port, const Admin& a) {
  httplib::Client c("127.0.0.1", port);
  return Json::parse(c.Get("/admin/api/study", {{"Cookie", a.cookie}})->body);
}

std::string token_of(const Json& made) {
  return made["link"].get<std::string>().substr(std::string("/?study=").size());
}

TEST(DashboardPreview, APreviewSessionIsMarkedAndLeftOutOfTheExportUnlessAsked) {
  ServeFixture f("sqlite",
                 "participant_code = \"required\"\n" + study_text());  // a preview needs none
  httplib::Client c("127.0.0.1", f.port());
  const auto login =
      c.Post("/admin/login", Json{{"token", admin_token}}.dump(), "application/json");
  ASSERT_EQ(login->status, 200);
  const std::string set = login->get_header_value("Set-Cookie");
  const std::string cookie = set.substr(0, set.find(';'));
  const std::string csrf = Json::parse(login->body)["csrf"];

  EXPECT_EQ(c.Post("/admin/api/preview", {{"Cookie", cookie}}, "{}", "application/json")->status,
            403)
      << "no preview link without the CSRF token";
  const auto made = c.Post("/admin/api/preview", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}, "{}",
                           "application/json");
  ASSERT_EQ(made->status, 200) << made->body;
  const std::string link = Json::parse(made->body)["link"];
  ASSERT_TRUE(link.starts_with("/?study="));
  const std::string token = link.substr(8);
  ASSERT_EQ(c.Post("/admin/api/accepting", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}},
                   Json{{"open", false}}.dump(), "application/json")
                ->status,
            200);

  const auto opened = f.post_open(Json{{"study", token}}.dump());
  ASSERT_EQ(opened->status, 201) << "a preview runs while the study is closed: " << opened->body;
  const Json o = Json::parse(opened->body);
  const Link preview{o["session"], o["token"]};
  const auto& native = native_session();
  for (std::size_t i = 0; i < native.lines.size(); ++i) {
    ASSERT_EQ(f.post_line(preview, static_cast<long long>(i) + 1, native.lines[i])->status, 201);
  }
  ASSERT_EQ(f.put_record(preview, native.record)->status, 201);
  EXPECT_EQ(f.post_open(Json{{"study", token + "0"}}.dump())->status, 403) << "not a link";
  EXPECT_EQ(c.Post("/admin/login", Json{{"token", token}}.dump(), "application/json")->status, 401)
      << "a preview link is no admin token";

  const Json rows = Json::parse(c.Get("/admin/api/study", {{"Cookie", cookie}})->body)["sessions"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["preview"]);
  EXPECT_EQ(rows[0]["state"], "complete");

  ASSERT_EQ(f.export_to("without"), 0);
  EXPECT_EQ(f.read("without/export.csv"),
            "file,session,participant,list,state,lines,flag,trials_affected\n");
  EXPECT_EQ(f.read("without/session-0001.txt"), "") << "no preview's file";

  const std::string dir = f.dir() + "/with";
  ASSERT_EQ(
      tools::export_main({f.study_file(), "-o", dir, "--db", f.db(), "--previews"}, stdout, stderr),
      0);
  EXPECT_EQ(f.read("with/session-0001.txt"), native.text);
  const Json record = Json::parse(f.read("with/session-0001.txt.session.json"));
  EXPECT_EQ(record["collection"]["preview"], true);
}

TEST(DashboardPreview, ALinkLastsSevenDaysAcrossARestartAndTheDashboardShowsItsExpiry) {
  ServeFixture f("sqlite");
  const std::time_t before = std::time(nullptr);
  const Json made = made_preview(f.port(), logged_in(f.port()));
  const std::time_t after = std::time(nullptr);
  const std::string expires = made["expires_utc"];
  EXPECT_GE(expires, study::utc_text(before + 7 * 24 * 3600));
  EXPECT_LE(expires, study::utc_text(after + 7 * 24 * 3600));

  f.stop_server();
  f.start_server();
  const Admin a = logged_in(f.port());
  const Json links = board(f.port(), a)["preview_links"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["expires_utc"], expires);
  EXPECT_FALSE(links[0].contains("link")) << "the link is shown once, when it is made";
  EXPECT_EQ(board(f.port(), a).dump().find(token_of(made)), std::string::npos);
  const auto opened = f.post_open(Json{{"study", token_of(made)}}.dump());
  ASSERT_EQ(opened->status, 201) << "the link after a restart: " << opened->body;
  EXPECT_TRUE(board(f.port(), a)["sessions"][0]["preview"]);

  // A link past its expiry opens nothing and is no longer shown.
  const std::string old = study::random_token();
  const std::time_t now = std::time(nullptr);
  f.store().add_preview_link("Test study", {study::hash_of(old), study::utc_text(now - 8 * 86400),
                                            study::utc_text(now - 86400)});
  EXPECT_EQ(f.post_open(Json{{"study", old}}.dump())->status, 403);
  EXPECT_EQ(board(f.port(), a)["preview_links"].size(), 1u);
}

TEST(DashboardPreview, EachDatabaseKeepsTheLinksHashesForTheirStudyOnly) {
  on_each_store([](ServeFixture& f) {
    study::Store& store = f.store();
    const study::PreviewLink first{study::hash_of("first"), "2027-01-04T10:00:00.000Z",
                                   "2027-01-11T10:00:00.000Z"};
    const study::PreviewLink second{study::hash_of("second"), "2027-01-05T10:00:00.000Z",
                                    "2027-01-12T10:00:00.000Z"};
    store.add_preview_link("Test study", first);
    store.add_preview_link("Test study", second);
    store.add_preview_link("Another study",
                           {study::hash_of("other"), first.made_utc, first.expires_utc});
    const auto links = store.preview_links("Test study");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].token_hash, second.token_hash) << "newest first";
    EXPECT_EQ(links[1].made_utc, first.made_utc);
    EXPECT_EQ(links[1].expires_utc, first.expires_utc);
    EXPECT_EQ(store.preview_link_expiry("Test study", first.token_hash), first.expires_utc);
    EXPECT_EQ(store.preview_link_expiry("Test study", study::hash_of("other")), std::nullopt);
    EXPECT_EQ(store.preview_link_expiry("Test study", "first"), std::nullopt)
        << "a token is looked up by its hash only";
  });
}

}  // namespace
}  // namespace rsvp::testing
