#include "tools/serve/http_server.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace rsvp::tools::serve {

using Clock = std::chrono::steady_clock;

// A connection's deadlines, kept by the sweeper.
struct HttpServer::Connection {
  int fd = -1;
  std::string peer;
  Clock::time_point since;  // the request's start: the connection's or the last answer's
  bool in_body = false;     // the headers are in, the body is being read
  bool working = false;     // a worker makes the answer
  bool answering = false;   // the answer is being sent: only the idle timeout applies
  bool cut = false;         // shut down by the sweeper or the per-address bound
};

// One request on a connection (libmicrohttpd's con_cls).
struct HttpServer::Exchange {
  HttpRequest request;
  enum class Phase { fresh, body, working, answered } phase = Phase::fresh;
  std::size_t body_bound = 0;
  bool counted = false;  // in in_flight_
  HttpResponse response;
};

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string address_of(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a == nullptr) {
    return {};
  }
  if (a->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  } else if (a->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {  // "::ffff:1.2.3.4" is 1.2.3.4
      ::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
  }
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

MHD_Response* mhd_response(HttpResponse& r, bool closing) {
  MHD_Response* m = nullptr;
  if (r.file_fd >= 0) {
    m = MHD_create_response_from_fd(r.file_bytes, r.file_fd);
    r.file_fd = -1;  // libmicrohttpd closes it
  } else {
    m = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (m == nullptr) {
    return nullptr;
  }
  for (const auto& [name, value] : r.headers) {
    MHD_add_response_header(m, name.c_str(), value.c_str());
  }
  if (closing) {
    MHD_add_response_header(m, MHD_HTTP_HEADER_CONNECTION, "close");
  }
  return m;
}

}  // namespace

bool usable(const TlsFiles& tls) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
    return false;
  }
  const auto datum = [](const std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                          static_cast<unsigned>(text.size())};
  };
  const gnutls_datum_t cert = datum(tls.cert_pem), key = datum(tls.key_pem);
  const int loaded =
      gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  return loaded >= 0;
}

std::string HttpRequest::header(const std::string& name) const {
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) {
      return v;
    }
  }
  return {};
}

std::string decoded_path(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') {
    return {};
  }
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      const int hi = i + 2 < path.size() ? hex_digit(path[i + 1]) : -1;
      const int lo = hi >= 0 ? hex_digit(path[i + 2]) : -1;
      if (lo < 0) {
        return {};
      }
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') {
      return {};
    }
    out += c;
  }
  return out;
}

// The functions libmicrohttpd calls, on its event threads: what they share
// (the connections, the bounds, the counts) is guarded by the server's mutex.
struct Callbacks {
  static HttpServer& server(void* cls) { return *static_cast<HttpServer*>(cls); }

  static HttpServer::Connection* connection_of(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<HttpServer::Connection*>(info->socket_context);
  }

  static void notify(void* cls, MHD_Connection* c, void** context,
                     MHD_ConnectionNotificationCode code) {
    HttpServer& s = server(cls);
    std::lock_guard lock(s.mutex_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* conn = new HttpServer::Connection;
      conn->fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
      conn->peer =
          address_of(MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr);
      conn->since = Clock::now();
      *context = conn;
      s.connections_.insert(conn);
      const int open = ++s.per_address_[conn->peer];
      if (open > s.limits_.connections_per_address && !s.trusted_.contains(conn->peer)) {
        conn->cut = true;
        ::shutdown(conn->fd, SHUT_RDWR);  // libmicrohttpd sees it closed and closes it
      }
    } else if (auto* conn = static_cast<HttpServer::Connection*>(*context)) {
      if (--s.per_address_[conn->peer] == 0) {
        s.per_address_.erase(conn->peer);
      }
      s.connections_.erase(conn);
      delete conn;
      *context = nullptr;
    }
  }

  static void* uri(void*, const char* target, MHD_Connection*) {
    auto* e = new HttpServer::Exchange;
    e->request.target = target;
    return e;
  }

  static void completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
    HttpServer& s = server(cls);
    auto* e = static_cast<HttpServer::Exchange*>(*con_cls);
    *con_cls = nullptr;
    {
      std::lock_guard lock(s.mutex_);
      if (e != nullptr && e->counted) {
        --s.in_flight_;
        s.changed_.notify_all();
      }
      if (HttpServer::Connection* conn = connection_of(c)) {
        conn->since = Clock::now();
        conn->in_body = false;
        conn->working = false;
        conn->answering = false;
      }
    }
    if (e != nullptr && e->response.file_fd >= 0) {
      ::close(e->response.file_fd);
    }
    delete e;
  }

  static MHD_Result header(void* cls, MHD_ValueKind, const char* name, const char* value) {
    static_cast<HttpRequest*>(cls)->headers.emplace_back(lower(name), value ? value : "");
    return MHD_YES;
  }

  // `before_body`: answered before the request's body was read, whose
  // bytes must then never be read as the next request.
  static MHD_Result respond(HttpServer& s, MHD_Connection* c, HttpResponse& r,
                            bool before_body = false) {
    MHD_Response* m = mhd_response(r, before_body || s.draining_.load());
    if (m == nullptr) {
      return MHD_NO;
    }
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(r.status), m);
    MHD_destroy_response(m);
    std::lock_guard lock(s.mutex_);
    if (HttpServer::Connection* conn = connection_of(c)) {
      conn->answering = true;  // a large file to a slow link is no slow request
    }
    return queued;
  }

  // Answers `e` with `r`: a request without a body once libmicrohttpd has
  // seen its (empty) end, so that its connection may serve the next one; a
  // request whose body is refused at once, before the body, on a
  // connection libmicrohttpd then closes.
  static MHD_Result answer_now(HttpServer& s, MHD_Connection* c, HttpServer::Exchange& e,
                               HttpResponse r) {
    e.response = std::move(r);
    e.phase = HttpServer::Exchange::Phase::answered;
    const HttpRequest& q = e.request;
    const std::string length = q.header("Content-Length");
    const bool body = (!length.empty() && length != "0") || !q.header("Transfer-Encoding").empty();
    return body ? respond(s, c, e.response, true) : MHD_YES;
  }

  // The request's headers are in: refuse it, answer it, or read its body.
  static MHD_Result begin(HttpServer& s, MHD_Connection* c, HttpServer::Exchange& e,
                          const char* method) {
    HttpRequest& r = e.request;
    r.method = method;
    MHD_get_connection_values(c, MHD_HEADER_KIND, &Callbacks::header, &r);
    r.path = decoded_path(r.target);
    {
      std::lock_guard lock(s.mutex_);
      e.counted = true;
      ++s.in_flight_;
      if (HttpServer::Connection* conn = connection_of(c)) {
        r.peer = conn->peer;
        conn->in_body = true;
        conn->since = Clock::now();
      }
    }
    if (r.path.empty()) {
      return answer_now(s, c, e, s.handler_.refusal(400, "the request's path is malformed"));
    }
    Plan plan = s.handler_.plan(r);
    if (plan.now) {
      return answer_now(s, c, e, std::move(*plan.now));
    }
    e.body_bound = plan.body_bound;
    const std::string length = r.header("Content-Length");
    if (length.find_first_not_of("0123456789") != std::string::npos) {
      return answer_now(s, c, e,
                        s.handler_.refusal(400, "the request's Content-Length is not a number"));
    }
    if (!length.empty() && (length.size() > 12 || std::stoull(length) > e.body_bound)) {
      return answer_now(s, c, e, too_large(s, e.body_bound));
    }
    e.phase = HttpServer::Exchange::Phase::body;
    return MHD_YES;
  }

  static HttpResponse too_large(HttpServer& s, std::size_t bound) {
    return s.handler_.refusal(413,
                              "the request is larger than " + std::to_string(bound) + " bytes");
  }

  static MHD_Result access(void* cls, MHD_Connection* c, const char*, const char* method,
                           const char*, const char* data, size_t* size, void** con_cls) {
    HttpServer& s = server(cls);
    auto* e = static_cast<HttpServer::Exchange*>(*con_cls);
    if (e == nullptr) {
      return MHD_NO;
    }
    using Phase = HttpServer::Exchange::Phase;
    switch (e->phase) {
      case Phase::fresh:
        return begin(s, c, *e, method);
      case Phase::body:
        if (*size > 0) {
          if (e->request.body.size() + *size > e->body_bound) {
            *size = 0;
            e->response = too_large(s, e->body_bound);
            e->phase = Phase::answered;
            return respond(s, c, e->response, true);
          }
          e->request.body.append(data, *size);
          *size = 0;
          return MHD_YES;
        }
        s.dispatch(c, *e);
        return MHD_YES;
      case Phase::working:
        return MHD_YES;
      case Phase::answered:
        *size = 0;
        return respond(s, c, e->response);
    }
    return MHD_NO;
  }
};

HttpServer::HttpServer(HttpHandler& handler, HttpLimits limits, TlsFiles tls,
                       std::set<std::string> trusted_peers)
    : handler_(handler),
      limits_(limits),
      tls_(std::move(tls)),
      trusted_(std::move(trusted_peers)) {}

HttpServer::~HttpServer() {
  stop();
  if (daemon_ != nullptr) {
    run();
  }
}

void HttpServer::dispatch(MHD_Connection* c, Exchange& e) {
  e.phase = Exchange::Phase::working;
  MHD_suspend_connection(c);
  std::lock_guard lock(mutex_);
  if (Connection* conn = Callbacks::connection_of(c)) {
    conn->working = true;
  }
  jobs_.push_back({c, &e, {}});
  work_ready_.notify_one();
}

void HttpServer::answered(MHD_Connection* c, Exchange& e, HttpResponse response) {
  e.response = std::move(response);
  e.phase = Exchange::Phase::answered;
  MHD_resume_connection(c);
  std::lock_guard lock(mutex_);
  --working_;
  changed_.notify_all();
}

// A request's first turn on a worker, as an answer given later sees it: a
// `make` given before the turn is over is run by that worker itself (a
// write committed at once, or while the worker was still at it), one given
// after goes to the next free worker, ahead of requests not yet begun.
struct FirstTurn {
  std::mutex m;
  bool over = false;
  std::function<HttpResponse()> make;
};

void HttpServer::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return !jobs_.empty() || workers_done_; });
    if (jobs_.empty()) {
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (!job.make) {
      ++working_;  // until answered, now or later
    }
    lock.unlock();
    std::optional<HttpResponse> response;
    try {
      response = job.make ? job.make() : first_turn(job);
    } catch (const std::exception&) {
      response = handler_.refusal(500, "the server failed to answer this request");
    }
    if (response) {
      answered(job.connection, *job.exchange, std::move(*response));
    }
    lock.lock();
  }
}

std::optional<HttpResponse> HttpServer::first_turn(const Job& job) {
  auto turn = std::make_shared<FirstTurn>();
  const Later later = [this, turn, c = job.connection,
                       e = job.exchange](std::function<HttpResponse()> make) {
    {
      std::lock_guard held(turn->m);
      if (!turn->over) {
        turn->make = std::move(make);
        return;
      }
    }
    std::lock_guard held(mutex_);
    jobs_.push_front({c, e, std::move(make)});
    work_ready_.notify_one();
  };
  std::optional<HttpResponse> now = handler_.answer_or_later(job.exchange->request, later);
  if (now) {
    return now;
  }
  std::function<HttpResponse()> make;
  {
    std::lock_guard held(turn->m);
    turn->over = true;
    make = std::move(turn->make);
  }
  return make ? std::optional(make()) : std::nullopt;
}

// Cuts off every connection past its deadline: shutting its socket down
// makes libmicrohttpd close it (the descriptor stays libmicrohttpd's). A
// connection is cut at most this long after its deadline.
constexpr auto deadline_sweep_interval = std::chrono::milliseconds(200);

void HttpServer::sweep_deadlines() {
  std::unique_lock lock(mutex_);
  while (!workers_done_) {
    sweep_.wait_for(lock, deadline_sweep_interval);
    const auto now = Clock::now();
    for (Connection* conn : connections_) {
      const auto bound = conn->in_body ? limits_.body_deadline : limits_.headers_deadline;
      if (!conn->working && !conn->answering && !conn->cut && now - conn->since > bound) {
        conn->cut = true;
        ::shutdown(conn->fd, SHUT_RDWR);
      }
    }
  }
}

namespace {

// The connections there may be descriptors for: the soft limit on open
// files raised to what `wanted` needs where the hard limit allows, and a
// few descriptors kept for the database and the web folder's files.
int connection_bound(int wanted) {
  constexpr rlim_t kept = 128;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    return wanted;
  }
  const rlim_t needed = static_cast<rlim_t>(wanted) + kept;
  if (files.rlim_cur < needed) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur >= needed ? wanted
                                  : static_cast<int>(std::max(files.rlim_cur, 2 * kept) - kept);
}

}  // namespace

base::Result<int> HttpServer::start(const std::string& host, int port) {
  limits_.connections = connection_bound(limits_.connections);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0) {
    return base::Failure{::gai_strerror(e)};
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, &::freeaddrinfo);
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (found->ai_family == AF_INET6) {
    flags |= MHD_USE_IPv6;
  }
  if (!tls_.cert_pem.empty()) {
    flags |= MHD_USE_TLS;
  }
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_SOCK_ADDR, 0, found->ai_addr},
      {MHD_OPTION_CONNECTION_LIMIT, limits_.connections, nullptr},
      {MHD_OPTION_LISTEN_BACKLOG_SIZE, limits_.connections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_timeout_s, nullptr},
      {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::notify), this},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::completed), this},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Callbacks::uri), this},
  };
  if (limits_.event_threads > 1) {
    options.push_back({MHD_OPTION_THREAD_POOL_SIZE, limits_.event_threads, nullptr});
  }
  if (!tls_.cert_pem.empty()) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_.cert_pem.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_.key_pem.data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Callbacks::access, this, MHD_OPTION_ARRAY,
                             options.data(), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    return base::Failure{tls_.cert_pem.empty()
                             ? std::strerror(errno)
                             : "cannot listen there with this certificate and key"};
  }
  for (int i = 0; i < limits_.workers; ++i) {
    workers_.emplace_back([this] { work(); });
  }
  sweeper_ = std::thread([this] { sweep_deadlines(); });
  return static_cast<int>(MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port);
}

int HttpServer::run() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_; });
  if (daemon_ == nullptr) {
    return 0;
  }
  draining_ = true;
  lock.unlock();
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  if (listening != MHD_INVALID_SOCKET) {
    ::close(listening);
  }
  lock.lock();
  changed_.wait_for(lock, limits_.drain, [&] { return in_flight_ == 0; });
  const int cut = in_flight_;
  // What a worker has begun is finished: its connection waits for it.
  changed_.wait(lock, [&] { return jobs_.empty() && working_ == 0; });
  workers_done_ = true;
  work_ready_.notify_all();
  sweep_.notify_all();
  lock.unlock();
  for (std::thread& t : workers_) {
    t.join();
  }
  workers_.clear();
  sweeper_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return cut;
}

void HttpServer::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

}  // namespace rsvp::tools::serve
