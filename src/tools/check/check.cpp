#include "tools/check/check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/check/list_check.h"
#include "tools/command.h"

namespace rsvp::tools {

namespace {

const char* severity_name(Severity s) {
  return s == Severity::error ? "error" : "warning";
}

std::string plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void print_blocks(const CheckReport& r, std::FILE* out) {
  std::fprintf(out, "\n%-18s%-9s%6s   %-41s  %-15s %s\n", "", "", "", "trials per code",
               "condition", "targets");
  std::fprintf(out, "%-18s%-9s%6s", "block", "lines", "trials");
  for (int c = 0; c < 10; ++c) {
    std::fprintf(out, " %3d", c);
  }
  std::fprintf(out, "  bad   %3s %3s %3s   %3s %3s\n", "C", "R", "F", "2", "3");
  for (const BlockSummary& b : r.blocks) {
    const std::string lines =
        b.last_line == 0 ? "-" : std::to_string(b.first_line) + "-" + std::to_string(b.last_line);
    std::fprintf(out, "%-18s%-9s%6d", block_name(b.block).c_str(), lines.c_str(), b.trials);
    for (const int n : b.codes) {
      std::fprintf(out, " %3d", n);
    }
    std::fprintf(out, "  %3d   %3d %3d %3d   %3d %3d\n", b.bad_codes, b.conditions[0],
                 b.conditions[1], b.conditions[2], b.targets[0], b.targets[1]);
  }
}

void print_text(const CheckReport& r, const std::string& name, bool strict, std::FILE* out) {
  for (const Finding& f : r.findings) {
    std::fprintf(out, "%s:%d: %s: %s\n", name.c_str(), f.line, severity_name(f.severity),
                 f.message.c_str());
  }
  const int warnings = r.count(Severity::warning);
  std::fprintf(out, "%s, %s%s\n", plural(r.count(Severity::error), "error").c_str(),
               plural(warnings, "warning").c_str(),
               strict && warnings > 0 ? " (--strict: warnings count as errors)" : "");
  print_blocks(r, out);
}

nlohmann::json block_json(const BlockSummary& b) {
  nlohmann::json codes = nlohmann::json::object();
  for (int c = 0; c < 10; ++c) {
    codes[std::to_string(c)] = b.codes[c];
  }
  return {{"block", b.block},
          {"name", block_name(b.block)},
          {"first_line", b.first_line},
          {"last_line", b.last_line},
          {"trials", b.trials},
          {"codes", codes},
          {"bad_codes", b.bad_codes},
          {"conditions", {{"C", b.conditions[0]}, {"R", b.conditions[1]}, {"F", b.conditions[2]}}},
          {"targets", {{"2", b.targets[0]}, {"3", b.targets[1]}}}};
}

void print_json(const CheckReport& r, const std::string& name, bool strict, std::FILE* out) {
  nlohmann::json j = {{"file", name},
                      {"strict", strict},
                      {"errors", r.count(Severity::error)},
                      {"warnings", r.count(Severity::warning)},
                      {"findings", nlohmann::json::array()},
                      {"blocks", nlohmann::json::array()}};
  for (const Finding& f : r.findings) {
    j["findings"].push_back({{"line", f.line},
                             {"severity", severity_name(f.severity)},
                             {"kind", f.kind},
                             {"message", f.message}});
  }
  for (const BlockSummary& b : r.blocks) {
    j["blocks"].push_back(block_json(b));
  }
  // A message may quote bytes of the list that are not UTF-8.
  const std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
}

// Standard input copied into a temporary file, which the checker can read
// from its start again; null with errno set when it cannot be.
std::FILE* copy_of_stdin() {
  std::FILE* copy = std::tmpfile();
  char buffer[4096];
  std::size_t n = 0;
  while (copy != nullptr && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    std::fwrite(buffer, 1, n, copy);
  }
  if (copy != nullptr && (std::ferror(stdin) || std::fflush(copy) != 0)) {
    std::fclose(copy);
    return nullptr;
  }
  if (copy != nullptr) {
    std::rewind(copy);
  }
  return copy;
}

// The list open for reading ("-" is standard input); null with errno set when
// it cannot be opened or is a directory.
std::FILE* open_list(const std::string& name) {
  if (name == "-") {
    return copy_of_stdin();
  }
  std::FILE* f = std::fopen(name.c_str(), "r");
  struct stat st {};
  if (f != nullptr && ::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

}  // namespace

int check_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CLI::App app{"Checks a trial list as a run reads it and reports every problem.", "rsvp check"};
  std::string trials;
  bool strict = false;
  bool json = false;
  app.add_option("TRIALS", trials, "the trial list; - reads standard input")
      ->required()
      ->type_name("FILE");
  app.add_flag("--strict", strict, "count warnings as errors (exit status 1)");
  app.add_flag("--json", json, "print the findings and the blocks as JSON");
  if (const std::optional<int> status = parse_command(app, args, out, err)) {
    return *status;
  }
  std::FILE* file = open_list(trials);
  std::optional<CheckReport> report;
  if (file != nullptr) {
    report = check_list(file, trials);
    const int saved = errno;
    std::fclose(file);
    errno = saved;
  }
  if (!report) {
    std::fprintf(err, "rsvp: cannot read the trial list %s: %s\n", trials.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (json) {
    print_json(*report, trials, strict, out);
  } else {
    print_text(*report, trials, strict, out);
  }
  const bool failed =
      report->count(Severity::error) > 0 || (strict && report->count(Severity::warning) > 0);
  return failed ? 1 : 0;
}

}  // namespace rsvp::tools
