#include "tools/serve/dashboard.h"

#include <set>

#include <nlohmann/json.hpp>

#include "experiment/layout.h"
#include "experiment/records/session_record_reader.h"
#include "study/abandoned.h"
#include "study/export_files.h"
#include "study/secrets.h"
#include "tools/serve/collection_server.h"
#include "tools/serve/zip.h"

namespace rsvp::tools::serve {

using Json = nlohmann::json;

namespace {

constexpr auto login_lifetime = std::chrono::hours(12);
constexpr std::time_t preview_lifetime_s = 7 * 24 * 3600;

HttpResponse json_reply(int status, const Json& body) {
  HttpResponse r{status,
                 {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                 body.dump() + "\n"};
  add_site_headers(r);
  return r;
}

// The query's value of `name` in a target "/path?a=b&c=d" (no escapes: the
// values asked for here are plain words).
std::string query_value(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) {
    return {};
  }
  std::size_t at = q + 1;
  while (at <= target.size()) {
    const auto amp = std::min(target.find('&', at), target.size());
    const std::string pair = target.substr(at, amp - at);
    if (pair.starts_with(name + "=")) {
      return pair.substr(name.size() + 1);
    }
    at = amp + 1;
  }
  return {};
}

template <typename T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json();
}

// The result lines of a whole run: a line for each trial and a counter line
// that closes each block. Every list the server hands out is a whole run's
// (checked when the study is loaded, or made by the design), so this is what
// each session's lines rise to.
constexpr long long whole_run_lines() {
  long long lines = 0;
  for (int block = experiment::first_block; block <= experiment::last_block; ++block) {
    lines += experiment::trials_in_block(block) + 1;
  }
  return lines;
}

Json session_row(const study::StoredSession& s, const std::vector<study::StoredLine>& lines,
                 const std::string& state, bool preview) {
  // A record stored that the record's reader refuses (kept by an older
  // server) says nothing here, as in the export.
  auto read = s.record ? experiment::read_recorded_session(*s.record)
                       : base::Result<experiment::RecordedSession>(base::Failure{"no record"});
  const experiment::RecordedSession said = read ? std::move(*read) : experiment::RecordedSession{};
  const auto& affected = said.timing.trials_affected;
  return {{"session", s.id},
          {"ordinal", s.ordinal},
          {"participant", s.participant},
          {"list", s.list_name},
          {"state", state},
          {"preview", preview},
          {"opened_utc", s.opened_utc},
          {"lines", lines.size()},
          {"run_lines", whole_run_lines()},
          {"last_line_utc", lines.empty() ? Json() : Json(lines.back().received_utc)},
          {"refresh_hz", or_null(said.display.refresh_hz)},
          {"timer_resolution_us", or_null(said.display.timer_resolution_us)},
          {"frames_missed", or_null(said.timing.frames_missed)},
          {"focus_losses", or_null(said.focus_losses)},
          {"trials_affected", affected ? Json(affected->size()) : Json()},
          {"flag", s.flag ? Json(*s.flag) : Json()}};
}

Json study_of(const study::Study& s) {
  Json lists = Json::array();
  for (const std::string& list : s.lists) {
    lists.push_back(list);
  }
  const char* codes[] = {"none", "optional", "required"};
  return {{"name", s.name},
          {"file", s.path},
          {"lists", lists},
          {"design", s.design.has_value()},
          {"participant_code", codes[static_cast<int>(s.participant_code)]},
          {"sessions_per_participant", s.sessions_per_participant},
          {"abandon_after_min", s.abandon_after_min},
          {"requests_per_minute_per_address", s.limits.requests_per_minute_per_address},
          {"lines_per_minute_per_session", s.limits.lines_per_minute_per_session}};
}

HttpResponse not_logged_in() {
  return text_reply(401, "log in to the dashboard with the admin token");
}

}  // namespace

std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    const auto semicolon = std::min(header.find(';', at), header.size());
    std::string pair = header.substr(at, semicolon - at);
    pair.erase(0, std::min(pair.find_first_not_of(' '), pair.size()));
    if (pair.starts_with(name + "=")) {
      return pair.substr(name.size() + 1);
    }
    at = semicolon + 1;
  }
  return {};
}

Dashboard::Dashboard(const study::Study& study, study::Store* store, const std::string& admin_hash,
                     const OriginPolicy& origin)
    : study_(study), store_(store), admin_hash_(admin_hash), origin_(origin) {}

bool Dashboard::handles(const std::string& path) {
  return path.starts_with("/admin/") && path != "/admin/status";
}

bool Dashboard::secure(const HttpRequest& req) const {
  return expected_origin(origin_, req).starts_with("https://");
}

bool Dashboard::private_transport(const HttpRequest& req) const {
  if (secure(req) && (origin_.tls || origin_.trusted_proxies.contains(req.peer))) {
    return true;
  }
  const bool loopback = req.peer == "::1" || req.peer.starts_with("127.");
  return loopback && !origin_.trusted_proxies.contains(req.peer);
}

std::optional<std::string> Dashboard::login_of(const HttpRequest& req) {
  const std::string cookie = cookie_value(req.header("Cookie"), admin_cookie);
  if (cookie.empty()) {
    return std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  const auto it = logins_.find(study::hash_of(cookie));
  if (it == logins_.end()) {
    return std::nullopt;
  }
  if (it->second.expires < std::chrono::steady_clock::now()) {
    logins_.erase(it);
    return std::nullopt;
  }
  return it->second.csrf;
}

bool Dashboard::csrf_ok(const HttpRequest& req) {
  const auto csrf = login_of(req);
  const std::string given = req.header("X-CSRF-Token");
  return csrf && !given.empty() && study::token_matches(given, study::hash_of(*csrf));
}

HttpResponse Dashboard::answer(const HttpRequest& req) {
  const bool post = req.method == "POST";
  const bool get = req.method == "GET" || req.method == "HEAD";
  if (post && !req.header("Content-Type").starts_with("application/json")) {
    return text_reply(415, "the dashboard's requests are JSON");
  }
  if (post && req.path == "/admin/login") {
    return login(req);
  }
  if (post && req.path == "/admin/logout") {
    return logout(req);
  }
  if (post && req.path == "/admin/api/preview") {
    return make_preview(req);
  }
  if (post && req.path == "/admin/api/accepting") {
    return set_accepting(req);
  }
  if (get && req.path == "/admin/api/study") {
    const auto csrf = login_of(req);
    return csrf ? study_state(req, *csrf) : not_logged_in();
  }
  if (get && req.path == "/admin/api/export.zip") {
    return login_of(req) ? export_zip() : not_logged_in();
  }
  if (get) {
    if (auto file = dashboard_file(req.path)) {
      return *file;
    }
  }
  return text_reply(404, "no such page");
}

HttpResponse Dashboard::login(const HttpRequest& req) {
  if (!private_transport(req)) {
    return text_reply(403, "the dashboard is reached over TLS or from this machine only");
  }
  const Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("token") || !body["token"].is_string() ||
      !study::token_matches(body["token"], admin_hash_)) {
    return text_reply(401, "that is not the admin token");
  }
  const std::string cookie = study::random_token();
  const std::string csrf = study::random_token();
  {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(logins_, [&](const auto& entry) { return entry.second.expires < now; });
    logins_[study::hash_of(cookie)] = {csrf, now + login_lifetime};
  }
  HttpResponse r = json_reply(200, {{"csrf", csrf}});
  r.headers.emplace_back("Set-Cookie", std::string(admin_cookie) + "=" + cookie +
                                           "; Path=/admin/; Max-Age=43200; HttpOnly; "
                                           "SameSite=Strict" +
                                           (secure(req) ? "; Secure" : ""));
  return r;
}

HttpResponse Dashboard::logout(const HttpRequest& req) {
  if (!csrf_ok(req)) {
    return text_reply(403, "the request lacks the dashboard's CSRF token");
  }
  {
    const std::lock_guard lock(mutex_);
    logins_.erase(study::hash_of(cookie_value(req.header("Cookie"), admin_cookie)));
  }
  HttpResponse r = text_reply(200, "logged out");
  r.headers.emplace_back("Set-Cookie", std::string(admin_cookie) +
                                           "=; Path=/admin/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                           (secure(req) ? "; Secure" : ""));
  return r;
}

HttpResponse Dashboard::study_state(const HttpRequest& req, const std::string& csrf) {
  const std::string only = query_value(req.target, "state");
  Json sessions = Json::array();
  const std::time_t now = std::time(nullptr);
  const std::set<std::string> previews = store_->previews(study_.name);
  for (const study::StoredSession& s : store_->sessions(study_.name)) {
    const auto lines = store_->lines(s.id);
    const std::string state = study::shown_state(study_, s, lines, now);
    if (only.empty() || state == only) {
      sessions.push_back(session_row(s, lines, state, previews.contains(s.id)));
    }
  }
  return json_reply(200, {{"study", study_of(study_)},
                          {"accepting", accepting()},
                          {"preview_links", open_preview_links(now)},
                          {"sessions", sessions},
                          {"csrf", csrf}});
}

Json Dashboard::open_preview_links(std::time_t now) {
  const std::string now_utc = study::utc_text(now);
  Json links = Json::array();
  for (const study::PreviewLink& link : store_->preview_links(study_.name)) {
    if (now_utc < link.expires_utc) {
      links.push_back({{"made_utc", link.made_utc}, {"expires_utc", link.expires_utc}});
    }
  }
  return links;
}

HttpResponse Dashboard::export_zip() {
  ZipWriter zip;
  const auto put = [&](const std::string& name, const std::string& text) {
    return zip.add(std::string(export_folder) + "/" + name, text);
  };
  if (auto failed = study::make_export(study_, *store_, export_folder, false, put)) {
    return text_reply(500, *failed);
  }
  HttpResponse r{
      200,
      {{"Content-Type", "application/zip"},
       {"Content-Disposition", std::string("attachment; filename=\"") + export_folder + ".zip\""},
       {"Cache-Control", "no-store"}},
      zip.finish()};
  add_site_headers(r);
  return r;
}

bool Dashboard::is_preview_token(const std::string& token) {
  if (token.empty()) {
    return false;
  }
  const auto expires = store_->preview_link_expiry(study_.name, study::hash_of(token));
  return expires && study::utc_text(std::time(nullptr)) < *expires;
}

HttpResponse Dashboard::make_preview(const HttpRequest& req) {
  if (!csrf_ok(req)) {
    return text_reply(403, "the request lacks the dashboard's CSRF token");
  }
  const std::string token = study::random_token();
  const std::time_t now = std::time(nullptr);
  const study::PreviewLink link{study::hash_of(token), study::utc_text(now),
                                study::utc_text(now + preview_lifetime_s)};
  store_->add_preview_link(study_.name, link);
  return json_reply(200, {{"link", "/?study=" + token}, {"expires_utc", link.expires_utc}});
}

HttpResponse Dashboard::set_accepting(const HttpRequest& req) {
  if (!csrf_ok(req)) {
    return text_reply(403, "the request lacks the dashboard's CSRF token");
  }
  const Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("open") || !body["open"].is_boolean()) {
    return text_reply(400, "the request must be {\"open\": true} or {\"open\": false}");
  }
  store_->set_closed(study_.name, !body["open"].get<bool>());
  return json_reply(200, {{"accepting", accepting()}});
}

}  // namespace rsvp::tools::serve
