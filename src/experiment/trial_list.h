// Reading the trial list file: one line per read into a 100-character buffer
// (so a line of 99 or more characters is split), CR LF counted as one line
// end, cut into tokens at spaces, tabs and newlines; only each token's first
// character is used.
#pragma once

#include <cstdio>
#include <string>

namespace rsvp::experiment {

inline constexpr int line_buffer_size = 100;

class TrialListReader {
 public:
  // `file` is open for reading and not owned; `name` is used in messages.
  TrialListReader(std::FILE* file, std::string name);

  // Reads the next trial line: trial_type = first character of token 1,
  // letter[0..6] = first characters of tokens 2..8.
  // Throws RunAborted (console) naming the file and line when the file
  // ends or the line has fewer than 8 tokens.
  void read_trial_line(char& trial_type, char* letter);
  // Reads the next demonstration line: letter[0..6] = first characters of
  // tokens 1..7. Throws like read_trial_line for fewer than 7 tokens.
  void read_demo_line(char* letter);

  const std::string& name() const { return name_; }

 private:
  // One fgets(line, 100, file) in text mode; false at end of file (or error)
  // with nothing read. Sets `line_number_` to the file line the read began on.
  bool read_line(std::string& line);
  // Reads one line and the first characters of its first `needed` tokens into
  // `out`; throws naming the line `kind` when the file ends or tokens are missing.
  void read_tokens(char* out, int needed, const std::string& kind);
  // First characters of up to `max` tokens of `line`; returns how many.
  static int first_chars(const std::string& line, char* out, int max);
  [[noreturn]] void fail(const std::string& what) const;

  std::FILE* file_;
  std::string name_;
  int next_line_ = 1;    // the file line that the next read begins on
  int line_number_ = 0;  // the file line that the last read began on
};

}  // namespace rsvp::experiment
