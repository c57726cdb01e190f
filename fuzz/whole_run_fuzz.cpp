// A whole headless run on the virtual clock from one input: bytes 0-1 give the
// length of the trial list (little-endian, cut to what is there), bytes 2-3 the
// time of day (its low 16 bits seed the shuffles), then the trial list, then
// the key script. Each run ends at the end of its key script at the latest, and
// its result file must be consistent with its exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "experiment/driver.h"
#include "experiment/run_state.h"
#include "pc/backends/headless.h"
#include "pc/pc.h"
#include "support/soak_check.h"
#include "support/text.h"

namespace {

using namespace rsvp;

struct Fixed {
  pc::StrokeFont stroke = pc::StrokeFont::load();
  pc::TextFont text = pc::TextFont::load();
  std::FILE* null = std::fopen("/dev/null", "w");
  std::string dir = make_dir();

  ~Fixed() {
    std::fclose(null);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // In memory when there is /dev/shm: every result line is synced to the disk.
  static std::string make_dir() {
    std::string d =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/rsvp-fuzz-XXXXXX";
    if (::mkdtemp(d.data()) == nullptr) {
      std::abort();
    }
    return d;
  }
};

Fixed& fixed() {
  static Fixed f;
  return f;
}

int run(const std::string& list, std::string& keys, std::time_t time_of_day) {
  Fixed& f = fixed();
  const std::string trials = f.dir + "/trials.txt";
  const std::string results = f.dir + "/results.txt";
  std::ofstream(trials, std::ios::binary) << list;
  ::unlink(results.c_str());  // no backups pile up
  std::FILE* key_file =
      keys.empty() ? std::fopen("/dev/null", "rb") : fmemopen(keys.data(), keys.size(), "rb");
  pc::HeadlessBackend backend(key_file);
  clock::VirtualTickSource ticks;
  clock::Clock clock(ticks, time_of_day);
  pc::Pc pc(backend, clock, f.stroke, f.text, f.null);
  experiment::RunState state;
  experiment::RunFiles files;
  files.trials = std::fopen(trials.c_str(), "r");
  files.trials_name = trials;
  files.results_fd = ::open(results.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  files.results_name = results;
  const int status = experiment::run_experiment(pc, files, state, f.null);
  std::fclose(files.trials);
  std::fclose(key_file);
  if (!testing::result_file_problem(rsvp::testing::read_file(results), status).empty() ||
      clock.installed()) {
    std::abort();
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t list_size = std::min<std::size_t>(data[0] | data[1] << 8, bytes.size());
  std::string keys = bytes.substr(list_size);
  run(bytes.substr(0, list_size), keys, data[2] | data[3] << 8);
  return 0;
}
