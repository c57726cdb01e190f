// Reading the trial list file: one line per read into a 100-character buffer
// (so a line of 99 or more characters is split), CR LF counted as one line
// end, cut into tokens at spaces, tabs and newlines; only each token's first
// character is used. A UTF-8 byte-order mark at the very start of the file
// (which some editors write) is skipped. A run stops at the first line it
// cannot use; the list checker reads the same way, one ListRead at a time,
// and reports instead.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/layout.h"

namespace rsvp::experiment {

inline constexpr int line_buffer_size = 100;
inline constexpr int trial_tokens = 1 + stream_length;  // the code and the seven letters
inline constexpr int demo_tokens = stream_length;       // the seven letters

// One read of the list, as a run makes it: at most 99 characters of one file line.
struct ListRead {
  int line_number = 0;     // the file line that the read began on
  std::string text;        // the characters read, with the line end when it was reached
  bool continued = false;  // began inside a file line that the previous read cut
  bool crlf = false;       // the line ended in CR LF
};

// The tokens of `text` up to its first NUL (as a C string ends), in order.
std::vector<std::string_view> tokens_of(const std::string& text);
// Their first characters, at most `max` of them, into `out`; returns how many.
int first_chars(const std::string& text, char* out, int max);
// What a run says of a `kind` line ("trial", "demonstration") that has
// `count` of its `needed` tokens, and of a list that ends where one was expected.
std::string missing_tokens_message(const std::string& kind, int needed, int count);
std::string list_ended_message(const std::string& kind);

class TrialListReader {
 public:
  // `file` is open for reading and not owned; `name` is used in messages.
  TrialListReader(std::FILE* file, std::string name);

  // Reads the next trial line: trial_type = first character of token 1,
  // letter[0..6] = first characters of tokens 2..8.
  // Throws RunAborted (console and stderr) naming the file and line when the file
  // ends or the line has fewer than 8 tokens.
  void read_trial_line(char& trial_type, char* letter);
  // Reads the next demonstration line: letter[0..6] = first characters of
  // tokens 1..7. Throws like read_trial_line for fewer than 7 tokens.
  void read_demo_line(char* letter);

  // One fgets(line, 100, file) in text mode; false at end of file (or on a
  // read error, see read_error) with nothing read.
  bool read(ListRead& line);
  bool read_error() const { return std::ferror(file_) != 0; }
  const std::string& name() const { return name_; }

 private:
  // Reads one line and the first characters of its first `needed` tokens into
  // `out`; throws naming the line `kind` when the file ends or tokens are missing.
  void read_tokens(char* out, int needed, const std::string& kind);
  [[noreturn]] void fail(const std::string& what) const;
  // One byte of the file (EOF at its end or on an error), after any put back.
  int get();
  void unget(int c);
  // One character in text mode: CR LF comes out as LF (and sets `crlf`), a
  // lone CR as itself.
  int text_getc(bool& crlf);
  void skip_byte_order_mark();

  std::FILE* file_;
  std::string name_;
  int next_line_ = 1;        // the file line that the next read begins on
  int line_number_ = 0;      // the file line that the last read began on
  bool last_cut_ = false;    // the last read ended before its line did
  std::string pushed_back_;  // bytes put back, the next one last
};

}  // namespace rsvp::experiment
