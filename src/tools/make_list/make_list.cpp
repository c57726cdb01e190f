#include "tools/make_list/make_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/command.h"
#include "tools/make_list/design.h"
#include "tools/make_list/generate.h"

namespace rsvp::tools {

namespace {

constexpr long long make_run_time_of_day = 86400;  // the time of day of `make run`'s dry run

struct MakeOptions {
  std::uint64_t seed = 1;
  std::string design;
  std::string output = "-";
  std::string answers;
  long long time_of_day = make_run_time_of_day;
};

Design load_design(const std::string& path) {
  if (path.empty()) {
    return default_design();
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    throw std::runtime_error("cannot read the design " + path + ": " + std::strerror(errno));
  }
  return parse_design(text.str(), path);
}

// Writes `text` to `path` ("-" is `out`); throws naming the file on failure.
void write_file(const std::string& path, const std::string& text, std::FILE* out) {
  std::FILE* f = path == "-" ? out : std::fopen(path.c_str(), "w");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (f == out ? std::fflush(f) == 0 : (f != nullptr && std::fclose(f) == 0)) && ok;
  if (!ok) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

int make_list_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CLI::App app{"Writes a complete trial list that `rsvp check --strict` passes.", "rsvp make-list"};
  MakeOptions o;
  app.add_option("--seed", o.seed, "the seed of the draws; the same seed gives the same list")
      ->capture_default_str()
      ->type_name("N");
  app.add_option("--design", o.design, "a TOML file with the trials of each code per block")
      ->type_name("FILE");
  app.add_option("-o,--output", o.output, "the list's file; - is standard output")
      ->capture_default_str()
      ->type_name("FILE");
  app.add_option("--answers", o.answers,
                 "also write a key script that answers a headless run of the list correctly")
      ->type_name("FILE");
  app.add_option("--time-of-day", o.time_of_day,
                 "the run's --time-of-day, which fixes the shuffles that --answers follows")
      ->capture_default_str()
      ->type_name("SECONDS");
  if (const std::optional<int> status = parse_command(app, args, out, err)) {
    return *status;
  }
  try {
    const std::vector<MadeLine> lines = make_lines(load_design(o.design), o.seed);
    write_file(o.output, list_text(lines), out);
    if (!o.answers.empty()) {
      write_file(o.answers, answer_keys(lines, static_cast<std::time_t>(o.time_of_day)), out);
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(err, "rsvp: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace rsvp::tools
