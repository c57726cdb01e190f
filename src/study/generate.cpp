#include "study/generate.h"

#include <random>
#include <set>
#include <stdexcept>

#include "experiment/generator.h"
#include "experiment/layout.h"
#include "experiment/scoring.h"
#include "experiment/trial_type.h"

namespace rsvp::study {

namespace {

constexpr char consonants[] = "bcdfghjklmnpqrstvwxz";

// Uniform draws that are the same on every standard library: mt19937_64's
// output is fixed by the standard, the distributions are not.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  // 0 .. n-1, without the bias of a bare modulo.
  int below(int n) {
    const auto range = static_cast<std::uint64_t>(n);
    const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % range;
    std::uint64_t x = engine_();
    while (x >= limit) {
      x = engine_();
    }
    return static_cast<int>(x % range);
  }
  template <typename T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) {
      std::swap(v[i - 1], v[static_cast<std::size_t>(below(static_cast<int>(i)))]);
    }
  }

 private:
  std::mt19937_64 engine_;
};

// Seven different consonants in lower case, then the targets where the
// scoring reads them for `t`: an "F" stream opens with a target or not by a
// coin, which puts its slots first or last.
std::string make_stream(Draws& draws, const experiment::TrialType& t) {
  std::vector<char> pool(consonants, consonants + sizeof consonants - 1);
  draws.shuffle(pool);
  std::string s(pool.begin(), pool.begin() + experiment::stream_length);
  if (t.type == 'F' && draws.below(2) == 0) {
    s[0] = experiment::to_upper(s[0]);
  }
  const experiment::TargetSlots slots = experiment::target_slots(s.data(), t.type);
  s[slots.one] = experiment::to_upper(s[slots.one]);
  s[slots.thr] = experiment::to_upper(s[slots.thr]);
  if (t.num_targ == 3) {
    s[slots.two] = experiment::to_upper(s[slots.two]);
  }
  if (t.type == 'R') {
    s[slots.thr] = s[slots.one];
  }
  return s;
}

// A stream that no earlier line has.
std::string new_stream(Draws& draws, char code, std::set<std::string>& used) {
  const experiment::TrialType t = *experiment::decode_trial_type(code);
  std::string s = make_stream(draws, t);
  while (!used.insert(s).second) {
    s = make_stream(draws, t);
  }
  return s;
}

std::vector<char> block_codes(const std::array<int, 10>& counts, Draws& draws) {
  std::vector<char> codes;
  for (int c = 0; c < 10; ++c) {
    codes.insert(codes.end(), static_cast<std::size_t>(counts[c]), static_cast<char>('0' + c));
  }
  draws.shuffle(codes);
  return codes;
}

// The response that types the targets of `letters` in the order shown.
std::string typed_targets(const std::string& letters) {
  std::string keys;
  for (const char c : letters) {
    if (!(c >= 'a' && c <= 'z')) {
      keys += c;
    }
  }
  return keys + '\r';
}

}  // namespace

std::vector<MadeLine> make_lines(const Design& design, std::uint64_t seed) {
  Draws draws(seed);
  std::set<std::string> used;
  std::vector<MadeLine> lines;
  std::vector<char> codes;
  for (const experiment::ListPlace& p : experiment::reading_order()) {
    if (p.demonstration) {
      const char like = design.demonstrations[static_cast<std::size_t>(p.index)];
      lines.push_back({p.block, true, 0, new_stream(draws, like, used)});
      continue;
    }
    if (p.index == 0) {
      codes = block_codes(experiment::has_demonstrations(p.block) ? design.practice : design.main,
                          draws);
    }
    const char code = codes.at(static_cast<std::size_t>(p.index));
    lines.push_back({p.block, false, code, new_stream(draws, code, used)});
  }
  return lines;
}

std::string list_text(const std::vector<MadeLine>& lines) {
  std::string text;
  for (const MadeLine& l : lines) {
    std::string line = l.demonstration ? "" : std::string(1, l.code);
    for (const char c : l.letters) {
      line += (line.empty() ? "" : " ") + std::string(1, c);
    }
    text += line + "\n";
  }
  return text;
}

std::string answer_keys(const std::vector<MadeLine>& lines, std::time_t time_of_day) {
  std::string keys = "\r";  // the general instructions
  std::size_t next = 0;
  for (int block = experiment::first_block; block <= experiment::last_block; ++block) {
    if (experiment::has_demonstrations(block)) {
      keys += '\r';  // the announcement
      for (int d = 0; d < experiment::demonstration_lines; ++d) {
        keys += typed_targets(lines.at(next++).letters) + '\r';
      }
    }
    keys += '\r';  // the opening screen
    const int n = experiment::trials_in_block(block);
    experiment::Generator generator;
    generator.randomize(time_of_day);
    std::vector<int> shuffle(static_cast<std::size_t>(n));
    experiment::shuffle_order(generator, n, shuffle.data());
    for (std::size_t trial = 0; trial < shuffle.size(); ++trial) {
      const MadeLine& shown = lines.at(next + static_cast<std::size_t>(shuffle[trial]));
      keys += typed_targets(shown.letters) + '\r';  // the response, then the prompt after it
    }
    next += static_cast<std::size_t>(n);
    if (experiment::has_demonstrations(block)) {
      keys += '\r';  // the closing screen
    }
  }
  return keys + ' ';  // the closing message ends on any key
}

}  // namespace rsvp::study
