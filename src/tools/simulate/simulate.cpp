#include "tools/simulate/simulate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "base/diagnostic.h"
#include "base/output_writes.h"
#include "base/outputs.h"
#include "experiment/records/session_record.h"
#include "experiment/records/session_record_keys.h"
#include "pc/interrupt.h"
#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "session/observer.h"
#include "session/session_facts.h"
#include "tools/command.h"
#include "tools/simulate/batch.h"
#include "tools/simulate/batch_files.h"

namespace rsvp::tools {

namespace {

namespace option_key = experiment::record_key::of_options;

struct Arguments {
  std::string trials;
  std::string observer;
  long long sessions = 0;
  int jobs = 0;
  std::uint64_t seed = 1;
  std::string shard = "1/1";
  std::string out = "-";
  std::string results;
};

void describe_options(CLI::App& app, Arguments& a) {
  app.add_option("TRIALS", a.trials, "the trial list")->type_name("FILE")->required();
  app.add_option("--observer", a.observer,
                 "the simulated participant: key=value pairs, comma-separated (threshold, "
                 "slope, guess, lapse, repetition)")
      ->type_name("SPEC")
      ->required();
  app.add_option("--sessions", a.sessions, "the number of sessions in the whole batch")
      ->type_name("N")
      ->required()
      ->check(CLI::Range(1LL, 1'000'000'000LL));
  app.add_option("--jobs", a.jobs, "threads (default: the CPUs it may run on)")
      ->type_name("J")
      ->check(CLI::Range(1, 4096));
  app.add_option("--seed", a.seed, "the batch's seed (default 1)")
      ->type_name("S")
      ->transform(seed_range());
  app.add_option("--shard", a.shard, "run only the I-th of K equal parts of the sessions")
      ->type_name("I/K")
      ->check([](const std::string& v) {
        int i = 0, k = 0;
        char end = 0;
        return std::sscanf(v.c_str(), "%d/%d%c", &i, &k, &end) == 2 && k >= 1 && i >= 1 && i <= k
                   ? std::string()
                   : std::string("needs I/K with 1 <= I <= K");
      });
  app.add_option("-o", a.out, "the CSV file (default: standard output)")->type_name("OUT.csv");
  app.add_option("--results", a.results,
                 "also keep each session's result file in DIR, as session-NNNNNN.txt")
      ->type_name("DIR");
}

session::ObserverSpec observer_spec(const std::string& text) {
  session::ObserverSpec spec;
  try {
    spec = session::parse_observer_spec(text);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("--observer: ") + e.what());
  }
  if (text.find("seed=") == 0 || text.find(",seed=") != std::string::npos) {
    throw std::runtime_error(
        "--observer: seed is not for simulate: each session's observer seed comes from --seed "
        "and its number");
  }
  return spec;
}

// What every session's record says of the batch: the program, the command
// line, the host, the trial list, the headless display and the virtual clock;
// each session's options are those of the run it is (a headless run with the
// simulated participant), then the batch's own.
BatchRecord batch_record(const Arguments& a, const std::vector<std::string>& args) {
  BatchRecord record;
  record.run.headless = true;
  record.run.observer = a.observer;
  record.run.trials = a.trials;
  record.run.time_of_day = 0;  // each session's own, derived from the batch's seed
  std::vector<std::string> command_line = {"rsvp", "simulate"};
  command_line.insert(command_line.end(), args.begin(), args.end());
  record.facts =
      session::session_facts(session::describe_run(record.run, command_line, record.display));
  record.batch_options = {
      {option_key::batch_seed, a.seed},
      {option_key::sessions, a.sessions},
      {option_key::shard, a.shard},
  };
  return record;
}

BatchPlan make_plan(const Arguments& a, const std::vector<std::string>& args,
                    const session::ObserverSpec& observer) {
  BatchPlan plan;
  plan.trials = a.trials;
  plan.observer = observer;
  plan.seed = a.seed;
  int shard = 1, shards = 1;
  std::sscanf(a.shard.c_str(), "%d/%d", &shard, &shards);
  plan.sessions = shard_range(a.sessions, shard, shards);
  plan.jobs = a.jobs > 0 ? a.jobs : usable_cpus();
  plan.results_dir = a.results;
  if (!a.results.empty()) {
    plan.record = batch_record(a, args);
  }
  return plan;
}

// A bar on a terminal, redrawn at most ten times a second.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* err) : err_(err), on_(::isatty(::fileno(err)) != 0) {}
  void update(long long done, long long total) {
    const auto now = std::chrono::steady_clock::now();
    if (!on_ || (done < total && now - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    last_ = now;
    constexpr int width = 40;
    const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
    std::fprintf(err_, "\r[%s%s] %lld/%lld sessions", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), done, total);
    if (done == total) {
      std::fputc('\n', err_);
    }
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  bool on_;
  std::chrono::steady_clock::time_point last_{};
};

// The CSV: standard output, or the file the policy opened, written through a
// buffer of its own and, at the end, synced and closed; a file that could not
// be written whole is not left (base/output_writes.h).
class Csv {
 public:
  Csv(const base::RunPath* path, base::Fd fd, std::FILE* out)
      : path_(path), fd_(std::move(fd)), out_(out) {}
  void write(const std::string& text) {
    if (path_ == nullptr) {
      std::fputs(text.c_str(), out_);
      return;
    }
    buffer_ += text;
    if (buffer_.size() >= buffer_bytes) {
      flush();
    }
  }
  // Throws the line to print when the CSV could not be written.
  void close() {
    if (path_ == nullptr) {
      if (std::fflush(out_) != 0 || std::ferror(out_) != 0) {
        throw std::runtime_error(std::string("cannot write the standard output: ") +
                                 std::strerror(errno));
      }
      return;
    }
    flush();
    if (auto failed = base::finish_output(*path_, std::move(fd_), error_)) {
      throw std::runtime_error(std::string(base::without_diagnostic_prefix(*failed)));
    }
  }

 private:
  static constexpr std::size_t buffer_bytes = 64 * 1024;
  void flush() {
    if (error_ == 0 && !base::write_fully(fd_.get(), buffer_)) {
      error_ = errno;
    }
    buffer_.clear();
  }
  const base::RunPath* path_;
  base::Fd fd_;
  std::FILE* out_;
  std::string buffer_;
  int error_ = 0;  // of the first write that failed
};

int run(const Arguments& a, const std::vector<std::string>& args,
        const session::ObserverSpec& observer, std::FILE* out, std::FILE* err) {
  int shard = 1, shards = 1;
  std::sscanf(a.shard.c_str(), "%d/%d", &shard, &shards);
  BatchFiles files(a.trials, a.out, a.results, shard_range(a.sessions, shard, shards));
  if (auto refusal = files.refusal()) {
    std::fprintf(err, "%s\n", refusal->c_str());
    return 1;
  }
  const BatchPlan plan = make_plan(a, args, observer);
  const pc::StrokeFont stroke = pc::StrokeFont::load();
  const pc::TextFont text = pc::TextFont::load();
  if (auto failed = files.open(err)) {
    std::fprintf(err, "%s\n", failed->c_str());
    return 1;
  }
  Csv csv(files.csv_path(), files.take_csv(), out);
  if (plan.sessions.first == 1) {
    csv.write(csv_header());  // the first part carries the header
  }
  ProgressBar bar(err);
  const auto started = std::chrono::steady_clock::now();
  const BatchSummary summary =
      run_batch(plan, Fonts{stroke, text},
                {[&](const std::string& row) { csv.write(row); },
                 [&](const std::string& note) { std::fputs(note.c_str(), err); },
                 [&](long long done, long long total) { bar.update(done, total); }});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  csv.close();
  std::fputs(summary_text(summary, took.count()).c_str(), err);
  return summary.complete == plan.sessions.size() ? 0 : 1;
}

}  // namespace

int simulate_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CLI::App app("N sessions of the whole protocol with a simulated participant, one CSV row each",
               "rsvp simulate");
  Arguments a;
  describe_options(app, a);
  if (const auto status = parse_command(app, args, out, err)) {
    return *status;
  }
  session::ObserverSpec observer;
  try {
    observer = observer_spec(a.observer);
  } catch (const std::runtime_error& e) {
    return refuse(err, app.get_name(), e.what());
  }
  pc::install_interrupt_handlers();
  std::signal(SIGXFSZ, SIG_IGN);  // a file at the size limit fails its write instead
  try {
    return run(a, args, observer, out, err);
  } catch (const std::runtime_error& e) {
    base::say(err, "simulate", e.what());
    return 1;
  }
}

}  // namespace rsvp::tools
