#include "app/manual.h"

#include <cstdio>
#include <string_view>

#include "app/command_line.h"
#include "app/commands.h"
#include "tools/command.h"

namespace rsvp::app {

namespace {

// What a value named `value` of the option `name` is.
ValueKind kind_of(std::string_view name, std::string_view value, bool operand) {
  if (name == "--observer") {
    return ValueKind::observer_spec;
  }
  if (value.find("FILE") != std::string_view::npos || value.find('.') != std::string_view::npos) {
    return ValueKind::file;
  }
  if (value.find("DIR") != std::string_view::npos) {
    return ValueKind::directory;
  }
  if (operand) {
    return ValueKind::file;  // an operand names a file unless it says otherwise
  }
  return value.empty() ? ValueKind::none : ValueKind::other;
}

CommandText describe_run() {
  CommandText run;
  for (const Command& c : commands()) {
    if (std::string_view(c.name) == "run") {
      run.summary = c.summary;
    }
  }
  run.description =
      "Runs the letter-perception experiment under rapid serial visual presentation on the "
      "trial list TRIALS, writing one line per trial to the result file RESULTS.";
  for (const OptionRow& row : option_table()) {
    OptionText o;
    if (row.short_name != nullptr) {
      o.names.emplace_back(row.short_name);
    }
    o.names.emplace_back(row.name);
    o.value = row.value != nullptr ? row.value : "";
    o.help = row.help;
    o.kind = kind_of(row.name, o.value, false);
    for (const char* choice : row.choices) {
      if (choice != nullptr) {
        o.choices.emplace_back(choice);
        o.kind = ValueKind::choice;
      }
    }
    run.options.push_back(o);
  }
  run.options.push_back({{"--"}, "", "end of the options", ValueKind::none, {}});
  run.operands = {{{"TRIALS"}, "", "the trial list", ValueKind::file, {}},
                  {{"RESULTS"}, "", "the result file", ValueKind::file, {}}};
  return run;
}

OptionText option_text(const CLI::Option& option) {
  OptionText o;
  const std::string type = option.get_type_name();
  o.value = option.get_expected_max() == 0 ? "" : type.substr(0, type.find(':'));
  o.help = option.get_description();
  if (!option.get_default_str().empty()) {
    o.help += " (default: " + option.get_default_str() + ")";
  }
  if (option.get_positional()) {
    o.names = {option.get_name()};
    o.kind = kind_of("", o.value, true);
    return o;
  }
  for (const std::string& s : option.get_snames()) {
    o.names.push_back("-" + s);
  }
  for (const std::string& l : option.get_lnames()) {
    o.names.push_back("--" + l);
  }
  o.kind = kind_of(o.names.back(), o.value, false);
  return o;
}

CommandText describe_tool(const Command& command) {
  CommandText text;
  text.name = command.name;
  text.summary = command.summary;
  tools::DescribeCommands describe([&text](const CLI::App& app) {
    text.description = app.get_description();
    for (const CLI::Option* option : app.get_options()) {
      (option->get_positional() ? text.operands : text.options).push_back(option_text(*option));
    }
  });
  std::FILE* null = std::fopen("/dev/null", "w");
  command.main({}, null, null);
  std::fclose(null);
  return text;
}

// Text for roff: backslashes escaped, minus signs as \-, a line that would
// begin a request protected.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

// A command's summary without the pointer to its --help: "check a trial list".
std::string without_pointer(std::string_view summary) {
  const std::size_t open = summary.find(" (rsvp ");
  return std::string(summary.substr(0, open));
}

std::string joined_names(const OptionText& o) {
  std::string text;
  for (const std::string& name : o.names) {
    text += (text.empty() ? "" : ", ") + ("\\fB" + roff(name) + "\\fR");
  }
  return o.value.empty() ? text : text + " \\fI" + roff(o.value) + "\\fR";
}

std::string synopsis(const CommandText& c) {
  std::string text = ".SH SYNOPSIS\n.B rsvp\n";
  if (!c.name.empty()) {
    text += ".B " + roff(c.name) + "\n";
  }
  text += "[\\fIoptions\\fR]";
  for (const OptionText& operand : c.operands) {
    text += " \\fI" + roff(operand.names.front()) + "\\fR";
  }
  text += c.name.empty() ? "\n.br\n.B rsvp\n\\fICOMMAND\\fR [\\fIargs\\fR...]\n" : "\n";
  return text;
}

std::string entries(const char* heading, const std::vector<OptionText>& items) {
  std::string text = std::string(".SH ") + heading + "\n";
  for (const OptionText& o : items) {
    text += ".TP\n" + joined_names(o) + "\n" + roff(o.help) + "\n";
  }
  return text;
}

std::string commands_section() {
  std::string text = ".SH COMMANDS\n";
  for (const Command& c : commands()) {
    text += ".TP\n\\fB" + roff(c.name) + "\\fR\n" + roff(c.summary) + "\n";
  }
  return text;
}

std::string see_also(const CommandText& c, const std::vector<CommandText>& all) {
  std::string text = ".SH SEE ALSO\n";
  std::string pages;
  for (const CommandText& other : all) {
    if (other.page() != c.page()) {
      pages += (pages.empty() ? "" : ",\n") + ("\\fB" + roff(other.page()) + "\\fR(1)");
    }
  }
  return text + pages +
         "\n.PP\nThe manual by audience, the file formats and the examples are in "
         "/usr/share/doc/rsvp/.\n";
}

}  // namespace

std::vector<CommandText> describe_commands() {
  std::vector<CommandText> all{describe_run()};
  for (const Command& c : commands()) {
    if (std::string_view(c.name) != "run") {  // the run itself is rsvp(1)
      all.push_back(describe_tool(c));
    }
  }
  return all;
}

std::string manual_page(const CommandText& c, const std::vector<CommandText>& all,
                        std::string_view version) {
  std::string upper;
  for (const char ch : c.page()) {
    upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  std::string text = ".TH " + roff(upper) + " 1 \"\" \"rsvp " + roff(version) +
                     "\" \"User Commands\"\n.SH NAME\n" + roff(c.page()) + " \\- " +
                     roff(c.name.empty() ? "rapid serial visual presentation of letter streams"
                                         : without_pointer(c.summary)) +
                     "\n";
  text += synopsis(c) + ".SH DESCRIPTION\n" + roff(c.description) + "\n";
  if (!c.operands.empty()) {
    text += entries("ARGUMENTS", c.operands);
  }
  text += entries("OPTIONS", c.options);
  if (c.name.empty()) {
    text += commands_section();
  }
  text +=
      ".SH EXIT STATUS\n0 on success, 1 after a failure or an aborted run, 2 for a wrong command "
      "line (the usage is printed and nothing is touched).\n";
  return text + see_also(c, all);
}

}  // namespace rsvp::app
