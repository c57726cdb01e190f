// Where collected sessions are kept: one schema on SQLite (a file, WAL,
// synchronous=FULL) or PostgreSQL (libpqxx), brought up to date by numbered
// migrations when a store is opened to write. Every query is a prepared
// statement with bound values, the same text on each database
// (backends/connection.h). A call returns only once its transaction is
// committed (or rolled back): a line stored is on the disk before anyone is
// told so. Lines that wait for SQLite's one writer are committed together.
//
// The store keeps where each session's run stands (its line count, its last
// line, the result reader's state after it), checked against the database's
// last line of the session in each transaction, so that a line costs the
// same whatever its number, and a session written by another server is read
// anew.
//
// Each write may also be handed over without waiting for it: the store
// then tells `then`, on a thread of its own, once the write is committed
// (or has failed, with the failure), so that the caller's thread is free
// while the batch that holds the write commits.
//
// A failure of the database itself (a full disk, a lost connection) is
// thrown as Unavailable and changes nothing; the next call tries again (a
// lost PostgreSQL connection is opened anew), so the store recovers when the
// cause goes. A store may be called from many threads at once.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/records/result_reader.h"
#include "experiment/records/session_record_reader.h"
#include "study/study.h"

namespace rsvp::study {

struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The database file is no longer the one opened (removed or replaced): the
// store refuses every call rather than write into an unlinked file.
struct DatabaseReplaced : Unavailable {
  using Unavailable::Unavailable;
};

// What became of a request to change a session, with a one-line reason.
enum class Outcome {
  stored,          // committed
  already_stored,  // the same line (or record) was stored before: nothing stored twice
  no_session,      // no session has that id
  wrong_token,     // the write token is not the session's
  out_of_order,    // not the next line of the session
  conflict,        // another text is stored under that number
  ended,           // the session's record says it ended
  invalid,         // not a line the result reader accepts after the ones before,
                   // or not a session record the record's reader accepts
  refused,         // opening, or a session's line 1: the link is not allowed
                   // another session
};

// Why an open (or a line 1) is refused when the participant code has started
// all its sessions.
inline constexpr const char* sessions_used_reason =
    "this participant code has started all the sessions it may";

struct Verdict {
  Outcome outcome;
  std::string reason;
};

struct OpenRequest {
  std::string study;        // the study's name
  std::string participant;  // the link's code; empty for none
  int max_sessions = 1;     // per participant code
  std::string id;           // the new session's id
  std::string token_hash;   // SHA-256 of its write token
  std::string opened_utc;
  std::function<AssignedList(long long ordinal)> assign;  // the list of the n-th session
  bool preview = false;  // the experimenter's run from the dashboard: left out of the export
  // When not empty: a running session whose last line (or opening) is
  // earlier is abandoned and not counted against max_sessions.
  std::string abandoned_before_utc = {};
  // The recruitment platform's ids the link carried (study/platform_ids.h):
  // a JSON object of parameter name to id; empty for none.
  std::string platform_ids = {};
};

struct Opened {
  Verdict verdict;
  long long ordinal = 0;  // the session's number in the study, from 1
  AssignedList list;
};

// A session counts against its participant's sessions once it has started
// (it has a line), so the bound is checked twice: at the open, against the
// sessions started, and at line 1, against the others started since.
struct LineRequest {
  std::string session, token;
  long long number = 0;  // from 1
  std::string text;      // one whole line, ending in "\n"
  std::string received_utc;
  // When given: line 1 of a session with a participant code is refused when
  // that code's other started sessions are this many already (as an open is).
  std::optional<int> max_sessions = std::nullopt;
  // As OpenRequest::abandoned_before_utc, for that count.
  std::string abandoned_before_utc = {};
};

struct RecordRequest {
  std::string session, token;
  std::string record;  // the session record's JSON text
  std::string received_utc;
  // The text of the list the session was assigned, from its name and seed
  // as the store keeps them (study/assigned_list.h); when given, a session
  // is complete only when its lines are a run of that list.
  std::function<std::optional<std::string>(const std::string& list_name, long long list_seed)>
      assigned_list = {};
  // The record as read_collected_record read it, when the caller has read it
  // already (the server, to answer 400 before the store is asked); else the
  // store reads it.
  std::optional<experiment::RecordedSession> read = std::nullopt;
};

// A session's state is the store's verdict: "complete" only when the lines
// are a whole run and the final record says so and counts them; a final
// record that does not agree with the lines ends the session as "ended",
// with the disagreement in `flag`.
// The page ends a running session itself: "withdrawn" (the participant
// withdrew) or "not_run" (the run stopped before its first line, e.g. a tab
// that gave no frames; such a session does not count against the
// participant's sessions). Either takes no more lines or records.
struct WithdrawRequest {
  std::string session, token;
  std::string state = "withdrawn";  // or "not_run"
};

struct StoredSession {
  std::string id, participant, list_name, opened_utc, state;
  long long ordinal = 0, list_seed = 0;
  std::optional<std::string> record, record_utc, flag;
  std::optional<std::string> platform_ids;  // as OpenRequest has them
};

struct StoredLine {
  long long number = 0;
  std::string text, received_utc;
};

struct Counts {
  long long running = 0, complete = 0, ended = 0, lines = 0;
};

struct LineCommits {
  long long lines = 0, commits = 0;
};

// A preview link the dashboard made: only its token's hash is kept, with
// when it was made and until when it opens sessions (server times).
struct PreviewLink {
  std::string token_hash, made_utc, expires_utc;
};

// What a write handed over is told once it is committed: its result, or
// its failure (then the result means nothing). Called on the store's
// committer or on the caller's thread; it must not block.
template <typename Result>
using Then = std::function<void(const Result& result, std::exception_ptr failure)>;

class Store {
 public:
  virtual ~Store() = default;
  virtual Opened open_session(const OpenRequest& request) = 0;
  virtual Verdict append_line(const LineRequest& request) = 0;
  virtual Verdict put_record(const RecordRequest& request) = 0;
  // The same three handed over (see above).
  virtual void open_session(OpenRequest request, Then<Opened> then) = 0;
  virtual void append_line(LineRequest request, Then<Verdict> then) = 0;
  virtual void put_record(RecordRequest request, Then<Verdict> then) = 0;
  virtual Verdict withdraw(const WithdrawRequest& request) = 0;
  // The study's sessions in the order they were opened.
  virtual std::vector<StoredSession> sessions(const std::string& study) = 0;
  virtual std::vector<StoredLine> lines(const std::string& session) = 0;
  virtual Counts counts(const std::string& study) = 0;
  // The lines this store committed and in how many commits (a batch on
  // SQLite holds every line that waited for the writer; one each elsewhere).
  virtual LineCommits line_commits() const = 0;
  // The ids of the study's preview sessions.
  virtual std::set<std::string> previews(const std::string& study) = 0;
  // Whether the study is closed to new sessions (the dashboard's switch).
  virtual bool closed(const std::string& study) = 0;
  virtual void set_closed(const std::string& study, bool closed) = 0;
  // Keeps a preview link of the study.
  virtual void add_preview_link(const std::string& study, const PreviewLink& link) = 0;
  // The study's preview links, newest first (expired ones too).
  virtual std::vector<PreviewLink> preview_links(const std::string& study) = 0;
  // When the study's preview link of that token hash expires; none when
  // there is no such link.
  virtual std::optional<std::string> preview_link_expiry(const std::string& study,
                                                         const std::string& token_hash) = 0;
};

// Opens the store named by `url`: "postgresql://..." or "postgres://..." (a
// libpq connection URI), "sqlite:PATH" or a plain PATH (an SQLite file,
// created 0600 when missing; a symbolic link is refused). Throws Unavailable
// when it cannot be opened or migrated.
std::unique_ptr<Store> open_store(const std::string& url);
// The same to read only: nothing is created or migrated, and a database of
// another schema version is refused (Unavailable), as a missing file is.
std::unique_ptr<Store> open_store_to_read(const std::string& url);

// `url` as it may be shown: a password in it replaced by "***".
std::string printable_url(const std::string& url);

// The session's row as the decisions below need it.
struct SessionState {
  std::string token_hash, state;
  std::optional<std::string> record;  // the last one stored
  std::string list_name;
  long long list_seed = 0;
  std::string study = {}, participant = {};
};

// Where the session's lines stand: how many are stored, the text stored
// under the request's number (when it is one of them), and the result
// reader after them all.
struct LinesSoFar {
  long long count = 0;
  std::optional<std::string> at_number;
  experiment::ResultLineReader reader;
};

// The decision on a new line, taken inside the line's transaction; a line
// stored is taken by `lines.reader`.
Verdict decide_line(const SessionState& session, LinesSoFar& lines, const LineRequest& request);

struct RecordDecision {
  Verdict verdict;
  std::string state;  // the session's state once the record is stored
  std::string flag;   // why the record disagrees with the lines; empty when it agrees
};
// The decision on a record, given the session's lines.
RecordDecision decide_record(const SessionState& session, const LinesSoFar& lines,
                             const RecordRequest& request);
// The same with the request's record read before (by the record's reader,
// read_collected_record), so that it is read outside the transaction.
RecordDecision decide_record(const SessionState& session, const LinesSoFar& lines,
                             const RecordRequest& request,
                             const base::Result<experiment::RecordedSession>& read);

// A decision that the session is complete, checked against the list it was
// assigned (nullopt: the study has it no more) given its lines: the session
// ended and flagged when they are not a run of that list.
void check_assigned_list(RecordDecision& d, const std::optional<std::string>& list,
                         const std::string& lines);

// The version a database's schema has once every migration is applied.
long long schema_version();

// The same for a withdrawal: only of a running session (again: already
// done), "not_run" only of one with no line (`lines` stored).
Verdict decide_withdraw(const SessionState& session, long long lines,
                        const WithdrawRequest& request);

// The migrations, in order: migration N brings the schema to version N.
const std::vector<std::vector<std::string>>& migrations();

}  // namespace rsvp::study
