// An event-driven HTTP/1.1 server on libmicrohttpd: a few event threads,
// each with its own epoll, accept, read and write the connections (each
// connection stays on the thread that accepted it); a request whose answer needs a blocking call
// (the store) has its connection suspended and is answered by one of a few
// workers, so that a slow call or a slow client never stops the others.
//
// Its bounds: connections in all and per address (trusted proxies exempt),
// a deadline for a request's headers and one for its whole body (a client
// that trickles a byte now and then is cut off at it, not only an idle one),
// a listen backlog as large as the connection bound, a bound on each body
// decided from its headers (413 before a byte of it is read). Pipelined
// requests are answered in order. Stopping drains the requests in flight
// for at most `drain_ms`, then closes whatever is left.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace rsvp::tools::serve {

struct HttpRequest {
  std::string method;
  std::string target;                                        // as sent: "/a%20b?x=1"
  std::string path;                                          // the target's path, percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string peer;  // the client's address, e.g. "127.0.0.1" or "::1"
  // The value of the header `name` (any case), empty when absent.
  std::string header(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int file_fd = -1;  // instead of the body: a file to send whole, closed when sent
  std::uint64_t file_bytes = 0;
};

// What the server does with a request once its headers are in.
struct Plan {
  std::optional<HttpResponse> now;  // answered at once, on an event thread
  std::size_t body_bound = 0;       // else: the body's bound (413 beyond it)
};

// How an answer given later reaches its request: called once, from any
// thread, with what makes the answer, which then runs on a worker (so a
// thread that must not block, a store's committer, only hands it over).
using Later = std::function<void(std::function<HttpResponse()> make)>;

struct HttpHandler {
  virtual ~HttpHandler() = default;
  // Called with the headers only (the body empty), on any of the event
  // threads, several at once; must not block.
  virtual Plan plan(const HttpRequest& head) = 0;
  // Called on a worker with the whole body; may block.
  virtual HttpResponse answer(const HttpRequest& request) = 0;
  // Called on a worker instead of answer(): the answer now, or none when it
  // is to be given through `later` (the worker is then free at once; the
  // request stays in flight until it is given).
  virtual std::optional<HttpResponse> answer_or_later(const HttpRequest& request,
                                                      const Later& later) {
    (void)later;
    return answer(request);
  }
  // The answer of the server's own refusals (a malformed path or length, a
  // body beyond its bound, a failed answer): one line of text.
  virtual HttpResponse refusal(int status, const std::string& line) = 0;
};

struct HttpLimits {
  int connections = 4096;                             // in all
  int connections_per_address = 256;                  // trusted proxies exempt
  int workers = 64;                                   // blocking answers at once
  int event_threads = 4;                              // accepting, reading, writing
  std::chrono::milliseconds headers_deadline{10000};  // from the connection or the last answer
  std::chrono::milliseconds body_deadline{30000};     // from the headers to the whole body
  std::chrono::milliseconds drain{5000};              // stop: the longest wait for requests
  unsigned idle_timeout_s = 15;                       // nothing sent or received at all
};

struct TlsFiles {
  std::string cert_pem, key_pem;  // the files' texts; both empty for plain HTTP
};

// Whether GnuTLS (libmicrohttpd's TLS) takes `tls`'s certificate chain with its key.
bool usable(const TlsFiles& tls);

// The path of a request target ("/a%2Fb?x" is "/a/b"), percent-decoded;
// empty when it is none: not starting with '/', a bad escape, or a NUL.
std::string decoded_path(const std::string& target);

class HttpServer {
 public:
  HttpServer(HttpHandler& handler, HttpLimits limits, TlsFiles tls,
             std::set<std::string> trusted_peers);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts serving on `host`:`port` (0: a free port); the port, or why not.
  base::Result<int> start(const std::string& host, int port);
  // Returns once stop() has been called and the requests in flight answered
  // (or the drain's bound passed): how many were still in flight then, and closed.
  int run();
  // May be called from any thread.
  void stop();

  // The libmicrohttpd callbacks' side (http_server.cpp).
  struct Connection;
  struct Exchange;

 private:
  friend struct Callbacks;
  void sweep_deadlines();
  void dispatch(MHD_Connection* connection, Exchange& exchange);
  void work();
  // Gives the exchange its answer and resumes its connection.
  void answered(MHD_Connection* connection, Exchange& exchange, HttpResponse response);

  // A worker's job: a request's first turn (`make` empty), or the making of
  // an answer given later.
  struct Job {
    MHD_Connection* connection;
    Exchange* exchange;
    std::function<HttpResponse()> make;
  };
  // A request's first turn: its answer, or none when it is given later.
  std::optional<HttpResponse> first_turn(const Job& job);

  HttpHandler& handler_;
  HttpLimits limits_;
  TlsFiles tls_;
  std::set<std::string> trusted_;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex mutex_;                    // guards what follows
  std::condition_variable changed_;     // in_flight_, working_, stopping_
  std::condition_variable work_ready_;  // jobs_, workers_done_
  std::condition_variable sweep_;       // workers_done_
  std::set<Connection*> connections_;
  std::deque<Job> jobs_;
  std::map<std::string, int> per_address_;  // open connections by address
  int in_flight_ = 0;                       // requests whose headers are in, not yet answered
  int working_ = 0;                         // answers being made by workers, or to be given later
  bool stopping_ = false, workers_done_ = false;
  std::atomic<bool> draining_{false};
  std::vector<std::thread> workers_;
  std::thread sweeper_;
};

}  // namespace rsvp::tools::serve
