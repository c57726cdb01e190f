#include "experiment/trial_list.h"

#include <utility>

#include "experiment/run_abort.h"

namespace rsvp::experiment {

namespace {

constexpr int trial_tokens = 8;
constexpr int demo_tokens = 7;

// One character of a text-mode stream: CR LF comes out as LF, a lone CR as
// itself. EOF at the end of the file or on a read error.
int text_getc(std::FILE* file) {
  const int c = std::fgetc(file);
  if (c != '\r') {
    return c;
  }
  const int next = std::fgetc(file);
  if (next == '\n') {
    return '\n';
  }
  if (next != EOF) {
    std::ungetc(next, file);
  }
  return '\r';
}

bool is_delimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

TrialListReader::TrialListReader(std::FILE* file, std::string name)
    : file_(file), name_(std::move(name)) {}

bool TrialListReader::read_line(std::string& line) {
  line.clear();
  line_number_ = next_line_;
  bool line_ended = false;
  while (static_cast<int>(line.size()) < line_buffer_size - 1) {
    const int c = text_getc(file_);
    if (c == EOF) {
      line_ended = true;
      break;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      line_ended = true;
      break;
    }
  }
  if (std::ferror(file_) || line.empty()) {
    return false;
  }
  // A read cut off by the full buffer leaves the rest of the same file line.
  if (line_ended) {
    ++next_line_;
  }
  return true;
}

int TrialListReader::first_chars(const std::string& line, char* out, int max) {
  // Tokens end at the first NUL, as a C string would.
  const std::string text = line.substr(0, line.find('\0'));
  int count = 0;
  std::size_t pos = 0;
  while (count < max) {
    while (pos < text.size() && is_delimiter(text[pos])) {
      ++pos;
    }
    if (pos == text.size()) {
      break;
    }
    out[count++] = text[pos];
    while (pos < text.size() && !is_delimiter(text[pos])) {
      ++pos;
    }
  }
  return count;
}

void TrialListReader::read_tokens(char* out, int needed, const std::string& kind) {
  std::string line;
  if (!read_line(line)) {
    fail("the trial list ended where a " + kind + " line was expected.");
  }
  const int count = first_chars(line, out, needed);
  if (count < needed) {
    fail("a " + kind + " line needs " + std::to_string(needed) + " tokens, this one has " +
         std::to_string(count) + ".");
  }
}

void TrialListReader::read_trial_line(char& trial_type, char* letter) {
  char tokens[trial_tokens];
  read_tokens(tokens, trial_tokens, "trial");
  trial_type = tokens[0];
  for (int p = 0; p < 7; ++p) {
    letter[p] = tokens[p + 1];
  }
}

void TrialListReader::read_demo_line(char* letter) {
  read_tokens(letter, demo_tokens, "demonstration");
}

void TrialListReader::fail(const std::string& what) const {
  throw RunAborted(
      RunAborted::Where::console,
      "rsvp: " + name_ + ", line " + std::to_string(line_number_) + ": " + what + "\n");
}

}  // namespace rsvp::experiment
