// The store's decisions on a line and on a record, from what is stored: the
// same on every backend, taken inside the request's transaction.
#include "experiment/records/session_record_reader.h"
#include "study/assigned_list.h"
#include "study/secrets.h"
#include "study/session_states.h"
#include "study/store.h"

namespace rsvp::study {

namespace {

std::string line_name(long long number) {
  return "line " + std::to_string(number);
}

}  // namespace

Verdict decide_line(const SessionState& session, LinesSoFar& lines, const LineRequest& request) {
  if (!token_matches(request.token, session.token_hash)) {
    return {Outcome::wrong_token, "the write token is not this session's"};
  }
  if (request.number >= 1 && request.number <= lines.count) {
    if (lines.at_number == request.text) {
      return {Outcome::already_stored, line_name(request.number) + " was stored"};
    }
    return {Outcome::conflict, line_name(request.number) + " is stored with another text"};
  }
  if (session.state != states::running) {
    return {Outcome::ended, "the session has ended"};
  }
  if (request.number != lines.count + 1) {
    return {Outcome::out_of_order, "the next line of this session is line " +
                                       std::to_string(lines.count + 1) + ", not " +
                                       std::to_string(request.number)};
  }
  const std::string& text = request.text;
  const std::string why = text.empty() || text.back() != '\n'
                              ? std::string("the line has no line end")
                              : lines.reader.take(text.substr(0, text.size() - 1));
  if (!why.empty()) {
    return {Outcome::invalid, line_name(request.number) +
                                  " is not a result line that follows the ones before: " + why};
  }
  return {Outcome::stored, line_name(request.number) + " stored"};
}

namespace {

// What the final record's ending says against the lines stored; empty when
// they agree.
std::string disagreement(const std::string& kind, long long result_lines, const LinesSoFar& lines) {
  const std::string stored = std::to_string(lines.count);
  if (result_lines != lines.count) {
    return "the record counts " + std::to_string(result_lines) +
           " result lines where the server has " + stored;
  }
  if (kind == states::complete && !lines.reader.complete()) {
    return "the record says complete but the " + stored + " lines stored are not a whole run";
  }
  return "";
}

}  // namespace

RecordDecision decide_record(const SessionState& session, const LinesSoFar& lines,
                             const RecordRequest& request) {
  return decide_record(session, lines, request, experiment::read_collected_record(request.record));
}

RecordDecision decide_record(const SessionState& session, const LinesSoFar& lines,
                             const RecordRequest& request,
                             const base::Result<experiment::RecordedSession>& read) {
  if (!token_matches(request.token, session.token_hash)) {
    return {{Outcome::wrong_token, "the write token is not this session's"}, session.state, ""};
  }
  if (session.record && *session.record == request.record) {
    return {{Outcome::already_stored, "the session record was stored"}, session.state, ""};
  }
  if (session.state != states::running) {
    return {{Outcome::ended, "the session has ended"}, session.state, ""};
  }
  if (!read) {
    return {{Outcome::invalid, "not a session record the program writes: " + read.reason()},
            session.state,
            ""};
  }
  // A record read for the server has its ending's kind and result lines.
  const std::string& kind = read->ending.kind;
  if (kind == states::running) {
    return {{Outcome::stored, "the session record stored"}, states::running, ""};
  }
  std::string flag = disagreement(kind, read->ending.result_lines.value_or(0), lines);
  const std::string state =
      kind == states::complete && flag.empty() ? states::complete : states::ended;
  return {{Outcome::stored, flag.empty() ? "the session record stored"
                                         : "the session record stored, flagged: " + flag},
          state,
          flag};
}

void check_assigned_list(RecordDecision& d, const std::optional<std::string>& list,
                         const std::string& lines) {
  const std::string why = list ? against_list(*list, lines)
                               : std::string("the study no longer has the list it assigned");
  if (why.empty()) {
    return;
  }
  d.state = states::ended;
  d.flag = "the lines are not a run of the session's assigned list: " + why;
  d.verdict.reason = "the session record stored, flagged: " + d.flag;
}

Verdict decide_withdraw(const SessionState& session, long long lines,
                        const WithdrawRequest& request) {
  if (!token_matches(request.token, session.token_hash)) {
    return {Outcome::wrong_token, "the write token is not this session's"};
  }
  if (request.state != states::withdrawn && request.state != states::not_run) {
    return {Outcome::invalid, "a session is ended as withdrawn or not_run"};
  }
  if (session.state == request.state) {
    return {Outcome::already_stored, "the session is " + request.state};
  }
  if (session.state != states::running) {
    return {Outcome::ended, "the session has ended"};
  }
  if (request.state == states::not_run && lines > 0) {
    return {Outcome::conflict, "the session has lines: it ran"};
  }
  return {Outcome::stored, "the session is " + request.state};
}

}  // namespace rsvp::study
