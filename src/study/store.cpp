#include "study/store.h"

#include <atomic>
#include <map>
#include <mutex>

#include "study/backends/connection.h"
#include "study/group_commit.h"
#include "study/session_states.h"

namespace rsvp::study {

using backend::Connection;
using backend::Rows;
using backend::Statement;

namespace {

// Where a session's lines stand, as the store keeps it between calls.
struct Kept {
  long long count = 0;
  std::string last_text;
  experiment::ResultLineReader reader;
};

// Sessions kept at most; beyond it the kept states are let go, and each is
// read anew from its lines when its next line comes.
constexpr std::size_t kept_sessions_limit = 20000;

// What the writes of one transaction share: the connection, where the
// batch's sessions stand, the lines stored and the sessions that take no
// more lines once it is committed.
struct Batch {
  Connection* c = nullptr;
  std::map<std::string, Kept> kept;
  // Each study's last session number, read once a batch: the batch holds
  // the sessions' lock, so only its own opens number sessions meanwhile.
  std::map<std::string, long long> last_ordinal;
  long long lines = 0;
  std::vector<std::string> let_go;
};

using Writes = GroupCommit<Batch>;
using Write = Writes::Pending;

long long number_in(const Rows& rows) {
  return std::stoll(rows.at(0).at(0).value_or("0"));
}

// The session's row (session_row) as the decisions take it.
SessionState session_state(const Rows& row) {
  return {row[0][0].value_or(""),
          row[0][1].value_or(""),
          std::nullopt,
          row[0][2].value_or(""),
          std::stoll(row[0][3].value_or("0")),
          row[0][4].value_or(""),
          row[0][5].value_or("")};
}

// How many of the participant's sessions have started (have a line) and
// count against it: all but not_run ones, and but abandoned ones when
// `abandoned_before_utc` is given.
long long started_sessions(Connection& c, const std::string& study, const std::string& participant,
                           const std::string& abandoned_before_utc) {
  return number_in(abandoned_before_utc.empty()
                       ? c.query(Statement::participant_count, {study, participant})
                       : c.query(Statement::participant_count_not_abandoned,
                                 {study, participant, abandoned_before_utc}));
}

// The session's lines, one after the other.
std::string lines_text(Connection& c, const std::string& session) {
  std::string text;
  for (const auto& row : c.query(Statement::session_lines, {session})) {
    text += row[1].value_or("");
  }
  return text;
}

class SessionStore final : public Store {
 public:
  SessionStore(std::unique_ptr<backend::Backend> backend, backend::Access access)
      : backend_(std::move(backend)) {
    if (access == backend::Access::read_write) {
      migrate();
    } else {
      check_version();
    }
  }

  Opened open_session(const OpenRequest& r) override;
  Verdict append_line(const LineRequest& r) override;
  Verdict put_record(const RecordRequest& r) override;
  void open_session(OpenRequest r, Then<Opened> then) override;
  void append_line(LineRequest r, Then<Verdict> then) override;
  void put_record(RecordRequest r, Then<Verdict> then) override;
  Verdict withdraw(const WithdrawRequest& r) override;
  std::vector<StoredSession> sessions(const std::string& study) override;
  std::vector<StoredLine> lines(const std::string& session) override;
  Counts counts(const std::string& study) override;
  LineCommits line_commits() const override {
    return {lines_committed_.load(), line_commits_.load()};
  }
  std::set<std::string> previews(const std::string& study) override;
  bool closed(const std::string& study) override;
  void set_closed(const std::string& study, bool closed) override;
  void add_preview_link(const std::string& study, const PreviewLink& link) override;
  std::vector<PreviewLink> preview_links(const std::string& study) override;
  std::optional<std::string> preview_link_expiry(const std::string& study,
                                                 const std::string& token_hash) override;

 private:
  // Runs `body(connection)` in one transaction, committed when it returns
  // true (with its result), rolled back otherwise.
  template <typename Body>
  auto transaction(Body body) -> decltype(body(std::declval<Connection&>()).first);
  // Runs `body(connection)` in a transaction that only reads.
  template <typename Body>
  auto reading(Body body) -> decltype(body(std::declval<Connection&>()));
  void migrate();
  void check_version();

  // Runs `write` in a transaction: on SQLite (one writer) in the batch of
  // every write waiting for the writer; on PostgreSQL, which groups
  // concurrent commits itself, alone, but for opens, which take the
  // sessions' table lock and so are batched too.
  void written(const std::function<void(Batch&)>& write, bool opens);
  // The same handed over: `body(batch, request)` gives the result `then` is told.
  template <typename Result, typename Request, typename Body>
  void handed_over(Request request, bool opens, Then<Result> then, Body body);
  // The batches `write` joins (see written); none: it is committed alone.
  Writes* group_of(bool opens) {
    return backend_->one_writer() ? &writes_ : opens ? &opens_ : nullptr;
  }
  void commit_batch(const Writes::Batch& batch);
  bool try_commit(const Writes::Batch& batch);
  void keep(Batch& batch);

  Opened opened(Batch& b, const OpenRequest& r);
  Verdict store_line(Batch& b, const LineRequest& r);
  Verdict store_record(Batch& b, const RecordRequest& r,
                       const base::Result<experiment::RecordedSession>& read);
  Verdict store_withdrawal(Batch& b, const WithdrawRequest& r);
  Kept kept_state(Connection& c, const std::string& session);
  LinesSoFar lines_so_far(Batch& b, const std::string& session, long long number);

  std::unique_ptr<backend::Backend> backend_;

  std::mutex kept_mutex_;
  std::map<std::string, Kept> kept_;
  std::atomic<long long> lines_committed_{0}, line_commits_{0};

  // Last: their committers use what is above.
  Writes writes_{[this](const Writes::Batch& b) { commit_batch(b); }};  // SQLite: every write
  Writes opens_{[this](const Writes::Batch& b) { commit_batch(b); }};   // PostgreSQL: the opens
};

template <typename Body>
auto SessionStore::transaction(Body body) -> decltype(body(std::declval<Connection&>()).first) {
  auto c = backend_->connect();
  try {
    c->begin();
    auto [result, commit] = body(*c);
    if (commit) {
      c->commit();
    } else {
      c->rollback();
    }
    return result;
  } catch (...) {
    c->rollback();
    throw;
  }
}

template <typename Body>
auto SessionStore::reading(Body body) -> decltype(body(std::declval<Connection&>())) {
  auto c = backend_->connect_to_read();
  try {
    c->begin();
    auto result = body(*c);
    c->rollback();
    return result;
  } catch (...) {
    c->rollback();
    throw;
  }
}

void SessionStore::migrate() {
  transaction([&](Connection& c) {
    c.query(Statement::schema_table, {});
    c.lock_schema();
    const long long at = number_in(c.query(Statement::schema_version, {}));
    if (at > schema_version()) {
      throw Unavailable("the database's schema is version " + std::to_string(at) +
                        ", newer than this program's " + std::to_string(schema_version()));
    }
    for (long long v = at; v < schema_version(); ++v) {
      for (const std::string& sql : migrations()[static_cast<std::size_t>(v)]) {
        c.execute(sql);
      }
      c.query(Statement::insert_version, {v + 1});
    }
    return std::pair{0, true};
  });
}

void SessionStore::check_version() {
  reading([&](Connection& c) {
    long long at = 0;
    try {
      at = number_in(c.query(Statement::schema_version, {}));
    } catch (const Unavailable&) {
      throw Unavailable("the database holds no collected study (no schema version in it)");
    }
    if (at != schema_version()) {
      throw Unavailable("the database's schema is version " + std::to_string(at) +
                        ", this program reads version " + std::to_string(schema_version()) +
                        (at < schema_version() ? ": start rsvp serve on it once to bring it up "
                                                 "to date"
                                               : ": use the program that wrote it"));
    }
    return 0;
  });
}

void SessionStore::written(const std::function<void(Batch&)>& write, bool opens) {
  Write me;
  me.write = write;
  if (Writes* group = group_of(opens)) {
    group->run(me);
  } else {
    commit_batch({&me});
  }
  if (me.failure) {
    std::rethrow_exception(me.failure);
  }
}

template <typename Result, typename Request, typename Body>
void SessionStore::handed_over(Request request, bool opens, Then<Result> then, Body body) {
  struct Held {
    Request request;
    Result result;
  };
  auto held = std::make_shared<Held>(Held{std::move(request), Result{}});
  auto w = std::make_unique<Write>();
  w->write = [held, body](Batch& b) { held->result = body(b, held->request); };
  w->done = [held, then = std::move(then)](Write& done) {
    try {
      then(held->result, done.failure);
    } catch (...) {  // the caller's fault: the store goes on
    }
  };
  if (Writes* group = group_of(opens)) {
    group->submit(std::move(w));
  } else {
    commit_batch({w.get()});
    w->done(*w);
  }
}

// A batch that fails is committed again a write at a time, so that one
// write's failure (its list unreadable, say) is its own.
void SessionStore::commit_batch(const Writes::Batch& batch) {
  if (try_commit(batch) || batch.size() == 1) {
    return;
  }
  for (Write* w : batch) {
    w->failure = nullptr;
    try_commit({w});
  }
}

bool SessionStore::try_commit(const Writes::Batch& batch) {
  Batch b;
  try {
    transaction([&](Connection& c) {
      b.c = &c;
      for (Write* w : batch) {
        w->write(b);
      }
      return std::pair{0, true};
    });
  } catch (...) {
    for (Write* w : batch) {
      w->failure = std::current_exception();
    }
    return false;
  }
  keep(b);
  if (b.lines > 0) {
    ++line_commits_;
    lines_committed_ += b.lines;
  }
  return true;
}

void SessionStore::keep(Batch& b) {
  std::lock_guard lock(kept_mutex_);
  if (kept_.size() + b.kept.size() > kept_sessions_limit) {
    kept_.clear();
  }
  for (auto& [session, k] : b.kept) {
    kept_[session] = std::move(k);
  }
  for (const std::string& session : b.let_go) {
    kept_.erase(session);
  }
}

Opened SessionStore::open_session(const OpenRequest& r) {
  Opened o;
  written([&](Batch& b) { o = opened(b, r); }, true);
  return o;
}

void SessionStore::open_session(OpenRequest r, Then<Opened> then) {
  handed_over(std::move(r), true, std::move(then),
              [this](Batch& b, const OpenRequest& request) { return opened(b, request); });
}

Opened SessionStore::opened(Batch& b, const OpenRequest& r) {
  Connection& c = *b.c;
  Opened o;
  c.lock_sessions();
  if (!r.participant.empty() &&
      started_sessions(c, r.study, r.participant, r.abandoned_before_utc) >= r.max_sessions) {
    o.verdict = {Outcome::refused, sessions_used_reason};
    return o;
  }
  auto last = b.last_ordinal.find(r.study);
  if (last == b.last_ordinal.end()) {
    last = b.last_ordinal.emplace(r.study, number_in(c.query(Statement::last_ordinal, {r.study})))
               .first;
  }
  o.ordinal = last->second + 1;
  o.list = r.assign(o.ordinal);
  c.query(Statement::insert_session, {r.id, r.study, o.ordinal, r.participant, r.token_hash,
                                      o.list.name, static_cast<long long>(o.list.seed),
                                      r.opened_utc, std::string(states::running), r.platform_ids});
  last->second = o.ordinal;
  if (r.preview) {
    c.query(Statement::mark_preview, {r.id});
  }
  o.verdict = {Outcome::stored, "session opened"};
  return o;
}

Kept SessionStore::kept_state(Connection& c, const std::string& session) {
  const Rows last = c.query(Statement::last_line, {session});
  {
    std::lock_guard lock(kept_mutex_);
    const auto it = kept_.find(session);
    const long long count = last.empty() ? 0 : std::stoll(last[0][0].value_or("0"));
    if (it != kept_.end() && it->second.count == count &&
        (count == 0 || it->second.last_text == last[0][1])) {
      return it->second;
    }
  }
  Kept k;  // not kept, or written by another server: read anew
  for (const auto& row : c.query(Statement::session_lines, {session})) {
    const std::string text = row[1].value_or("");
    k.reader.take(text.substr(0, text.size() - (text.empty() ? 0 : 1)));
    k.last_text = text;
    ++k.count;
  }
  return k;
}

LinesSoFar SessionStore::lines_so_far(Batch& b, const std::string& session, long long number) {
  auto it = b.kept.find(session);
  if (it == b.kept.end()) {
    it = b.kept.emplace(session, kept_state(*b.c, session)).first;
  }
  const Kept& k = it->second;
  LinesSoFar so_far{k.count, std::nullopt, k.reader};
  if (number == k.count) {
    so_far.at_number = k.last_text;
  } else if (number >= 1 && number < k.count) {
    const Rows at = b.c->query(Statement::line_at, {session, number});
    so_far.at_number = at.empty() ? std::nullopt : at[0][0];
  }
  return so_far;
}

// Whether the session's line 1 would start one session more than its
// participant may have. Only line 1 asks, so later lines pay nothing; the
// sessions' table lock makes two sessions' lines 1 on PostgreSQL wait for
// each other (SQLite has one writer).
bool first_line_refused(Connection& c, const SessionState& session, const LineRequest& r) {
  if (!r.max_sessions || session.participant.empty()) {
    return false;
  }
  c.lock_sessions();
  return started_sessions(c, session.study, session.participant, r.abandoned_before_utc) >=
         *r.max_sessions;
}

Verdict SessionStore::store_line(Batch& b, const LineRequest& r) {
  const Rows row = b.c->lock_session(r.session);
  if (row.empty()) {
    return {Outcome::no_session, "no such session"};
  }
  const SessionState session = session_state(row);
  LinesSoFar so_far = lines_so_far(b, r.session, r.number);
  Verdict v = decide_line(session, so_far, r);
  if (v.outcome == Outcome::stored && r.number == 1 && first_line_refused(*b.c, session, r)) {
    v = {Outcome::refused, sessions_used_reason};
  }
  if (v.outcome == Outcome::stored) {
    b.c->query(Statement::insert_line, {r.session, r.number, r.text, r.received_utc});
    Kept& k = b.kept[r.session];
    k.count = so_far.count + 1;
    k.last_text = r.text;
    k.reader = std::move(so_far.reader);
    ++b.lines;
  }
  return v;
}

Verdict SessionStore::append_line(const LineRequest& r) {
  Verdict v;
  written([&](Batch& b) { v = store_line(b, r); }, false);
  return v;
}

void SessionStore::append_line(LineRequest r, Then<Verdict> then) {
  handed_over(std::move(r), false, std::move(then),
              [this](Batch& b, const LineRequest& request) { return store_line(b, request); });
}

Verdict SessionStore::store_record(Batch& b, const RecordRequest& r,
                                   const base::Result<experiment::RecordedSession>& read) {
  const Rows row = b.c->lock_session(r.session);
  if (row.empty()) {
    return {Outcome::no_session, "no such session"};
  }
  SessionState session = session_state(row);
  session.record = b.c->query(Statement::session_record, {r.session}).at(0).at(0);
  const LinesSoFar so_far = lines_so_far(b, r.session, 0);
  RecordDecision d = decide_record(session, so_far, r, read);
  if (d.verdict.outcome == Outcome::stored && d.state == states::complete && r.assigned_list) {
    check_assigned_list(d, r.assigned_list(session.list_name, session.list_seed),
                        lines_text(*b.c, r.session));
  }
  if (d.verdict.outcome == Outcome::stored) {
    b.c->query(Statement::update_record, {r.session, r.record, r.received_utc, d.state, d.flag});
    if (d.state != states::running) {  // no line of it is stored any more
      b.let_go.push_back(r.session);
    }
  }
  return d.verdict;
}

namespace {

// The request's record read, before the writer's turn.
base::Result<experiment::RecordedSession> record_of(const RecordRequest& r) {
  if (r.read) {
    return *r.read;
  }
  return experiment::read_collected_record(r.record);
}

}  // namespace

Verdict SessionStore::put_record(const RecordRequest& r) {
  Verdict v;
  const auto read = record_of(r);
  written([&](Batch& b) { v = store_record(b, r, read); }, false);
  return v;
}

void SessionStore::put_record(RecordRequest r, Then<Verdict> then) {
  auto read = std::make_shared<const base::Result<experiment::RecordedSession>>(record_of(r));
  handed_over(std::move(r), false, std::move(then),
              [this, read](Batch& b, const RecordRequest& request) {
                return store_record(b, request, *read);
              });
}

Verdict SessionStore::store_withdrawal(Batch& b, const WithdrawRequest& r) {
  const Rows row = b.c->lock_session(r.session);
  if (row.empty()) {
    return {Outcome::no_session, "no such session"};
  }
  const SessionState session = session_state(row);
  const Rows last = b.c->query(Statement::last_line, {r.session});
  const long long lines = last.empty() ? 0 : std::stoll(last[0][0].value_or("0"));
  const Verdict d = decide_withdraw(session, lines, r);
  if (d.outcome == Outcome::stored) {
    b.c->query(Statement::update_state, {r.session, r.state});
    b.let_go.push_back(r.session);  // it takes no more lines
  }
  return d;
}

Verdict SessionStore::withdraw(const WithdrawRequest& r) {
  Verdict v;
  written([&](Batch& b) { v = store_withdrawal(b, r); }, false);
  return v;
}

std::vector<StoredSession> SessionStore::sessions(const std::string& study) {
  return reading([&](Connection& c) {
    std::vector<StoredSession> out;
    for (const auto& row : c.query(Statement::study_sessions, {study})) {
      out.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""),
                     row[3].value_or(""), row[4].value_or(""), std::stoll(row[5].value_or("0")),
                     std::stoll(row[6].value_or("0")), row[7], row[8], row[9], row[10]});
    }
    return out;
  });
}

std::set<std::string> SessionStore::previews(const std::string& study) {
  return reading([&](Connection& c) {
    std::set<std::string> out;
    for (const auto& row : c.query(Statement::study_previews, {study})) {
      out.insert(row[0].value_or(""));
    }
    return out;
  });
}

bool SessionStore::closed(const std::string& study) {
  return reading([&](Connection& c) {
    const Rows rows = c.query(Statement::study_closed, {study});
    return !rows.empty() && number_in(rows) != 0;
  });
}

void SessionStore::set_closed(const std::string& study, bool closed) {
  transaction([&](Connection& c) {
    c.query(Statement::set_study_closed, {study, closed ? 1LL : 0LL});
    return std::pair{true, true};
  });
}

void SessionStore::add_preview_link(const std::string& study, const PreviewLink& link) {
  transaction([&](Connection& c) {
    c.query(Statement::insert_preview_link,
            {link.token_hash, study, link.made_utc, link.expires_utc});
    return std::pair{true, true};
  });
}

std::vector<PreviewLink> SessionStore::preview_links(const std::string& study) {
  return reading([&](Connection& c) {
    std::vector<PreviewLink> out;
    for (const auto& row : c.query(Statement::study_preview_links, {study})) {
      out.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or("")});
    }
    return out;
  });
}

std::optional<std::string> SessionStore::preview_link_expiry(const std::string& study,
                                                             const std::string& token_hash) {
  return reading([&](Connection& c) {
    const Rows rows = c.query(Statement::preview_link_expiry, {study, token_hash});
    return rows.empty() ? std::nullopt : rows[0][0];
  });
}

std::vector<StoredLine> SessionStore::lines(const std::string& session) {
  return reading([&](Connection& c) {
    std::vector<StoredLine> out;
    for (const auto& row : c.query(Statement::session_lines, {session})) {
      out.push_back({std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or("")});
    }
    return out;
  });
}

Counts SessionStore::counts(const std::string& study) {
  return reading([&](Connection& c) {
    Counts n;
    for (const auto& row : c.query(Statement::state_counts, {study})) {
      const long long k = std::stoll(row[1].value_or("0"));
      (row[0] == states::running    ? n.running
       : row[0] == states::complete ? n.complete
                                    : n.ended) += k;
    }
    n.lines = number_in(c.query(Statement::line_count, {study}));
    return n;
  });
}

std::unique_ptr<Store> open_with(const std::string& url, backend::Access access) {
  return std::make_unique<SessionStore>(backend::open_backend(url, access), access);
}

}  // namespace

std::unique_ptr<Store> open_store(const std::string& url) {
  return open_with(url, backend::Access::read_write);
}

std::unique_ptr<Store> open_store_to_read(const std::string& url) {
  return open_with(url, backend::Access::read_only);
}

std::string printable_url(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) {
    return url;
  }
  const auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) {
    return url;
  }
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace rsvp::study
