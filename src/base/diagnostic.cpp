#include "base/diagnostic.h"

#include <cstdarg>

namespace rsvp::base {

std::string diagnostic(std::string_view what) {
  std::string line(diagnostic_prefix);
  line += what;
  return line;
}

std::string as_diagnostic(std::string_view line, std::string_view context) {
  if (line.substr(0, diagnostic_prefix.size()) == diagnostic_prefix) {
    return std::string(line);
  }
  return diagnostic(std::string(context) + std::string(line));
}

std::string_view without_diagnostic_prefix(std::string_view line) {
  if (line.substr(0, diagnostic_prefix.size()) == diagnostic_prefix) {
    line.remove_prefix(diagnostic_prefix.size());
  }
  return line;
}

void write_diagnostic(std::FILE* to, const char* format, ...) {
  std::fwrite(diagnostic_prefix.data(), 1, diagnostic_prefix.size(), to);
  va_list args;
  va_start(args, format);
  std::vfprintf(to, format, args);
  va_end(args);
}

}  // namespace rsvp::base
