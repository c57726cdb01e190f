/*
 * Walks a result file from top to bottom with one line index, which block_problem advances past
 * each line it accepts. Each trial line is parsed by a Cursor, checked against its place in the
 * block and kept, so that the block's counter line can be rebuilt and compared. The first problem
 * found goes up as a string, and result_file_problem puts the line number before it. A block cut
 * off by the end of the file leaves completed false, which ends the walk without a problem.
 */
#include "soak_check.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "support/text.h"

namespace rsvp::testing {

namespace {

constexpr int blocks[] = {-2, -1, 0, 1, 2, 3};
// The number of trials before each block: two blocks of 14, then blocks of 32, so 28 + 32 = 60.
// These must agree with the lengths in block_problem.
constexpr int first_ident[] = {0, 14, 28, 60, 92, 124};

// A cursor over one line; every step fails once anything does not match.
class Cursor {
 public:
  explicit Cursor(const std::string& s) : s_(s) {}
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && pos_ == s_.size(); }
  void literal(const char* text) {
    for (; *text != '\0'; ++text) {
      // ok_ is tested first: after a mismatch pos_ still moves and may pass the end, but s_ is not
      // read there.
      ok_ = ok_ && pos_ < s_.size() && s_[pos_] == *text;
      ++pos_;
    }
  }
  char any() {
    ok_ = ok_ && pos_ < s_.size();
    return ok_ ? s_[pos_++] : '\0';
  }
  long number() {
    const bool negative = ok_ && pos_ < s_.size() && s_[pos_] == '-';
    pos_ += negative ? 1 : 0;
    long v = 0;
    std::size_t digits = 0;
    // Seven digits at most keep v from overflowing. An eighth stays unread and fails the next
    // literal or at_end.
    while (ok_ && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < 7) {
      v = v * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    ok_ = ok_ && digits > 0;
    return negative ? -v : v;
  }

 private:
  // A reference, so the line must outlive the cursor.
  const std::string& s_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Line {
  long block, trial, itrial, time, ident, l2, l3, s2, s3, lett_time;
  char type;
  std::string response;
};

// Parsing runs on after a mismatch and only at_end gives the verdict, so r is meaningful only when
// this returns true.
bool parse_result_line(const std::string& s, Line& r) {
  Cursor c(s);
  // A one-digit block number may have a space before it, " 3" beside "-2".
  if (s.size() >= 2 && s[0] == ' ') {
    c.literal(" ");
  }
  r.block = c.number();
  c.literal(" ");
  r.trial = c.number();
  c.literal(" ");
  r.itrial = c.number();
  c.literal(" ");
  r.type = c.any();
  c.literal(" ");
  r.time = c.number();
  c.literal(" <");
  for (int p = 0; p < 7; ++p) {
    c.any();
    // Separates the seven characters, which are not checked; after the last it matches the bracket
    // that opens the response.
    c.literal(p < 6 ? " " : "> <");
  }
  r.response.clear();
  for (int p = 0; p < 3; ++p) {
    r.response.push_back(c.any());
    c.literal(p < 2 ? " " : ">[");
  }
  r.ident = c.number();
  c.literal("] l2:");
  r.l2 = c.number();
  c.literal(" l3:");
  r.l3 = c.number();
  c.literal(" s2:");
  r.s2 = c.number();
  c.literal(" s3:");
  r.s3 = c.number();
  c.literal(" ");
  r.lett_time = c.number();
  return c.at_end();
}

bool valid_response_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '*';
}

// What is wrong with result line `r` at `position` of block `b`, or "".
std::string line_problem(const Line& r, int b, int position, int trials) {
  // b is the index of the block from 0 to 5, not its number: index 3 stands for block 1, and its
  // position 5 has serial number 60 + 5 = 65.
  if (r.block != blocks[b] || r.trial != position) {
    return "block/position out of order";
  }
  if (r.itrial < 0 || r.itrial >= trials || r.ident != first_ident[b] + position) {
    return "line index or serial number wrong";
  }
  if ((r.type != 'F' && r.type != 'C' && r.type != 'R') || (r.time != 2 && r.time != 3)) {
    return "condition or staircase wrong";
  }
  for (const char ch : r.response) {
    if (!valid_response_char(ch)) {
      return "response character out of range";
    }
  }
  if (r.l2 < 0 || r.l2 > 2 || r.l3 < 0 || r.l3 > 2 || r.s2 < 0 || r.s2 > 2 || r.s3 < 0 ||
      r.s3 > 3 || r.lett_time < -32768 || r.lett_time > 32767) {
    return "score or duration out of range";
  }
  return "";
}

// The counter line the lines of a completed block give.
std::string counter_line(const std::vector<Line>& block) {
  int count[2][2] = {};  // [C or R][two or three targets]
  for (const Line& r : block) {
    if ((r.type == 'C' || r.type == 'R') && r.l3 == 2) {
      // The comparisons serve as indices 0 or 1: an R line with time 3 and l3 2 adds to
      // count[1][1], printed as r3. F lines are not counted.
      ++count[r.type == 'R'][r.time == 3];
    }
  }
  return "c2: " + std::to_string(count[0][0]) + " c3: " + std::to_string(count[0][1]) +
         " r2: " + std::to_string(count[1][0]) + " r3: " + std::to_string(count[1][1]);
}

// Checks the lines of block `b` from `next`; advances `next`. False when the
// file ends inside the block.
std::string block_problem(const std::vector<std::string>& lines, std::size_t& next, int b,
                          bool& completed) {
  const int trials = b < 2 ? 14 : 32;
  std::vector<Line> seen;
  std::set<long> itrials;
  completed = false;
  for (int position = 0; position < trials && next < lines.size(); ++position, ++next) {
    Line r{};
    if (!parse_result_line(lines[next], r)) {
      return "not a result line";
    }
    if (std::string p = line_problem(r, b, position, trials); !p.empty()) {
      return p;
    }
    // With indices limited to 0 up to trials - 1, a full block without repeats has shown each
    // index once.
    if (!itrials.insert(r.itrial).second) {
      return "a line index shown twice in one block";
    }
    seen.push_back(r);
  }
  // Also reached when all trials are there but the counter line is not; the block then stays
  // incomplete.
  if (next == lines.size()) {
    return "";
  }
  if (lines[next] != counter_line(seen)) {
    return "counter line missing or wrong: expected \"" + counter_line(seen) + "\"";
  }
  ++next;
  completed = true;
  return "";
}

}  // namespace

std::string result_file_problem(const std::string& contents, int status) {
  if (status != 0 && status != 1) {
    return "status " + std::to_string(status);
  }
  if (!contents.empty() && contents.back() != '\n') {
    return "the last line is not whole";
  }
  const std::vector<std::string> lines = split_lines(contents);
  std::size_t next = 0;
  bool completed = true;
  for (int b = 0; b < 6 && completed && next < lines.size(); ++b) {
    if (std::string p = block_problem(lines, next, b, completed); !p.empty()) {
      // next still points at the line that failed, counted from 0.
      return "line " + std::to_string(next + 1) + ": " + p;
    }
  }
  // Reached with lines left only after all six blocks were completed, since an incomplete block
  // has used up the file.
  if (next < lines.size()) {
    return "line " + std::to_string(next + 1) + ": lines after the last block";
  }
  // 2 x 14 + 4 x 32 = 156 trial lines and 6 counter lines. With status 1 the file may stop after
  // any whole line, or be empty.
  if (status == 0 && lines.size() != 162) {
    return "a complete run with " + std::to_string(lines.size()) + " lines";
  }
  return "";
}

}  // namespace rsvp::testing
