#include "stream.h"

#include <cstdint>
#include <string>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "clock/wait_bounds.h"
#include "experiment/records/timing_log.h"
#include "experiment/screens/stream.h"
#include "pc/pc.h"

namespace rsvp::bench {

namespace {

// Passes everything on and notes when each letter's push has returned.
class OnsetRecorder final : public pc::Backend {
 public:
  OnsetRecorder(pc::Backend& inner, const experiment::TimingLabel& label)
      : inner_(inner), label_(label) {
    onsets_.reserve(256);
    pushes_us_.reserve(256);
  }
  bool open_graphics() override { return inner_.open_graphics(); }
  void show(const pc::Frame& image, const pc::Rect& changed) override {
    const std::int64_t before = clock::monotonic_raw_ns();
    inner_.show(image, changed);
    if (std::string_view(label_.phase) == "letter") {
      onsets_.push_back(clock::monotonic_raw_ns());
      pushes_us_.push_back(static_cast<double>(onsets_.back() - before) / 1000.0);
    }
  }
  void wait_for_key(pc::KeyQueue& keys) override { inner_.wait_for_key(keys); }
  void between_polls(pc::KeyQueue& keys) override { inner_.between_polls(keys); }
  void key_awaited(const pc::Frame& image) override { inner_.key_awaited(image); }
  const std::vector<std::int64_t>& onsets() const { return onsets_; }
  const std::vector<double>& pushes_us() const { return pushes_us_; }

 private:
  pc::Backend& inner_;
  const experiment::TimingLabel& label_;
  std::vector<std::int64_t> onsets_;
  std::vector<double> pushes_us_;
};

}  // namespace

StreamFigures bench_stream(pc::Backend& window, const pc::StrokeFont& stroke,
                           const pc::TextFont& text) {
  StreamFigures f;
  f.lett_times = {160, 92, 58, 160, 92, 58};
  clock::SteadyTickSource ticks;
  clock::Clock clock(ticks, 0);
  experiment::TimingLabel label;
  OnsetRecorder recorder(window, label);
  std::FILE* transcript = std::fopen("/dev/null", "w");
  experiment::TimingLog log(transcript, label, clock::monotonic_raw_ns);
  clock.add_listener(&log);
  pc::Pc pc(recorder, clock, stroke, text, transcript);
  clock.set_poll_hook(pc::poll_hook(recorder, pc.keys()));  // as the program polls
  clock.start_clock();
  experiment::start_graphics(pc);
  const char letters[7] = {'b', 'c', 'D', 'f', 'G', 'h', 'k'};
  for (const int lett_time : f.lett_times) {
    experiment::presentation(pc, label, letters, static_cast<std::int16_t>(lett_time));
  }
  pc.closegraph();
  clock.stop_clock();
  f.intervals = log.intervals();
  f.outside = log.outside();
  f.largest_overshoot_us = static_cast<double>(log.largest_overshoot_ns()) / 1000.0;
  std::fclose(transcript);

  std::vector<double> errors, abs_errors;
  const auto& on = recorder.onsets();
  for (std::size_t t = 0; t < f.lett_times.size() && 7 * t + 6 < on.size(); ++t) {
    const auto nominal = static_cast<double>(clock::duration_of(f.lett_times[t] + 17).count());
    for (std::size_t k = 7 * t; k < 7 * t + 6; ++k) {
      errors.push_back((static_cast<double>(on[k + 1] - on[k]) - nominal) / 1000.0);
      abs_errors.push_back(errors.back() < 0 ? -errors.back() : errors.back());
    }
  }
  f.error_us = stats_of(errors);
  f.abs_error_us = stats_of(abs_errors);
  f.letter_push_us = stats_of(recorder.pushes_us());
  return f;
}

void print_stream(std::FILE* out, const StreamFigures& f) {
  std::string times;
  for (const int t : f.lett_times) {
    times += (times.empty() ? "" : ",") + std::to_string(t);
  }
  std::fprintf(out, "A stream in the window (steady clock; lett_time %s; %zu intervals)\n",
               times.c_str(), f.error_us.n);
  std::fprintf(out,
               "  onset to onset minus (lett_time + 17) ticks: mean %.2f us, sd %.2f us, largest "
               "|error| %.2f us\n",
               f.error_us.mean, f.error_us.sd, f.abs_error_us.max);
  std::fprintf(out, "  each letter's push: median %.2f us, p99 %.2f us, max %.2f us\n",
               f.letter_push_us.median, f.letter_push_us.p99, f.letter_push_us.max);
  std::fprintf(out, "  its %d waits: %d outside their bounds, largest overshoot %.2f us\n",
               f.intervals, f.outside, f.largest_overshoot_us);
}

}  // namespace rsvp::bench
