#include "app/command_line.h"

#include "app/commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace rsvp::app {

namespace {

// A decimal whole number from `min` to `max`, nothing else.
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

// A decimal number (59.94) from `min` to `max`, nothing else.
bool parse_rate(const std::string& text, double min, double max, double& out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= min && v <= max)) {
    return false;
  }
  out = v;
  return true;
}

// What a missing or wrong value of `row` is told: "NAME needs ...".
std::string wrong_value(const session::OptionRow& row) {
  if (row.wrong != nullptr) {
    return std::string(row.name) + " " + row.wrong;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%s needs a rate in Hz from %g to %g", row.name, row.rate.min_hz,
                row.rate.max_hz);
  return text;
}

// Puts `value` where `row` says; false when it is not a value of the row.
bool take_value(const session::OptionRow& row, const std::string& value, session::RunOptions& o) {
  long long n = 0;
  double hz = 0;
  const auto is_choice = [&row, &value] {
    return row.choices[0] == nullptr ||
           std::find_if(row.choices.begin(), row.choices.end(), [&value](const char* c) {
             return c != nullptr && value == c;
           }) != row.choices.end();
  };
  if (row.text != nullptr && !value.empty() && is_choice() &&
      (row.valid == nullptr || row.valid(value))) {
    o.*row.text = value;
  } else if (row.number.set != nullptr && parse_integer(value, row.number.min, row.number.max, n)) {
    row.number.set(o, n);
  } else if (row.rate.to != nullptr && parse_rate(value, row.rate.min_hz, row.rate.max_hz, hz)) {
    o.*row.rate.to = hz;
  } else {
    return false;
  }
  return true;
}

const session::OptionRow* row_named(std::string_view name) {
  for (const session::OptionRow& row : session::option_table()) {
    if (name == row.name || (row.short_name != nullptr && name == row.short_name)) {
      return &row;
    }
  }
  return nullptr;
}

// An option written NAME= with nothing after the "=", or a flag written with
// "=": CLI11 would take the next argument as the empty value (so that
// `--trace= T R` wrote a trace into the trial list), or read the flag's value
// as a boolean. Scans the arguments as CLI11 does: the argument after a value
// option written apart is its value, whatever it looks like; "--" ends the options.
std::optional<std::string> refused_equals(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      return std::nullopt;
    }
    const std::size_t equals = arg.find('=');
    const session::OptionRow* row = row_named(std::string_view(arg).substr(0, equals));
    if (row == nullptr) {
      continue;
    }
    if (equals == std::string::npos) {
      i += row->value != nullptr ? 1 : 0;  // its value, taken as it is
    } else if (row->value == nullptr) {
      return std::string(row->name) + " takes no value";
    } else if (equals + 1 == arg.size()) {
      return wrong_value(*row);
    }
  }
  return std::nullopt;
}

ParsedCommandLine wrong(const std::string& what) {
  return {std::nullopt, tools::refusal_text("rsvp", what, usage_text())};
}

std::string make_usage_text() {
  std::string text = "usage: rsvp [options] TRIALS RESULTS\n";
  auto line = [&text](std::string left, const char* help) {
    left.resize(std::max<std::size_t>(left.size() + 2, 23), ' ');
    text += "  " + left + help + "\n";
  };
  for (const session::OptionRow& row : session::option_table()) {
    const std::string names =
        row.short_name != nullptr ? std::string(row.short_name) + "," + row.name : row.name;
    line(row.value ? names + " " + row.value : names, row.help);
  }
  line("--", "end of the options");
  text += "commands: rsvp COMMAND ARGS...\n";
  for (const Command& c : commands()) {
    line(c.name, c.summary);
  }
  return text;
}

// The options of the table on `cli`, their values going into `o`. A wrong
// value is refused by CLI11 once `refused` holds the row's line for it; a flag
// that ends the checks (--help) stops the parse with CLI::Success.
void add_rows(CLI::App& cli, session::RunOptions& o, std::optional<std::string>& refused) {
  for (const session::OptionRow& row : session::option_table()) {
    const std::string names =
        row.short_name != nullptr ? std::string(row.short_name) + "," + row.name : row.name;
    if (row.value == nullptr) {
      cli.add_flag_callback(names, [&o, &row] {
        o.*row.flag = true;
        if (row.ends_checks) {
          throw CLI::Success();
        }
      });
      continue;
    }
    cli.add_option(names,
                   [&o, &row, &refused](const CLI::results_t& given) {
                     if (!take_value(row, given.back(), o)) {
                       refused = wrong_value(row);
                       return false;
                     }
                     return true;
                   })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // Then the rules between options, each of whose options is there now.
  for (const session::OptionRow& row : session::option_table()) {
    CLI::Option* option = cli.get_option(row.name);
    for (const char* other : row.needs) {
      if (other != nullptr) {
        option->needs(other);
      }
    }
    if (row.excludes != nullptr) {
      option->excludes(row.excludes);
    }
  }
}

std::optional<std::string> unknown_option(const CLI::App& cli) {
  for (const std::string& arg : cli.remaining()) {
    if (arg != "--") {
      return "unknown option " + arg;
    }
  }
  return std::nullopt;
}

// The first rule of the table that the options given break, in the table's
// words (CLI11 found that one is broken).
std::optional<std::string> broken_rule(const CLI::App& cli) {
  for (const session::OptionRow& row : session::option_table()) {
    if (cli.count(row.name) == 0) {
      continue;
    }
    for (const char* other : row.needs) {
      if (other != nullptr && cli.count(other) == 0) {
        return row.needs_told;
      }
    }
    if (row.excludes != nullptr && cli.count(row.excludes) > 0) {
      return row.excludes_told;
    }
  }
  return std::nullopt;
}

// What CLI11 refused, in the program's words, first things first: a value
// missing at the end (found as the arguments are read), an unknown option, a
// wrong value (in the table's order), a rule between options.
std::string refusal(const CLI::App& cli, const CLI::ParseError& e,
                    const std::optional<std::string>& refused) {
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string what = e.what();
    for (const session::OptionRow& row : session::option_table()) {
      if (what.starts_with(std::string(row.name) + ":")) {
        return wrong_value(row);
      }
    }
  }
  if (auto unknown = unknown_option(cli)) {
    return *unknown;
  }
  if (refused) {
    return *refused;
  }
  return broken_rule(cli).value_or(e.what());
}

}  // namespace

const char* usage_text() {
  static const std::string text = make_usage_text();
  return text.c_str();
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  if (const auto bad = refused_equals(args)) {
    return wrong(*bad);
  }
  session::RunOptions o;
  std::optional<std::string> refused;
  CLI::App cli;
  cli.set_help_flag();  // --help is one of the rows, so that it comes after the values' checks
  add_rows(cli, o, refused);
  std::vector<std::string> files;
  cli.add_option("files", files);
  try {
    // CLI11 takes a vector of arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    cli.parse(reversed);
  } catch (const CLI::Success&) {  // --help or --version: nothing else is checked
    if (auto unknown = unknown_option(cli)) {
      return wrong(*unknown);
    }
    return {o, ""};
  } catch (const CLI::ParseError& e) {
    return wrong(refusal(cli, e, refused));
  }
  if (files.size() < 2) {
    return wrong("two file names are needed: the trial list and the result file");
  }
  o.trials = files[0];
  o.results = files[1];
  if (o.headless && o.keys.empty() && o.observer.empty()) {
    o.keys.assign(1, '-');  // standard input
  }
  return {o, ""};
}

}  // namespace rsvp::app
