// The API's handlers: open a session, append a line, put the session
// record, and the experimenter's status page. Each refusal is one line with
// its HTTP status; a database that cannot store is 503 with Retry-After
// (collection_server.cpp).
#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "experiment/records/session_record_reader.h"
#include "experiment/screens/page_texts.h"
#include "experiment/screens/texts.h"
#include "study/abandoned.h"
#include "study/assigned_list.h"
#include "study/platform_ids.h"
#include "study/secrets.h"
#include "study/session_states.h"
#include "tools/serve/collection_server.h"
#include "tools/serve/rate_limit.h"

namespace rsvp::tools::serve {

using Json = nlohmann::json;

namespace {

int status_of(study::Outcome o) {
  switch (o) {
    case study::Outcome::stored:
      return 201;
    case study::Outcome::already_stored:
      return 200;
    case study::Outcome::no_session:
      return 404;
    case study::Outcome::wrong_token:
    case study::Outcome::refused:
      return 403;
    case study::Outcome::out_of_order:
    case study::Outcome::conflict:
    case study::Outcome::ended:
      return 409;
    case study::Outcome::invalid:
      return 422;
  }
  return 500;
}

std::string bearer_of(const HttpRequest& req) {
  const std::string auth = req.header("Authorization");
  const std::string prefix = "Bearer ";
  return auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
}

// The password of a Basic authorization (the status page in a browser).
std::string basic_password_of(const HttpRequest& req) {
  const std::string auth = req.header("Authorization");
  const std::string prefix = "Basic ";
  if (auth.rfind(prefix, 0) != 0 || auth.size() > 512) {
    return {};
  }
  const std::string coded = auth.substr(prefix.size());
  std::string plain(coded.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(plain.data()),
                                reinterpret_cast<const unsigned char*>(coded.data()),
                                static_cast<int>(coded.size()));
  if (n < 0) {
    return {};
  }
  plain.resize(static_cast<std::size_t>(n));
  plain.erase(plain.find_last_not_of('\0') + 1);
  const auto colon = plain.find(':');
  return colon == std::string::npos ? std::string() : plain.substr(colon + 1);
}

// The refusal of a body that is not UTF-8 (its bound is the HTTP layer's).
std::optional<HttpResponse> not_utf8(const HttpRequest& req) {
  if (!base::utf8::valid(req.body)) {
    return text_reply(400, "the request is not valid UTF-8");
  }
  return std::nullopt;
}

HttpResponse too_many(const std::string& what) {
  HttpResponse r = text_reply(429, "too many " + what + " for this session; try again later");
  add_retry_after(r, rate_limited_retry_after_s);
  return r;
}

// A session's rate-limit bucket is its own write token's: requests with
// another token (refused by the store) never spend the session's requests.
std::string bucket_of(const std::string& session, const std::string& token) {
  return session + " " + study::hash_of(token);
}

bool code_allowed(const std::string& code) {
  if (code.size() > max_code_chars) {
    return false;
  }
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '<'   ? "&lt;"
           : c == '>' ? "&gt;"
           : c == '&' ? "&amp;"
           : c == '"' ? "&quot;"
                      : std::string(1, c);
  }
  return out;
}

// The participant code of an open request, or the refusal in `res`.
std::optional<std::string> participant_of(const Json& body, study::CodeRule rule,
                                          std::optional<HttpResponse>& res) {
  const auto it = body.find("participant");
  const bool given = it != body.end() && !it->is_null();
  if (given && (!it->is_string() || !code_allowed(*it) || it->get<std::string>().empty())) {
    res = text_reply(400, "a participant code is 1 to 64 letters, digits, '-', '_' or '.'");
    return std::nullopt;
  }
  if (given && rule == study::CodeRule::none) {
    res = text_reply(400, "this study's links carry no participant code");
    return std::nullopt;
  }
  if (!given && rule == study::CodeRule::required) {
    res = text_reply(400, "this study's links need a participant code");
    return std::nullopt;
  }
  return given ? it->get<std::string>() : std::string();
}

}  // namespace

std::string utc_now_ms() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count()));
  return text;
}

// The texts file of the study's for this link, with its language: the one
// the link asks for ("language" in the body), else the browser's, else the
// study's first; with it (once a session is open) the file's text. The
// page's own texts ("page_texts") are the file's [page], else the page's
// English; the file's consent and closing are given over the study's.
void CollectionServer::add_texts(Json& answer, const Json& body, const std::string& accept_language,
                                 bool with_file) const {
  const std::string link_language = body.contains("language") && body["language"].is_string()
                                        ? body["language"].get<std::string>()
                                        : "";
  const study::StudyTexts* t = study::texts_for(setup_.study.texts, link_language, accept_language);
  if (t != nullptr) {
    answer["language"] = t->language;
    if (with_file) {
      answer["texts"] = t->text;
    }
  }
  Json own = Json::object();
  for (const auto& [key, text] : t != nullptr ? t->page : experiment::Texts::protocol().page) {
    if (key == experiment::page_consent_key || key == experiment::page_closing_key) {
      answer[key] = text;
    } else {
      own[key] = text;
    }
  }
  answer["page_texts"] = std::move(own);
}

// A link's request (an open, or the page's ask for the study): its JSON
// body naming the study's token or a preview link's, while the study takes
// new sessions (a preview link's also while it is closed).
CollectionServer::Link CollectionServer::link_of(const HttpRequest& req) const {
  if (auto refused = not_utf8(req)) {
    return {*refused, {}, false};
  }
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("study") || !body["study"].is_string()) {
    return {
        text_reply(400, "the request must be a JSON object with the study's token as \"study\""),
        {},
        false};
  }
  // The study's own token asks the store nothing: only another token is
  // looked up among the preview links.
  const bool study_link = study::token_matches(body["study"], study_token_hash_);
  const bool preview = !study_link && dashboard_->is_preview_token(body["study"]);
  if (!study_link && !preview) {
    return {text_reply(403, "this is not a link of this study"), {}, false};
  }
  if (!preview && !dashboard_->accepting()) {
    return {text_reply(403, setup_.study.closed.empty() ? "this study takes no new sessions now"
                                                        : setup_.study.closed),
            {},
            false};
  }
  return {std::nullopt, std::move(body), preview};
}

// The answer to an open once the store has committed it.
HttpResponse CollectionServer::opened(const study::Opened& o, const OpenedSession& s) const {
  if (o.verdict.outcome != study::Outcome::stored) {
    return text_reply(status_of(o.verdict.outcome), o.verdict.reason);
  }
  Json answer = {{"session", s.id},
                 {"token", s.token},
                 {"list", o.list.text},
                 {"list_name", o.list.name},
                 {"study", setup_.study.name},
                 {"consent", setup_.study.consent},
                 {"closing", setup_.study.closing}};
  add_texts(answer, s.body, s.accept_language, true);
  HttpResponse res{201,
                   {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                   answer.dump() + "\n"};
  add_site_headers(res);
  return res;
}

// An open is answered once its commit is done, by a worker; meanwhile no
// thread waits for it.
std::optional<HttpResponse> CollectionServer::open(const HttpRequest& req, const Later& later) {
  const Link link = link_of(req);
  if (link.refused) {
    return *link.refused;
  }
  const Json& body = link.body;
  const bool preview = link.preview;
  std::optional<HttpResponse> refused;
  // A preview runs without a participant code, whatever the study's rule.
  const auto code = preview ? std::optional<std::string>("")
                            : participant_of(body, setup_.study.participant_code, refused);
  if (!code) {
    return *refused;
  }
  const study::PlatformIds ids =
      study::platform_ids_of(setup_.study.page.recruitment, body.value("ids", Json()));
  if (!ids.refused.empty()) {
    return text_reply(400, ids.refused);
  }
  const std::string token = study::random_token();
  study::OpenRequest r{setup_.study.name,
                       *code,
                       setup_.study.sessions_per_participant,
                       study::random_token(),
                       study::hash_of(token),
                       utc_now_ms(),
                       [this, code = *code](long long ordinal) {
                         return study::assign_list(setup_.study, ordinal, code);
                       },
                       preview,
                       study::abandoned_before(setup_.study, std::time(nullptr)),
                       ids.json};
  auto session = std::make_shared<const OpenedSession>(
      OpenedSession{r.id, token, body, req.header("Accept-Language")});
  setup_.store->open_session(
      std::move(r), [this, later, session](const study::Opened& o, std::exception_ptr failure) {
        later([this, o, failure, session] {
          return answered_safely([&] {
            if (failure) {
              std::rethrow_exception(failure);
            }
            return opened(o, *session);
          });
        });
      });
  return std::nullopt;
}

// The store's verdict on a write handed over, answered once it is committed.
study::Then<study::Verdict> verdict_later(const Later& later) {
  return [later](const study::Verdict& v, std::exception_ptr failure) {
    later([v, failure] {
      return answered_safely([&] {
        if (failure) {
          std::rethrow_exception(failure);
        }
        return text_reply(status_of(v.outcome), v.reason);
      });
    });
  };
}

std::optional<HttpResponse> CollectionServer::line(const HttpRequest& req,
                                                   const std::string& session, long long number,
                                                   const Later& later) {
  const std::string token = bearer_of(req);
  if (token.empty()) {
    return text_reply(401, "no write token (Authorization: Bearer TOKEN)");
  }
  if (auto refused = not_utf8(req)) {
    return *refused;
  }
  const std::string& text = req.body;
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1 ||
      text.find_first_of(std::string("\r\0", 2)) != std::string::npos) {
    return text_reply(400, "the body must be one result line ending in a line feed");
  }
  if (!limits_->per_session.allow(bucket_of(session, token))) {
    return too_many("lines");
  }
  setup_.store->append_line(
      {session, token, number, text, utc_now_ms(), setup_.study.sessions_per_participant,
       study::abandoned_before(setup_.study, std::time(nullptr))},
      verdict_later(later));
  return std::nullopt;
}

std::optional<HttpResponse> CollectionServer::record(const HttpRequest& req,
                                                     const std::string& session,
                                                     const Later& later) {
  const std::string token = bearer_of(req);
  if (token.empty()) {
    return text_reply(401, "no write token (Authorization: Bearer TOKEN)");
  }
  if (auto refused = not_utf8(req)) {
    return *refused;
  }
  if (!limits_->per_session.allow(bucket_of(session, token))) {
    return too_many("requests");
  }
  auto record = experiment::read_collected_record(req.body);
  if (!record) {
    return text_reply(400, "the body must be a session record of this program: " + record.reason());
  }
  setup_.store->put_record({session, token, req.body, utc_now_ms(),
                            [this](const std::string& name, long long seed) {
                              return study::assigned_list_text(setup_.study, name, seed);
                            },
                            std::move(*record)},
                           verdict_later(later));
  return std::nullopt;
}

HttpResponse CollectionServer::status(const HttpRequest& req) {
  std::string given = bearer_of(req);
  if (given.empty()) {
    given = basic_password_of(req);
  }
  if (given.empty() || !study::token_matches(given, setup_.admin_hash)) {
    HttpResponse r = text_reply(401, "the status page needs the admin token");
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"rsvp serve\", charset=\"UTF-8\"");
    return r;
  }
  const study::Counts c = setup_.store->counts(setup_.study.name);
  HttpResponse res{200,
                   {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                   "<!doctype html><meta charset=utf-8><title>rsvp serve</title><h1>" +
                       html_escaped(setup_.study.name) +
                       "</h1><table><tr><th>sessions running<td>" + std::to_string(c.running) +
                       "<tr><th>sessions complete<td>" + std::to_string(c.complete) +
                       "<tr><th>sessions ended early<td>" + std::to_string(c.ended) +
                       "<tr><th>lines received<td>" + std::to_string(c.lines) + "</table>\n"};
  add_site_headers(res);
  return res;
}

// ---- participant_handlers: the participant's page before and beside a session ----

HttpResponse CollectionServer::study_page(const HttpRequest& req) {
  // A preview link's page is the participant's; a closed study says so
  // before the device check, as its links' opens would.
  const Link link = link_of(req);
  if (link.refused) {
    return *link.refused;
  }
  const study::Study& s = setup_.study;
  Json answer = study::participant_page_json(s.name, s.consent, s.closing, s.page);
  add_texts(answer, link.body, req.header("Accept-Language"), false);
  HttpResponse res{200,
                   {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                   answer.dump() + "\n"};
  add_site_headers(res);
  return res;
}

// The page ends its session: the participant withdrew (/withdraw), or the
// run stopped before its first line (/not-run: not counted against the
// participant). The session takes nothing more.
HttpResponse CollectionServer::withdraw(const HttpRequest& req, const std::string& session,
                                        const std::string& ending) {
  const std::string token = bearer_of(req);
  if (token.empty()) {
    return text_reply(401, "no write token (Authorization: Bearer TOKEN)");
  }
  if (!limits_->per_session.allow(bucket_of(session, token))) {
    return too_many("requests");
  }
  const std::string state =
      ending == "withdraw" ? study::states::withdrawn : study::states::not_run;
  const study::Verdict v = setup_.store->withdraw({session, token, state});
  return text_reply(status_of(v.outcome), v.reason);
}

}  // namespace rsvp::tools::serve
