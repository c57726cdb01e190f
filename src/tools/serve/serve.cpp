#include "tools/serve/serve.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "base/diagnostic.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/result.h"
#include "experiment/records/result_file.h"
#include "study/secrets.h"
#include "study/store.h"
#include "study/study.h"
#include "tools/command.h"
#include "tools/serve/collection_server.h"

namespace rsvp::tools {

namespace {

// The name this command's lines carry: "rsvp serve: ...".
constexpr std::string_view command = "serve";

struct ServeOptions {
  std::string study;
  std::string listen = "127.0.0.1:8080";
  std::string db, web, cert, key;
  std::string public_origin;
  std::vector<std::string> trusted_proxies;
  std::string state;  // the folder of the database and admin file; empty: beside the study
};

struct Listen {
  std::string host;
  int port = -1;
};

Listen parse_listen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || colon + 6 < text.size()) {
    return {};
  }
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') {
      return {};
    }
    port = port * 10 + (c - '0');
  }
  return {host, port <= 65535 ? port : -1};
}

// The admin token's hash, kept in STUDY.admin (mode 0600). At the first start
// the token is made, its hash written and the token told once on `out`.
base::Result<std::string> admin_hash(const std::string& path, std::FILE* out) {
  base::Fd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (made) {
    const std::string token = study::random_token();
    const std::string hash = study::hash_of(token);
    if (experiment::write_all(made.get(), hash + "\n") != hash.size() + 1 ||
        ::fsync(made.get()) != 0) {
      base::Failure failed{"cannot write " + path + ": " + std::strerror(errno)};
      ::unlink(path.c_str());
      return failed;
    }
    base::sayf(out, command, "the admin token, shown this once (only its hash is kept, in %s): %s",
               path.c_str(), token.c_str());
    return hash;
  }
  if (errno != EEXIST) {
    return base::Failure{"cannot create " + path + ": " + std::strerror(errno)};
  }
  struct stat st {};
  const base::WholeFile kept = base::read_whole(path);
  if (!kept.text || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return base::Failure{"cannot read " + path + ": " + (kept.text ? "not a file" : kept.reason())};
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return base::Failure{path + " may be read by others (mode " + mode +
                         "); make it 0600 (chmod 600)"};
  }
  std::string hash = kept.text->substr(0, kept.text->find('\n'));
  if (hash.size() != 64) {
    return base::Failure{path + " holds no admin token hash; remove it to make a new token"};
  }
  return hash;
}

// Where the study's database and admin file go: in --state DIR, named after
// the study file, or beside it.
struct StateFiles {
  std::string database;  // the default SQLite file; --db overrides it
  std::string admin;
};

StateFiles state_files(const study::Study& s, const std::string& state_dir) {
  if (state_dir.empty()) {
    return {study::default_database(s), s.path + ".admin"};
  }
  const std::filesystem::path dir = std::filesystem::absolute(state_dir);
  const std::filesystem::path name = std::filesystem::path(s.path).filename();
  return {dir / std::filesystem::path(name).replace_extension(".sqlite3"),
          (dir / name).string() + ".admin"};
}

// Whether `path` lies under /usr, where only the package manager writes.
bool under_usr(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  const std::string text = error ? path : real.string();
  return text.rfind("/usr/", 0) == 0;
}

// The browser edition installed with the program: PREFIX/share/rsvp/web beside
// PREFIX/bin/rsvp, or build-web/ beside a build folder in the source tree.
std::string installed_web() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return {};
  }
  const std::filesystem::path up = program.parent_path().parent_path();
  for (const std::filesystem::path& candidate : {up / "share/rsvp/web", up / "build-web"}) {
    if (study::web_folder_problems(candidate).empty()) {
      return candidate;
    }
  }
  return {};
}

// The study file and the page to serve, checked as a whole: every problem is
// told, and the server starts only without any.
std::optional<study::Study> checked_study(const ServeOptions& o, std::string& web, std::FILE* err) {
  std::vector<std::string> problems;
  std::optional<study::Study> s;
  std::string named;  // the study file's [server] web
  try {
    s = study::load_study(o.study, study::StudyCheck::to_serve);
    named = s->web;
  } catch (const study::StudyError& e) {
    problems = e.problems();
    named = e.read().web;
  }
  web = o.web.empty() ? named : std::filesystem::absolute(o.web).lexically_normal().string();
  if (web.empty() && s) {
    web = installed_web();
    if (web.empty()) {
      base::say(err, command,
                "no browser edition found, so only the API is served: give --web DIR or "
                "[server] web in the study file (the package installs it in /usr/share/rsvp/web; "
                "make web builds build-web/)");
    }
  } else if (!web.empty()) {
    for (const std::string& problem : study::web_folder_problems(web)) {
      problems.push_back(o.web.empty() ? "[server] web: " + problem : "--web: " + problem);
    }
  }
  for (const std::string& problem : problems) {
    base::say(err, command, problem);
  }
  return problems.empty() ? s : std::nullopt;
}

// Serves until SIGTERM, SIGINT or SIGHUP, then lets the requests in flight finish.
int serve_until_signal(serve::CollectionServer& server, std::FILE* out, std::FILE* err) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  int caught = 0;
  std::thread waiter([&] {
    sigwait(&signals, &caught);
    server.stop();
  });
  const int closed = server.run();
  if (caught == 0) {
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();
  if (caught == SIGTERM || caught == SIGINT || caught == SIGHUP) {
    if (closed == 0) {
      base::sayf(out, command, "SIG%s: the requests in flight were answered; stopped",
                 sigabbrev_np(caught));
    } else {
      const auto drain_s =
          std::chrono::duration_cast<std::chrono::seconds>(serve::HttpLimits{}.drain);
      base::sayf(out, command,
                 "SIG%s: %d requests not yet whole after %lld s were closed (their clients send "
                 "again), the others answered; stopped",
                 sigabbrev_np(caught), closed, static_cast<long long>(drain_s.count()));
    }
    return 0;
  }
  base::say(err, command, "the server stopped unexpectedly");
  return 1;
}

// Serves the study of `o` on `listen` until a signal ends it; the exit status.
int serve_study(const ServeOptions& o, const Listen& listen, std::FILE* out, std::FILE* err) {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&signals, s);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits it
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::string web;
    const std::optional<study::Study> checked = checked_study(o, web, err);
    if (!checked) {
      return 1;
    }
    const study::Study& s = *checked;
    const StateFiles files = state_files(s, o.state);
    const std::string url = o.db.empty() ? files.database : o.db;
    for (const std::string& path : {o.db.empty() ? url : std::string(), files.admin}) {
      if (!path.empty() && under_usr(path)) {
        base::sayf(err, command,
                   "will not write %s under /usr, where the package keeps its files: copy the "
                   "study file and its lists to a folder of your own (e.g. cp -r "
                   "/usr/share/doc/rsvp/examples ~/study), or give --state DIR",
                   path.c_str());
        return 1;
      }
    }
    const auto store = study::open_store(url);
    const base::Result<std::string> hash = admin_hash(files.admin, out);
    if (!hash) {
      base::say(err, command, hash.reason());
      return 1;
    }
    serve::CollectionServer server(
        {s, store.get(), *hash, web, o.cert, o.key, o.public_origin, o.trusted_proxies, {}});
    if (!server.valid()) {
      base::sayf(err, command, "cannot use the certificate %s with the key %s", o.cert.c_str(),
                 o.key.c_str());
      return 1;
    }
    const base::Result<int> bound = server.bind(listen.host, listen.port);
    if (!bound) {
      base::sayf(err, command, "cannot listen on %s: %s", o.listen.c_str(), bound.reason().c_str());
      return 1;
    }
    const int port = *bound;
    const std::string scheme = o.cert.empty() ? "http" : "https";
    const std::string host =
        listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host;
    base::sayf(out, command,
               "%s on %s://%s:%d/ (database %s); a participant's link: "
               "%s://%s:%d/?study=%s&code=CODE",
               s.name.c_str(), scheme.c_str(), host.c_str(), port,
               study::printable_url(url).c_str(), scheme.c_str(), host.c_str(), port,
               s.token.c_str());
    std::fflush(out);
    return serve_until_signal(server, out, err);
  } catch (const std::exception& e) {
    base::say(err, command, e.what());
    return 1;
  }
}

}  // namespace

int serve_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ServeOptions o;
  CLI::App app{"Collects the sessions of the browser edition online, from a study file.",
               "rsvp serve"};
  app.add_option("study", o.study, "the study file (TOML)")->required()->type_name("FILE");
  app.add_option("--listen", o.listen, "the address and port to listen on (default 127.0.0.1:8080)")
      ->type_name("ADDR:PORT");
  app.add_option("--db", o.db,
                 "the database: an SQLite file or postgresql://... (default STUDY.sqlite3)")
      ->type_name("FILE|URL");
  app.add_option("--web", o.web,
                 "the browser edition's folder, served at / (default: [server] web, else the "
                 "installed one)")
      ->type_name("DIR");
  app.add_option("--state", o.state,
                 "the folder for the database and the admin file (default: beside the study file)")
      ->type_name("DIR");
  app.add_option("--cert", o.cert, "TLS: the certificate chain (PEM)")->type_name("FILE");
  app.add_option("--key", o.key, "TLS: the private key (PEM)")->type_name("FILE");
  app.add_option("--public-origin", o.public_origin,
                 "the site as participants reach it, e.g. https://HOST behind a proxy")
      ->type_name("URL");
  app.add_option("--trust-proxy", o.trusted_proxies,
                 "proxies whose X-Forwarded-Proto or Forwarded is read")
      ->delimiter(',')
      ->type_name("ADDR[,ADDR...]");
  if (auto status = parse_command(app, args, out, err)) {
    return *status;
  }
  const Listen listen = parse_listen(o.listen);
  if (listen.port < 0 || listen.host.empty()) {
    return refuse(err, "rsvp serve", "--listen needs ADDR:PORT, e.g. 127.0.0.1:8080", app.help());
  }
  if (!o.public_origin.empty() && !serve::valid_origin(o.public_origin)) {
    return refuse(err, "rsvp serve", "--public-origin needs http(s)://HOST[:PORT], no path",
                  app.help());
  }
  if (o.cert.empty() != o.key.empty()) {
    return refuse(err, "rsvp serve", "--cert and --key go together", app.help());
  }
  return serve_study(o, listen, out, err);
}

}  // namespace rsvp::tools
