#include "experiment/trial_list.h"
#include "base/diagnostic.h"

#include <algorithm>
#include <utility>

#include "experiment/run_abort.h"

namespace rsvp::experiment {

namespace {

// A lone CR is not a delimiter, so it stays part of a token.
bool is_delimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// The views point into `text`, which must outlive them. Runs of delimiters are skipped whole, so
// no token is empty and first_chars can take element 0 of each.
std::vector<std::string_view> tokens_of(const std::string& text) {
  // Tokens end at the first NUL, as a C string would.
  const std::string_view line(text.data(), std::min(text.find('\0'), text.size()));
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && is_delimiter(line[pos])) {
      ++pos;
    }
    if (pos == line.size()) {
      return tokens;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !is_delimiter(line[pos])) {
      ++pos;
    }
    tokens.push_back(line.substr(start, pos - start));
  }
}

int first_chars(const std::string& text, char* out, int max) {
  const std::vector<std::string_view> tokens = tokens_of(text);
  // Surplus tokens are ignored. With too few, just the first `count` places of `out` are written:
  // "1 a b" with a `max` of 8 fills three and returns 3.
  const int count = std::min(max, static_cast<int>(tokens.size()));
  for (int i = 0; i < count; ++i) {
    out[i] = tokens[static_cast<std::size_t>(i)][0];
  }
  return count;
}

std::string missing_tokens_message(const std::string& kind, int needed, int count) {
  return "a " + kind + " line needs " + std::to_string(needed) + " tokens, this one has " +
         std::to_string(count) + ".";
}

std::string list_ended_message(const std::string& kind) {
  return "the trial list ended where a " + kind + " line was expected.";
}

TrialListReader::TrialListReader(std::FILE* file, std::string name)
    : file_(file), name_(std::move(name)) {}

int TrialListReader::get() {
  if (!pushed_back_.empty()) {
    // Without the cast, a byte 0xFF put back could come out negative, where char is signed, and
    // pass for EOF.
    const int c = static_cast<unsigned char>(pushed_back_.back());
    pushed_back_.pop_back();
    return c;
  }
  return std::fgetc(file_);
}

void TrialListReader::unget(int c) {
  pushed_back_.push_back(static_cast<char>(c));
}

int TrialListReader::text_getc(bool& crlf) {
  const int c = get();
  if (c != '\r') {
    return c;
  }
  const int next = get();
  if (next == '\n') {
    crlf = true;
    return '\n';
  }
  // EOF is not a byte and must not be put back; it would return as an ordinary character.
  if (next != EOF) {
    unget(next);
  }
  return '\r';
}

void TrialListReader::skip_byte_order_mark() {
  static constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
  int read[3];
  int n = 0;
  // Stops at the first byte that differs, which is then in read[n] with the n matching ones before
  // it.
  while (n < 3 && (read[n] = get()) == mark[n]) {
    ++n;
  }
  if (n == 3) {
    return;
  }
  // Not a mark: every byte read goes back, in order.
  if (read[n] != EOF) {
    unget(read[n]);
  }
  // The put-back store is last in, first out, so bytes return in reverse: after EF 41, 41 goes
  // back first and EF is read again first.
  while (n > 0) {
    unget(read[--n]);
  }
}

bool TrialListReader::read(ListRead& line) {
  if (next_line_ == 1 && line_number_ == 0) {
    skip_byte_order_mark();
  }
  line.text.clear();
  line.crlf = false;
  line.continued = last_cut_;
  line.line_number = line_number_ = next_line_;
  bool line_ended = false;
  // A line of 120 characters gives 99 in one read, then 21 and the line end in the next, both
  // under the same line number.
  while (static_cast<int>(line.text.size()) < line_buffer_size - 1) {
    const int c = text_getc(line.crlf);
    if (c == EOF) {
      // End of file also ends a line, so a last line without a newline is still delivered; the
      // read after it finds nothing and returns false.
      line_ended = true;
      break;
    }
    line.text.push_back(static_cast<char>(c));
    if (c == '\n') {
      line_ended = true;
      break;
    }
  }
  if (std::ferror(file_) || line.text.empty()) {
    return false;
  }
  // A read cut off by the full buffer leaves the rest of the same file line.
  last_cut_ = !line_ended;
  // A cut line keeps its number for the read that continues it.
  if (line_ended) {
    ++next_line_;
  }
  return true;
}

void TrialListReader::read_tokens(char* out, int needed, const std::string& kind) {
  ListRead line;
  if (!read(line)) {
    fail(list_ended_message(kind));
  }
  const int count = first_chars(line.text, out, needed);
  if (count < needed) {
    fail(missing_tokens_message(kind, needed, count));
  }
}

void TrialListReader::read_trial_line(char& trial_type, char* letter) {
  char tokens[trial_tokens];
  read_tokens(tokens, trial_tokens, "trial");
  trial_type = tokens[0];
  // Token 0 is the code, so letter p comes from token p + 1.
  for (int p = 0; p < stream_length; ++p) {
    letter[p] = tokens[p + 1];
  }
}

void TrialListReader::read_demo_line(char* letter) {
  read_tokens(letter, demo_tokens, "demonstration");
}

void TrialListReader::fail(const std::string& what) const {
  const std::string message =
      base::diagnostic(name_ + ", line " + std::to_string(line_number_) + ": " + what);
  throw RunAborted(RunAborted::Where::console, message + "\n", message,
                   EndingKind::trial_list_error);
}

}  // namespace rsvp::experiment
