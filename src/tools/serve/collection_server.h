// The collection server: the browser edition's folder and the HTTP API of
// docs/serve.md, on the event-driven HTTP layer (http_server.h), in front of
// a study's store. A participant may open a session from the study's link
// and append to it with its write token; nothing a participant can call
// reads anything back. Every response carries a strict
// Content-Security-Policy and COOP same-origin / COEP require-corp, and no
// CORS header; a request with an Origin other than the site's (origin.h) is
// refused. The experimenter's status page asks for the admin token.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "study/store.h"
#include "study/study.h"
#include "tools/serve/dashboard.h"
#include "tools/serve/http_server.h"
#include "tools/serve/origin.h"

namespace rsvp::tools::serve {

struct ServerLimits;

// Bounds on what a request may carry.
inline constexpr std::size_t max_line_bytes = 512;
inline constexpr std::size_t max_record_bytes = 256 * 1024;
inline constexpr std::size_t max_open_bytes = 1024;
inline constexpr std::size_t max_code_chars = 64;

// How long a refused client is told to wait before it sends again
// (Retry-After, in seconds): after a rate limit's refusal (429) a minute, in
// which an emptied bucket fills again (rate_limit.h); after a database that
// cannot store (503) a few seconds, as the page keeps its lines meanwhile.
inline constexpr int rate_limited_retry_after_s = 60;
inline constexpr int unavailable_retry_after_s = 5;

struct ServerSetup {
  study::Study study;
  study::Store* store = nullptr;  // not owned; outlives the server
  std::string admin_hash;         // SHA-256 of the admin token
  std::string web;                // the folder served at /, empty for none
  std::string cert, key;          // TLS when both are given
  std::string public_origin;      // the site's origin as participants see it; empty: from Host
  std::vector<std::string> trusted_proxies;  // addresses whose X-Forwarded-Proto counts
  HttpLimits http;
};

class CollectionServer : public HttpHandler {
 public:
  explicit CollectionServer(ServerSetup setup);
  ~CollectionServer() override;
  CollectionServer(const CollectionServer&) = delete;
  CollectionServer& operator=(const CollectionServer&) = delete;

  // Binds `host`:`port` (0: any free port) and starts serving; the port
  // bound, or why not.
  base::Result<int> bind(const std::string& host, int port);
  // Serves until stop(); returns once the requests in flight are answered
  // (at most the drain's bound after stop()): how many were not, and closed.
  int run();
  // Stops accepting; may be called from any thread.
  void stop();
  // Whether TLS could be set up (false: a certificate or key that cannot be
  // read, or a key that is not the certificate's).
  bool valid() const;

  Plan plan(const HttpRequest& head) override;
  // Waits for an answer given later.
  HttpResponse answer(const HttpRequest& request) override;
  // Opens, lines and records are answered later, once their commit is done.
  std::optional<HttpResponse> answer_or_later(const HttpRequest& request,
                                              const Later& later) override;
  HttpResponse refusal(int status, const std::string& line) override;

 private:
  // The request's handler's answer, or none when it is given later.
  std::optional<HttpResponse> routed(const HttpRequest& req, const Later& later);
  // The API's handlers (handlers.cpp).
  // A link's request checked: its refusal, or its body and whether it is a
  // preview link's (handlers.cpp).
  struct Link {
    std::optional<HttpResponse> refused;
    nlohmann::json body;
    bool preview = false;
  };
  Link link_of(const HttpRequest& req) const;
  // What an open's answer needs beside the store's.
  struct OpenedSession {
    std::string id, token;
    nlohmann::json body;
    std::string accept_language;
  };
  std::optional<HttpResponse> open(const HttpRequest& req, const Later& later);
  HttpResponse opened(const study::Opened& o, const OpenedSession& s) const;
  void add_texts(nlohmann::json& answer, const nlohmann::json& body,
                 const std::string& accept_language, bool with_file) const;
  std::optional<HttpResponse> line(const HttpRequest& req, const std::string& session,
                                   long long number, const Later& later);
  std::optional<HttpResponse> record(const HttpRequest& req, const std::string& session,
                                     const Later& later);
  HttpResponse status(const HttpRequest& req);
  // The participant's page (handlers.cpp): the study's texts and recruitment
  // before any session, and the page's own end of a session (withdrawn, or
  // not run).
  HttpResponse study_page(const HttpRequest& req);
  HttpResponse withdraw(const HttpRequest& req, const std::string& session,
                        const std::string& ending);
  // A file of the web folder (static_files.cpp).
  HttpResponse web_file(const HttpRequest& req) const;

  ServerSetup setup_;
  std::string study_token_hash_;  // of the study's links' token
  OriginPolicy origin_;
  std::string web_root_;  // the web folder's real path
  std::unique_ptr<ServerLimits> limits_;
  std::unique_ptr<Dashboard> dashboard_;
  std::unique_ptr<HttpServer> http_;
  bool tls_usable_ = true;
};

// What `make` answers, or the answer to its failure: 503 when the database
// cannot store (said on stderr), else 500.
HttpResponse answered_safely(const std::function<HttpResponse()>& make);

// The headers every response carries.
void add_site_headers(HttpResponse& response);
// A one-line text answer.
HttpResponse text_reply(int status, const std::string& line);
// Adds Retry-After: `retry_after_s`.
void add_retry_after(HttpResponse& response, int retry_after_s);

// The time now in UTC to the millisecond: "2026-12-24T14:55:03.123Z".
std::string utc_now_ms();

}  // namespace rsvp::tools::serve
