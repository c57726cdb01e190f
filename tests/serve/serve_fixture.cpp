#include "serve/serve_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "app/commands.h"
#include "study/secrets.h"
#include "support/tool_run.h"
#include "tools/export/export.h"

namespace rsvp::testing {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

const char* const study_token = "a-study-token-for-tests";

std::string study_text() {
  return "name = \"Test study\"\ntoken = \"" + std::string(study_token) +
         "\"\nsessions_per_participant = 2\nlist_folder = \"" RSVP_SOURCE_DIR
         "/examples\"\nlists = [\"trials.txt\"]\n[limits]\nrequests_per_minute_per_address = "
         "1000000\n";
}

std::string temporary_directory(const std::string& parent) {
  if (!parent.empty()) {
    std::string name = parent + "/rsvp-serve-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary directory in " + parent);
    }
    return name;
  }
  char shm[] = "/dev/shm/rsvp-serve-XXXXXX";
  if (::mkdtemp(shm) != nullptr) {
    return shm;
  }
  char tmp[] = "/tmp/rsvp-serve-XXXXXX";
  if (::mkdtemp(tmp) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  return tmp;
}

const NativeSession& native_session() {
  static const NativeSession session = [] {
    const std::string dir = temporary_directory();
    const std::string results = dir + "/native.txt";
    const std::string command = std::string(RSVP_BINARY) + " --headless --quiet --keys " +
                                RSVP_SOURCE_DIR "/examples/answers.keys --time-of-day 86400 " +
                                RSVP_SOURCE_DIR "/examples/trials.txt " + results + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("the native session failed: " + command);
    }
    NativeSession s;
    s.text = slurp(results);
    s.record = slurp(results + ".session.json");
    std::istringstream in(s.text);
    for (std::string line; std::getline(in, line);) {
      s.lines.push_back(line + "\n");
    }
    std::filesystem::remove_all(dir);
    return s;
  }();
  return session;
}

PostgresServer* shared_postgres(std::string& problem) {
  static PostgresServer server;
  problem = server.problem();
  return problem.empty() ? &server : nullptr;
}

ServeFixture::ServeFixture(const std::string& backend, const std::string& study,
                           const std::string& web, Adjust adjust, const std::string& parent)
    : dir_(temporary_directory(parent)), web_(web), adjust_(std::move(adjust)) {
  study_ = dir_ + "/study.toml";
  std::ofstream(study_) << study;
  if (backend == "postgres") {
    PostgresServer* pg = shared_postgres(problem_);
    if (pg == nullptr) {
      return;
    }
    db_ = pg->new_database();
  } else {
    db_ = dir_ + "/study.sqlite3";
  }
  store_ = study::open_store(db_);
  start_server();
}

ServeFixture::~ServeFixture() {
  stop_server();
  store_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ServeFixture::start_server() {
  tools::serve::ServerSetup setup;
  setup.study = study::load_study(study_);
  setup.store = store_.get();
  setup.admin_hash = study::hash_of(admin_token);
  setup.web = web_;
  if (adjust_) {
    adjust_(setup);
  }
  server_ = std::make_unique<tools::serve::CollectionServer>(setup);
  const base::Result<int> bound = server_->bind("127.0.0.1", 0);
  if (!bound) {
    throw std::runtime_error("the test server cannot listen: " + bound.reason());
  }
  port_ = *bound;
  thread_ = std::thread([this] { server_->run(); });
  httplib::Client probe("127.0.0.1", port_);
  for (int i = 0; i < 30000 && !probe.Get("/"); ++i) {
    ::usleep(10000);
  }
}

void ServeFixture::stop_server() {
  if (server_) {
    server_->stop();
    thread_.join();
    server_.reset();
  }
}

httplib::Result ServeFixture::post_open(const std::string& body) {
  httplib::Client c("127.0.0.1", port_);
  return c.Post("/api/open", body, "application/json");
}

Link ServeFixture::open(const std::string& code) {
  const std::string body = "{\"study\":\"" + std::string(study_token) + "\"" +
                           (code.empty() ? "" : ",\"participant\":\"" + code + "\"") + "}";
  const auto r = post_open(body);
  if (!r || r->status != 201) {
    throw std::runtime_error("cannot open a session: " + (r ? r->body : "no answer"));
  }
  const auto j = nlohmann::json::parse(r->body);
  return {j["session"], j["token"]};
}

httplib::Result ServeFixture::post_line(const Link& link, long long number,
                                        const std::string& text) {
  httplib::Client c("127.0.0.1", port_);
  return c.Post(("/api/sessions/" + link.session + "/lines/" + std::to_string(number)).c_str(),
                {{"Authorization", "Bearer " + link.token}}, text, "text/plain");
}

httplib::Result ServeFixture::put_record(const Link& link, const std::string& record) {
  httplib::Client c("127.0.0.1", port_);
  return c.Put(("/api/sessions/" + link.session + "/record").c_str(),
               {{"Authorization", "Bearer " + link.token}}, record, "application/json");
}

int ServeFixture::export_to(const std::string& name) {
  return run_tool(tools::export_main, {study_, "-o", dir_ + "/" + name, "--db", db_}).status;
}

std::string ServeFixture::read(const std::string& name) const {
  return slurp(dir_ + "/" + name);
}

}  // namespace rsvp::testing
