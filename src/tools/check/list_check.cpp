#include "tools/check/list_check.h"

#include <algorithm>
#include <map>

#include "experiment/layout.h"
#include "experiment/scoring.h"
#include "experiment/trial_list.h"
#include "experiment/trial_type.h"

namespace rsvp::tools {

namespace {

using experiment::ListPlace;
using experiment::ListRead;
using experiment::TrialType;

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// One line of the file: the read that a run uses for it, and what the later
// reads of a line longer than the buffer add.
struct FileLine {
  int number = 0;
  std::string text;        // the first read: all that a run takes from this line
  std::size_t length = 0;  // characters before the line end, over all its reads
  bool split = false;      // a further read continued it
  bool crlf = false;
  bool ended = false;  // has a line end
};

// How the file's lines end, over all its lines.
struct LineEnds {
  int lf = 0;
  int crlf = 0;
  int first_line = 0;  // the first line with a line end, and how it ends
  bool first_crlf = false;
  int first_other = 0;  // the first line that ends the other way
};

struct ListText {
  std::vector<FileLine> lines;  // the lines a complete run reads, at most
  int total_lines = 0;
  LineEnds ends;
  bool byte_order_mark = false;
};

void note_line_end(LineEnds& e, const FileLine& l) {
  if (!l.ended) {
    return;
  }
  ++(l.crlf ? e.crlf : e.lf);
  if (e.first_line == 0) {
    e.first_line = l.number;
    e.first_crlf = l.crlf;
  } else if (e.first_other == 0 && l.crlf != e.first_crlf) {
    e.first_other = l.number;
  }
}

// The line `l` is complete: count it, keep it while a run would read it.
void finish_line(ListText& t, const FileLine& l, std::size_t keep) {
  ++t.total_lines;
  note_line_end(t.ends, l);
  if (t.lines.size() < keep) {
    t.lines.push_back(l);
  }
}

// Whether `file` begins with a UTF-8 byte-order mark, which the reader skips;
// leaves it at its start.
bool begins_with_mark(std::FILE* file) {
  char head[3] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  return n == sizeof head && std::equal(head, head + 3, byte_order_mark);
}

std::optional<ListText> read_text(std::FILE* file, const std::string& name, std::size_t keep) {
  ListText t;
  t.byte_order_mark = begins_with_mark(file);
  experiment::TrialListReader reader(file, name);
  std::optional<FileLine> line;
  ListRead r;
  while (reader.read(r)) {
    const bool has_end = !r.text.empty() && r.text.back() == '\n';
    const std::size_t chars = r.text.size() - (has_end ? 1 : 0);
    if (r.continued && line) {
      line->split = true;
    } else {
      if (line) {
        finish_line(t, *line, keep);
      }
      line = FileLine{.number = r.line_number, .text = r.text};
    }
    line->length += chars;
    line->crlf = r.crlf;
    line->ended = has_end;
  }
  if (reader.read_error()) {
    return std::nullopt;
  }
  if (line) {
    finish_line(t, *line, keep);
  }
  return t;
}

// A character as a message writes it: K, or \xNN when it does not print.
std::string printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u > ' ' && u < 127) {
    return std::string(1, c);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", u);
  return hex;
}

// A character quoted in a message: 'K', or \xNN.
std::string shown(char c) {
  const std::string p = printable(c);
  return p.size() == 1 ? "'" + p + "'" : p;
}

std::string stream_text(const char* letter) {
  std::string s;
  for (int p = 0; p < experiment::stream_length; ++p) {
    s += (p > 0 ? " " : "") + printable(letter[p]);
  }
  return s;
}

std::string targets(int n) {
  return std::to_string(n) + (n == 1 ? " target" : " targets");
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_letter(char c) {
  return is_lower(c) || (c >= 'A' && c <= 'Z');
}

std::string place_name(const ListPlace& p) {
  if (p.demonstration) {
    return "demonstration " + std::to_string(p.index + 1) + " of " + block_name(p.block);
  }
  return "trial line " + std::to_string(p.index + 1) + " of " + block_name(p.block);
}

class Checker {
 public:
  explicit Checker(const ListText& text) : text_(text), order_(experiment::reading_order()) {
    for (int b = experiment::first_block; b <= experiment::last_block; ++b) {
      report_.blocks.push_back(BlockSummary{.block = b});
    }
  }

  CheckReport run();

 private:
  void add(int line, Severity s, const char* kind, const std::string& message) {
    report_.findings.push_back({line, s, kind, message});
  }
  BlockSummary& summary(int block) { return report_.blocks[block - experiment::first_block]; }

  void check_file();
  void check_line(const FileLine& l, const ListPlace& p);
  bool check_tokens(const FileLine& l, const ListPlace& p, int tokens);
  void check_token_lengths(const FileLine& l, const ListPlace& p,
                           const std::vector<std::string_view>& tokens);
  void check_trial(const FileLine& l, const ListPlace& p, const char* tokens);
  void check_letters(const FileLine& l, const char* letter);
  void check_demonstration_targets(const FileLine& l, const char* letter);
  void check_targets(const FileLine& l, const char* letter, char code, const TrialType& t);
  void check_repetition(const FileLine& l, const char* letter, char code, const TrialType& t);
  void check_block_mixes();

  const ListText& text_;
  const std::vector<ListPlace> order_;
  CheckReport report_;
  std::map<std::string, int> streams_;  // stream -> the first line that has it
  std::map<int, bool> block_faulty_;    // a block with an error line has no mix to compare
};

CheckReport Checker::run() {
  check_file();
  for (std::size_t i = 0; i < text_.lines.size(); ++i) {
    check_line(text_.lines[i], order_[i]);
  }
  check_block_mixes();
  std::stable_sort(report_.findings.begin(), report_.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return report_;
}

void Checker::check_file() {
  const int needed = static_cast<int>(order_.size());
  const int lines = text_.total_lines;
  if (text_.byte_order_mark) {
    add(1, Severity::warning, "byte-order-mark",
        "the file begins with a UTF-8 byte-order mark: a run skips it, but other programs "
        "that read the list may take it as part of the first letter");
  }
  if (lines < needed) {
    const ListPlace& p = order_[lines];
    add(lines + 1, Severity::error, "short-list",
        experiment::list_ended_message(p.demonstration ? "demonstration" : "trial") +
            " A run needs " + std::to_string(needed) + " lines; this list has " +
            std::to_string(lines) + ", so a run stops at " + place_name(p) + ".");
    for (std::size_t i = lines; i < order_.size(); ++i) {
      block_faulty_[order_[i].block] = true;
    }
  }
  if (lines > needed) {
    add(needed + 1, Severity::warning, "never-read",
        std::to_string(lines - needed) + (lines - needed == 1 ? " line" : " lines") +
            " after line " + std::to_string(needed) + " that a run never reads");
  }
  const LineEnds& e = text_.ends;
  if (e.first_other != 0) {
    add(e.first_other, Severity::warning, "mixed-line-ends",
        std::string("this line ends in ") + (e.first_crlf ? "LF" : "CR LF") + ", line " +
            std::to_string(e.first_line) + " in " + (e.first_crlf ? "CR LF" : "LF") + " (" +
            std::to_string(e.crlf) + " lines end in CR LF, " + std::to_string(e.lf) + " in LF)");
  }
}

void Checker::check_line(const FileLine& l, const ListPlace& p) {
  BlockSummary& s = summary(p.block);
  if (s.last_line == 0) {
    s.first_line = l.number;
  }
  s.last_line = l.number;
  if (l.split) {
    add(l.number, Severity::error, "split-line",
        "this line has " + std::to_string(l.length) + " characters: a run reads its first " +
            std::to_string(experiment::line_buffer_size - 1) +
            " as this line and the rest as the next one, so every later line shifts by one "
            "(the lines after it are checked where the file puts them)");
    block_faulty_[p.block] = true;
  }
  const std::vector<std::string_view> tokens = experiment::tokens_of(l.text);
  if (!check_tokens(l, p, static_cast<int>(tokens.size()))) {
    block_faulty_[p.block] = true;
    return;
  }
  check_token_lengths(l, p, tokens);
  char first[experiment::trial_tokens];
  experiment::first_chars(l.text, first, experiment::trial_tokens);
  if (p.demonstration) {
    check_letters(l, first);
    check_demonstration_targets(l, first);
  } else {
    check_trial(l, p, first);
  }
}

// Tokens that a run reads only in part: beyond the line's needs, or past their
// first character.
void Checker::check_token_lengths(const FileLine& l, const ListPlace& p,
                                  const std::vector<std::string_view>& tokens) {
  const std::size_t needed = p.demonstration ? experiment::demo_tokens : experiment::trial_tokens;
  if (tokens.size() > needed) {
    add(l.number, Severity::warning, "extra-tokens",
        std::to_string(tokens.size()) + " tokens: a run uses the first " + std::to_string(needed) +
            " and ignores the rest");
  }
  std::string long_tokens;
  for (std::size_t i = 0; i < needed; ++i) {
    if (tokens[i].size() > 1) {
      std::string shown_token;
      for (const char c : tokens[i]) {
        shown_token += printable(c);
      }
      long_tokens += (long_tokens.empty() ? "" : ", ") + std::string("\"") + shown_token + "\"";
    }
  }
  if (!long_tokens.empty()) {
    add(l.number, Severity::warning, "long-token",
        "a run uses only the first character of " + long_tokens);
  }
}

// The line has what a line of its place needs; false (with the finding) when not.
bool Checker::check_tokens(const FileLine& l, const ListPlace& p, int tokens) {
  const int needed = p.demonstration ? experiment::demo_tokens : experiment::trial_tokens;
  const std::string kind = p.demonstration ? "demonstration" : "trial";
  const char first = tokens > 0 ? l.text[l.text.find_first_not_of(" \t\n")] : ' ';
  const bool starts_with_code = first >= '0' && first <= '9';
  if (p.demonstration && tokens >= experiment::trial_tokens && starts_with_code) {
    add(l.number, Severity::error, "trial-line-as-demonstration",
        "a trial line where a run reads " + place_name(p) + ": its code " + shown(first) +
            " would be shown as the first letter and its last letter dropped");
    return false;
  }
  if (!p.demonstration && tokens == experiment::demo_tokens && !starts_with_code) {
    add(l.number, Severity::error, "demonstration-line-as-trial",
        "a demonstration line (7 letters, no code) where a run reads " + place_name(p) +
            ": its first letter would be taken as the trial-type code");
    return false;
  }
  if (const std::size_t nul = l.text.find('\0'); nul != std::string::npos) {
    std::string message =
        "a NUL byte at column " + std::to_string(nul + 1) + ": a run ends the line's tokens there";
    if (tokens < needed) {
      message += ", leaving " + std::to_string(tokens) + " of the " + std::to_string(needed) +
                 " tokens that a " + kind + " line needs";
    }
    add(l.number, Severity::error, "nul-byte", message);
    return tokens >= needed;
  }
  if (tokens < needed) {
    add(l.number, Severity::error, "too-few-tokens",
        experiment::missing_tokens_message(kind, needed, tokens));
    return false;
  }
  return true;
}

void Checker::check_trial(const FileLine& l, const ListPlace& p, const char* tokens) {
  const char code = tokens[0];
  const char* letter = tokens + 1;
  BlockSummary& s = summary(p.block);
  ++s.trials;
  const auto type = experiment::decode_trial_type(code);
  if (!type) {
    ++s.bad_codes;
    block_faulty_[s.block] = true;
    add(l.number, Severity::error, "bad-code",
        "the trial-type code " + shown(code) +
            " is not 0 to 9: the run stops with \"Bad trial-type identifier code. Program "
            "dies.\" when this trial comes up");
    check_letters(l, letter);
    return;
  }
  ++s.codes[code - '0'];
  ++s.conditions[type->type == 'C' ? 0 : type->type == 'R' ? 1 : 2];
  ++s.targets[type->num_targ == 2 ? 0 : 1];
  check_letters(l, letter);
  check_targets(l, letter, code, *type);
  check_repetition(l, letter, code, *type);
}

void Checker::check_letters(const FileLine& l, const char* letter) {
  std::string odd;
  std::string vowels;
  for (int p = 0; p < experiment::stream_length; ++p) {
    const std::string where = shown(letter[p]) + " in slot " + std::to_string(p);
    if (!is_letter(letter[p])) {
      odd += (odd.empty() ? "" : ", ") + where;
    } else if (std::string("AEIOU").find(experiment::to_upper(letter[p])) != std::string::npos) {
      vowels += (vowels.empty() ? "" : ", ") + where;
    }
  }
  if (!vowels.empty()) {
    add(l.number, Severity::warning, "vowel",
        "a vowel: " + vowels +
            " (the instructions tell the participant that all letters are "
            "consonants)");
  }
  if (!odd.empty()) {
    add(l.number, Severity::warning, "not-a-letter",
        "not a letter: " + odd +
            " (a run shows any character but a lower-case letter as a "
            "red target)");
  }
  const std::string stream(letter, experiment::stream_length);
  const auto [at, first] = streams_.emplace(stream, l.number);
  if (!first) {
    add(l.number, Severity::warning, "repeated-stream",
        "the stream " + stream_text(letter) + " repeats line " + std::to_string(at->second));
  }
}

// A demonstration has no code; the instructions promise 2 or 3 red letters.
void Checker::check_demonstration_targets(const FileLine& l, const char* letter) {
  const auto red = std::count_if(letter, letter + experiment::stream_length,
                                 [](char c) { return !is_lower(c); });
  if (red != 2 && red != 3) {
    add(l.number, Severity::warning, "target-count",
        targets(static_cast<int>(red)) +
            " (upper-case letters) in a demonstration, where the instructions promise 2 or 3");
  }
}

// The slots where the scoring looks for this trial's targets: all three for a
// three-target trial, the first and the third for a two-target one.
std::vector<int> scored_slots(const char* letter, const TrialType& t) {
  const experiment::TargetSlots s = experiment::target_slots(letter, t.type);
  if (t.num_targ == 3) {
    return {s.one, s.two, s.thr};
  }
  return {s.one, s.thr};
}

std::string slot_list(const std::vector<int>& slots) {
  std::string s = slots.size() == 1 ? "slot " : "slots ";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    s += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[i]);
  }
  return s;
}

std::string code_name(char code, const TrialType& t) {
  return std::string("code ") + code + " (" + t.type + ", " + std::to_string(t.num_targ) +
         " targets)";
}

void Checker::check_targets(const FileLine& l, const char* letter, char code, const TrialType& t) {
  std::vector<int> red;
  for (int p = 0; p < experiment::stream_length; ++p) {
    if (!is_lower(letter[p])) {
      red.push_back(p);
    }
  }
  if (static_cast<int>(red.size()) != t.num_targ) {
    add(l.number, Severity::warning, "target-count",
        targets(static_cast<int>(red.size())) + " (upper-case letters) where " +
            code_name(code, t) + " has " + std::to_string(t.num_targ));
  }
  const std::vector<int> slots = scored_slots(letter, t);
  std::string outside;
  for (const int p : red) {
    if (std::find(slots.begin(), slots.end(), p) == slots.end()) {
      outside += (outside.empty() ? "" : ", ") + shown(letter[p]) + " in slot " + std::to_string(p);
    }
  }
  if (!outside.empty()) {
    std::string why;
    if (t.type == 'F') {
      why = is_letter(letter[0]) && !is_lower(letter[0]) ? ", as the stream opens with a capital"
                                                         : ", as the stream opens with no capital";
    }
    add(l.number, Severity::warning, "target-outside-slots",
        "target " + outside + " outside the slots that the scoring reads for " +
            code_name(code, t) + ": " + slot_list(slots) + why);
  }
}

void Checker::check_repetition(const FileLine& l, const char* letter, char code,
                               const TrialType& t) {
  std::string scored;
  for (const int p : scored_slots(letter, t)) {
    scored += experiment::to_upper(letter[p]);
  }
  if (t.type == 'R' && scored.front() != scored.back()) {
    add(l.number, Severity::warning, "no-repetition",
        code_name(code, t) + " is a repetition trial, but its scored targets " + scored +
            " do not repeat: the first and the last should be the same letter");
  }
  std::string sorted = scored;
  std::sort(sorted.begin(), sorted.end());
  if (t.type == 'C' && std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    add(l.number, Severity::warning, "repetition",
        code_name(code, t) + " is a control trial, but its scored targets " + scored +
            " repeat a letter");
  }
}

std::string mix_difference(const BlockSummary& b, const BlockSummary& ref) {
  std::string s;
  for (int c = 0; c < 10; ++c) {
    if (b.codes[c] != ref.codes[c]) {
      s += (s.empty() ? "" : ", ") + std::string("code ") + static_cast<char>('0' + c) + " " +
           std::to_string(b.codes[c]) + " times against " + std::to_string(ref.codes[c]);
    }
  }
  return s;
}

void Checker::check_block_mixes() {
  for (const bool practice : {true, false}) {
    std::vector<const BlockSummary*> blocks;
    for (const BlockSummary& b : report_.blocks) {
      if (experiment::has_demonstrations(b.block) == practice && !block_faulty_[b.block]) {
        blocks.push_back(&b);
      }
    }
    // The mix that most blocks of the kind share; the earliest on a tie.
    const BlockSummary* ref = nullptr;
    long best = 0;
    for (const BlockSummary* b : blocks) {
      const long n = std::count_if(blocks.begin(), blocks.end(),
                                   [b](const BlockSummary* o) { return o->codes == b->codes; });
      if (n > best) {
        best = n;
        ref = b;
      }
    }
    for (const BlockSummary* b : blocks) {
      if (b->codes != ref->codes) {
        const int demos = practice ? experiment::demonstration_lines : 0;
        add(b->first_line + demos, Severity::warning, "block-mix",
            "the mix of codes of " + block_name(b->block) + " differs from " +
                block_name(ref->block) + "'s: " + mix_difference(*b, *ref));
      }
    }
  }
}

}  // namespace

int CheckReport::count(Severity s) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [s](const Finding& f) { return f.severity == s; }));
}

std::string block_name(int block) {
  return block < 0 ? "practice block " + std::to_string(block + 3)
                   : "main block " + std::to_string(block + 1);
}

std::optional<CheckReport> check_list(std::FILE* file, const std::string& name) {
  const std::optional<ListText> text = read_text(file, name, experiment::reading_order().size());
  if (!text) {
    return std::nullopt;
  }
  return Checker(*text).run();
}

}  // namespace rsvp::tools
