#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace rsvp::app {

namespace {

bool parse_integer(const std::string& text, long long min, long long max, long long& out) {
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) {
    return false;
  }
  out = v;
  return true;
}

ParsedCommandLine wrong(const std::string& what) {
  return {std::nullopt, "rsvp: " + what + "\n" + usage_text()};
}

}  // namespace

const char* usage_text() {
  return "usage: rsvp [options] TRIALS RESULTS\n"
         "  --headless             run without a window (keys from --keys, default standard "
         "input)\n"
         "  --keys FILE            headless key script: every byte is one key code; - is standard "
         "input\n"
         "  --realtime             headless on the real clock instead of the virtual one\n"
         "  --time-of-day SECONDS  the time of day the run reads (fixes every block's shuffle)\n"
         "  --trace FILE           write one line per platform call with its tick time\n"
         "  --timing-log FILE      write one CSV row per timed interval with its measured times\n"
         "  --snapshots DIR        save the screen as DIR/NNNN.png whenever a key is awaited\n"
         "  --fullscreen           borderless full-screen window\n"
         "  --scale N              scale the 640 x 480 screen by N (default: the largest that "
         "fits)\n"
         "  --help                 show this text\n"
         "  --                     end of the options\n";
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> files;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || a.size() < 2 || a[0] != '-' || a == "-") {
      files.push_back(a);
      continue;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--") {
      options_ended = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--realtime") {
      o.realtime = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--keys" || a == "--trace" || a == "--timing-log" || a == "--snapshots") {
      std::string& target = a == "--keys"         ? o.keys
                            : a == "--trace"      ? o.trace
                            : a == "--timing-log" ? o.timing_log
                                                  : o.snapshots;
      if (!value(target) || target.empty()) {
        return wrong(a + " needs a name");
      }
    } else if (a == "--time-of-day") {
      if (!value(v) || !parse_integer(v, 0, 0x7FFFFFFFFFFFLL, n)) {
        return wrong("--time-of-day needs a whole number of seconds");
      }
      o.time_of_day = static_cast<std::time_t>(n);
    } else if (a == "--scale") {
      if (!value(v) || !parse_integer(v, 1, 16, n)) {
        return wrong("--scale needs a whole number from 1 to 16");
      }
      o.scale = static_cast<int>(n);
    } else {
      return wrong("unknown option " + a);
    }
  }
  if (o.help) {
    return {o, ""};
  }
  if (!o.keys.empty() && !o.headless) {
    return wrong("--keys works with --headless only");
  }
  if (o.realtime && !o.headless) {
    return wrong("--realtime works with --headless only (the window always runs in real time)");
  }
  if (files.size() < 2) {
    return wrong("two file names are needed: the trial list and the result file");
  }
  o.trials = files[0];
  o.results = files[1];
  if (o.headless && o.keys.empty()) {
    o.keys.assign(1, '-');  // standard input
  }
  return {o, ""};
}

}  // namespace rsvp::app
