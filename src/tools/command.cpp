#include "tools/command.h"

#include <utility>

namespace rsvp::tools {

namespace {

thread_local std::function<void(const CLI::App&)>* describer = nullptr;

// The option of `app` that `arg` names, written NAME= or -X= with nothing
// after the "=": CLI11 would take the next argument as its value (a long
// option) or "=" itself (a short one). Null when it is not such an argument.
const CLI::Option* empty_after_equals(const CLI::App& app, const std::string& arg) {
  const std::size_t equals = arg.find('=');
  if (equals == std::string::npos || equals + 1 != arg.size() || !arg.starts_with("-")) {
    return nullptr;
  }
  return app.get_option_no_throw(arg.substr(0, equals));
}

// The argument that is an option with nothing after its "=", refused as a
// wrong command line; scanned as CLI11 reads: the argument after an option
// that takes a value is that value, and "--" ends the options.
std::optional<std::string> refused_equals(const CLI::App& app,
                                          const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (const CLI::Option* option = empty_after_equals(app, args[i])) {
      const std::string name = args[i].substr(0, args[i].size() - 1);
      return option->get_expected_max() == 0 ? name + " takes no value"
                                             : name + " needs a value after \"=\"";
    }
    const CLI::Option* apart = app.get_option_no_throw(args[i]);
    if (apart != nullptr && apart->get_expected_max() > 0 && !apart->get_positional()) {
      ++i;  // its value, taken as it is
    }
  }
  return std::nullopt;
}

}  // namespace

std::string refusal_text(std::string_view command, std::string_view what, std::string_view usage) {
  std::string text(command);
  text.append(": ").append(what).append("\n").append(usage);
  return text;
}

int refuse(std::FILE* err, std::string_view command, std::string_view what,
           std::string_view usage) {
  std::fputs(refusal_text(command, what, usage).c_str(), err);
  return usage_status;
}

DescribeCommands::DescribeCommands(std::function<void(const CLI::App&)> describe)
    : describe_(std::move(describe)) {
  describer = &describe_;
}

DescribeCommands::~DescribeCommands() {
  describer = nullptr;
}

std::optional<int> parse_command(CLI::App& app, const std::vector<std::string>& args,
                                 std::FILE* out, std::FILE* err) {
  if (describer != nullptr) {
    (*describer)(app);
    return 0;
  }
  if (const std::optional<std::string> bad = refused_equals(app, args)) {
    return refuse(err, app.get_name(), *bad, app.help());
  }
  // CLI11 takes a vector of arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return refuse(err, app.get_name(), e.what(), app.help());
  }
  return std::nullopt;
}

const CLI::Validator& seed_range() {
  // Leading zeros are dropped here, as CLI11 would read "010" as octal.
  static const CLI::Validator range(
      [](std::string& v) {
        const std::string max = "18446744073709551615";  // 2^64 - 1
        const std::size_t first = v.find_first_not_of('0');
        const std::string value = first == std::string::npos ? "0" : v.substr(first);
        const bool ok = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos &&
                        (value.size() < max.size() || (value.size() == max.size() && value <= max));
        if (!ok) {
          return "needs a whole number from 0 to " + max + ", not \"" + v + "\"";
        }
        v = value;
        return std::string();
      },
      "0..2^64-1");
  return range;
}

}  // namespace rsvp::tools
