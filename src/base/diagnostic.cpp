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

std::string diagnostic(std::string_view command, std::string_view what) {
  if (command.empty()) {
    return diagnostic(what);
  }
  std::string line = "rsvp ";
  line.append(command).append(": ").append(what);
  return line;
}

void say(std::FILE* to, std::string_view command, std::string_view what) {
  const std::string line = diagnostic(command, what) + "\n";
  std::fwrite(line.data(), 1, line.size(), to);
}

void sayf(std::FILE* to, std::string_view command, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string what(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) {
    std::vsnprintf(what.data(), what.size() + 1, format, args);
  }
  va_end(args);
  say(to, command, what);
}

}  // namespace rsvp::base
