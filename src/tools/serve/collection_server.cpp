#include "tools/serve/collection_server.h"

#include <cstdlib>
#include <future>

#include "base/diagnostic.h"
#include "base/files.h"
#include "study/secrets.h"
#include "tools/serve/rate_limit.h"

namespace rsvp::tools::serve {

namespace {

// No inline script or style, no other origin; the engine's WebAssembly may be compiled.
const char* const content_security_policy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'; form-action 'none'";

// What a request's path names.
struct Route {
  enum class Kind {
    open,
    study,
    line,
    record,
    withdraw,
    status,
    admin,
    file,
    none
  } kind = Kind::none;
  std::string session;
  long long number = 0;
  std::string ending;  // withdraw: "withdraw" or "not-run"
};

bool all_of(const std::string& text, const char* chars) {
  return !text.empty() && text.find_first_not_of(chars) == std::string::npos;
}

Route route_of(const std::string& method, const std::string& path) {
  const bool get = method == "GET" || method == "HEAD";
  if (path == "/api/open") {
    return {method == "POST" ? Route::Kind::open : Route::Kind::none, {}, 0, {}};
  }
  if (path == "/api/study") {
    return {method == "POST" ? Route::Kind::study : Route::Kind::none, {}, 0, {}};
  }
  if (path == "/admin/status") {
    return {get ? Route::Kind::status : Route::Kind::none, {}, 0, {}};
  }
  if (Dashboard::handles(path)) {
    return {get || method == "POST" ? Route::Kind::admin : Route::Kind::none, {}, 0, {}};
  }
  const std::string sessions = "/api/sessions/";
  if (path.starts_with(sessions)) {
    const std::string id = path.substr(sessions.size(), 32);
    const std::string rest = path.substr(std::min(path.size(), sessions.size() + 32));
    if (id.size() != 32 || !all_of(id, "0123456789abcdef")) {
      return {};
    }
    if (rest == "/record" && method == "PUT") {
      return {Route::Kind::record, id, 0, {}};
    }
    if ((rest == "/withdraw" || rest == "/not-run") && method == "POST") {
      return {Route::Kind::withdraw, id, 0, rest.substr(1)};
    }
    const std::string n = rest.starts_with("/lines/") ? rest.substr(7) : "";
    if (method == "POST" && n.size() <= 6 && all_of(n, "0123456789")) {
      return {Route::Kind::line, id, std::atoll(n.c_str()), {}};
    }
    return {};
  }
  return {get && !path.starts_with("/api/") ? Route::Kind::file : Route::Kind::none, {}, 0, {}};
}

}  // namespace

void add_site_headers(HttpResponse& r) {
  for (const auto& [name, value] : {std::pair{"Content-Security-Policy", content_security_policy},
                                    {"Cross-Origin-Opener-Policy", "same-origin"},
                                    {"Cross-Origin-Embedder-Policy", "require-corp"},
                                    {"Cross-Origin-Resource-Policy", "same-origin"},
                                    {"X-Content-Type-Options", "nosniff"},
                                    {"Referrer-Policy", "no-referrer"},
                                    {"X-Frame-Options", "DENY"}}) {
    r.headers.emplace_back(name, value);
  }
}

HttpResponse text_reply(int status, const std::string& line) {
  HttpResponse r{status,
                 {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
                 line + "\n"};
  add_site_headers(r);
  return r;
}

void add_retry_after(HttpResponse& response, int retry_after_s) {
  response.headers.emplace_back("Retry-After", std::to_string(retry_after_s));
}

CollectionServer::CollectionServer(ServerSetup setup)
    : setup_(std::move(setup)),
      study_token_hash_(study::hash_of(setup_.study.token)),
      limits_(std::make_unique<ServerLimits>(setup_.study.limits)) {
  TlsFiles tls;
  if (!setup_.cert.empty() && !setup_.key.empty()) {
    const base::WholeFile cert = base::read_whole(setup_.cert);
    const base::WholeFile key = base::read_whole(setup_.key);
    if (cert.text && key.text) {
      tls = {*cert.text, *key.text};
    }
    tls_usable_ = usable(tls);
  }
  origin_ = {setup_.public_origin,
             {setup_.trusted_proxies.begin(), setup_.trusted_proxies.end()},
             !tls.cert_pem.empty()};
  if (!setup_.web.empty()) {
    if (char* real = ::realpath(setup_.web.c_str(), nullptr)) {
      web_root_ = real;
      std::free(real);
    }
  }
  dashboard_ = std::make_unique<Dashboard>(setup_.study, setup_.store, setup_.admin_hash, origin_);
  http_ = std::make_unique<HttpServer>(*this, setup_.http, std::move(tls), origin_.trusted_proxies);
}

CollectionServer::~CollectionServer() {
  http_.reset();  // its workers call this object: they end first
}

bool CollectionServer::valid() const {
  return tls_usable_;
}

base::Result<int> CollectionServer::bind(const std::string& host, int port) {
  return http_->start(host, port);
}

int CollectionServer::run() {
  return http_->run();
}

void CollectionServer::stop() {
  http_->stop();
}

HttpResponse CollectionServer::refusal(int status, const std::string& line) {
  HttpResponse r = text_reply(status, line);
  if (status == 429) {
    add_retry_after(r, rate_limited_retry_after_s);
  }
  return r;
}

Plan CollectionServer::plan(const HttpRequest& head) {
  const std::string origin = head.header("Origin");
  if (!origin.empty() && origin != expected_origin(origin_, head)) {
    return {refusal(403, "requests from another site are refused")};
  }
  if (!limits_->per_address.allow(head.peer)) {
    return {refusal(429, "too many requests from this address; try again later")};
  }
  switch (route_of(head.method, head.path).kind) {
    case Route::Kind::open:
    case Route::Kind::study:
      return {std::nullopt, max_open_bytes};
    case Route::Kind::withdraw:
      return {std::nullopt, 0};
    case Route::Kind::line:
      return {std::nullopt, max_line_bytes};
    case Route::Kind::record:
      return {std::nullopt, max_record_bytes};
    case Route::Kind::status:
      return {std::nullopt, 0};
    case Route::Kind::admin:
      return {std::nullopt, max_admin_body_bytes};
    case Route::Kind::file:
      return {web_file(head)};
    case Route::Kind::none:
      break;
  }
  return {refusal(404, "no such page")};
}

HttpResponse answered_safely(const std::function<HttpResponse()>& make) {
  try {
    return make();
  } catch (const study::Unavailable& e) {
    // A database removed or replaced under the server is said on stderr: the
    // lab has to restart the server on its database.
    base::sayf(stderr, "serve", "the database cannot store: %s", e.what());
    HttpResponse u = text_reply(503, "the database cannot store this now; send it again later");
    add_retry_after(u, unavailable_retry_after_s);
    return u;
  } catch (const std::exception& e) {
    base::sayf(stderr, "serve", "a request failed: %s", e.what());
    return text_reply(500, "the server failed to answer this request");
  }
}

HttpResponse CollectionServer::answer(const HttpRequest& req) {
  std::promise<HttpResponse> given;
  std::optional<HttpResponse> now = answer_or_later(
      req, [&](const std::function<HttpResponse()>& make) { given.set_value(make()); });
  return now ? std::move(*now) : given.get_future().get();
}

std::optional<HttpResponse> CollectionServer::answer_or_later(const HttpRequest& req,
                                                              const Later& later) {
  std::optional<HttpResponse> now;
  bool failed = true;
  HttpResponse failure = answered_safely([&] {
    now = routed(req, later);
    failed = false;
    return HttpResponse{};
  });
  return failed ? std::optional(std::move(failure)) : std::move(now);
}

std::optional<HttpResponse> CollectionServer::routed(const HttpRequest& req, const Later& later) {
  const Route r = route_of(req.method, req.path);
  switch (r.kind) {
    case Route::Kind::open:
      return open(req, later);
    case Route::Kind::study:
      return study_page(req);
    case Route::Kind::withdraw:
      return withdraw(req, r.session, r.ending);
    case Route::Kind::line:
      return line(req, r.session, r.number, later);
    case Route::Kind::record:
      return record(req, r.session, later);
    case Route::Kind::status:
      return status(req);
    case Route::Kind::admin:
      return dashboard_->answer(req);
    case Route::Kind::file:
    case Route::Kind::none:
      break;
  }
  return refusal(404, "no such page");
}

}  // namespace rsvp::tools::serve
