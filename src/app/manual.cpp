#include "app/manual.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "app/command_line.h"
#include "app/commands.h"
#include "tools/command.h"

namespace rsvp::app {

const PageText& page_text(std::string_view command) {
  static const PageText pages[] = {
      {"",
       "A run shows the protocol's screens: the instructions, two practice blocks and four main "
       "blocks of letter streams (a fixation cross, then seven letters one at a time, green "
       "distractors and red targets), and after each stream reads the letters the participant "
       "types. Two staircases adapt the letter duration. It runs in an SDL2 window (real-time "
       "priority and locked memory by default), or with --headless on a virtual clock with keys "
       "from a script or a simulated participant.",
       "RESULTS, the result file: one line per trial, written as each trial ends. "
       "RESULTS.session.json, the session record (the program, the machine, the list's digest, "
       "the staircases, how the run ended), unless --no-session-record, written to a temporary "
       "file beside it and renamed into place each time it changes. With --timing-log, --trace "
       "or --snapshots, those files too. An earlier file of a name the run writes is kept as "
       "NAME.bak first.",
       "0 after a complete run; 1 after a failure, or a run ended early (an experimenter's key, "
       "the window closed, SIGTERM, SIGINT or SIGHUP);",
       "At a response, @ (at any point of it) or 0 typed as both the first and the second key "
       "ends the run at once with status 1. Every finished trial's line is in the result file; "
       "standard error gets one line naming the key, the block (1 to 6) and the trial, e.g. "
       "\"rsvp: the run was ended by the experimenter's key \"@\" in block 1, trial 5 of 14\". "
       "The screen shows nothing, as in the protocol."},
      {"check",
       "It reads the list as a run reads it, collects every problem a run would meet (and "
       "warnings of what the run reads differently from what was likely meant), and prints each "
       "as FILE:LINE: error|warning: message, a summary line and a table of the blocks; --json "
       "gives all of it as JSON. With --texts FILE it checks a texts file as a run shows it. "
       "Given a study file (a name ending in .toml) it checks it as rsvp serve does at start: "
       "the study file, its trial lists or design, its texts files and its [server] web folder, "
       "every problem at once, one line each, without touching the database.",
       "None: it writes to standard output only.",
       "0 without errors; 1 with errors (with --strict, also with warnings); 2 also when the list, "
       "the texts file or the study file cannot be read;"},
      {"make-list",
       "The list's trials are drawn from the design (the trials of each code per block; the "
       "built-in one without --design) with the seed, so the same seed and design give the same "
       "list; with --answers, a key script that answers a headless run of it correctly.",
       "The list (-o FILE, or standard output) and the --answers key script, each synced before "
       "it is closed; an earlier file of that name is kept as NAME.bak first.",
       "0 after writing the list; 1 when the design cannot be used or a file cannot be written;"},
      {"make-texts",
       "The file holds one key for each text the participant reads, on the text screens and the "
       "graphics screens, with the protocol's own words as its value and, in a comment above "
       "it, the screen, the place, the longest line that fits and the key that ends it: a "
       "starting point for a translation, which rsvp check --texts checks and --texts runs.",
       "The texts file (-o FILE, or standard output), synced before it is closed; an earlier file "
       "of that name is kept as NAME.bak first.",
       "0 after writing the file; 1 when it cannot be written;"},
      {"simulate",
       "Each session runs the whole protocol on the virtual clock with the simulated "
       "participant (threshold, slope, guess, lapse and repetition of its psychometric "
       "function), its own time of day and seed derived from the batch's seed; sessions run on "
       "--jobs threads, and --shard runs one part of the batch, e.g. one task of a cluster job.",
       "The CSV of one row per session (-o, or standard output) and, with --results DIR, each "
       "session's result file DIR/session-NNNNNN.txt; a summary line on standard error.",
       "0 when every session ran to its end and completed; 1 otherwise;"},
      {"report",
       "Every trial, block and session of the result files goes into tidy tables; the "
       "staircases' thresholds are fitted with a psychometric function; the figures and a PDF "
       "summarise them; with --bids, the sessions as a BIDS behavioural dataset. A file that is "
       "not a sound result file is named with its line and left out.",
       "In DIR: trials.csv, blocks.csv, sessions.csv, fits.csv, group.csv, the figures in "
       "figures/, "
       "report.pdf, and with --bids the dataset in bids/. The folder is made whole in a "
       "temporary folder beside it and renamed into place.",
       "0 when every file was used; 1 when one was left out, none could be used, or an output "
       "failed;"},
      {"show",
       "The summary says when and where the run was, the trial list and its digest, how the run "
       "ended, the staircases after each block and the timing's verdict, and warns when the "
       "list at its recorded path no longer has the recorded digest.",
       "None: it writes to standard output only.",
       "0 after the summary (even with a warning); 1 when the record cannot be read;"},
      {"serve",
       "It serves the browser edition (the study's [server] web, --web, or the installed one in "
       "/usr/share/rsvp/web) and the collection API to participants who open the study's link "
       "(?study=TOKEN&code=CODE); each session's lines and record are stored in the database as "
       "they arrive. The study file names the study and its token, the trial lists (or a "
       "make-list design), the participant codes and sessions allowed, the page's texts and the "
       "rate limits; it is checked whole at start, each list as rsvp check --strict checks it, "
       "and nothing is served while any problem remains. At the first start the admin token is "
       "made and printed once; only its hash is kept. The experimenter's status page, "
       "/admin/status, asks for it. SIGTERM, SIGINT or SIGHUP stop the server once the "
       "requests in flight are answered.",
       "The database, STUDY.sqlite3 (or --db), and the admin token's hash, STUDY.toml.admin "
       "(mode 0600), beside the study file or in --state DIR; never under /usr: copy the "
       "installed example (/usr/share/doc/rsvp/examples) to a folder of your own.",
       "0 when stopped by a signal; 1 when the study file, its lists, the page's folder, the "
       "database, the admin file or the address cannot be used, or the server stopped "
       "unexpectedly;"},
      {"export",
       "Each session the study collected is written as a native run writes it: its result file "
       "and its session record, with export.csv listing the sessions (participant, list, state "
       "and lines).",
       "In the folder -o DIR: session-NNNN.txt, session-NNNN.txt.session.json and export.csv; "
       "the folder is made whole in a temporary folder beside it and renamed into place.",
       "0 after writing the folder; 1 when the study or the database cannot be read, nothing "
       "was collected, or an output fails;"},
  };
  for (const PageText& page : pages) {
    if (command == page.command) {
      return page;
    }
  }
  throw std::logic_error("no manual text for the command " + std::string(command));
}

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
  for (const session::OptionRow& row : session::option_table()) {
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

// A value's name without what CLI11 adds after a colon ("N:INT in [1 - 9]" is
// N); a name that holds a colon itself (ADDR:PORT) is kept whole.
std::string value_name(const std::string& type) {
  const std::size_t colon = type.find(':');
  if (colon == std::string::npos) {
    return type;
  }
  for (std::size_t i = colon + 1; i < type.size(); ++i) {
    if (type[i] < 'A' || type[i] > 'Z') {
      return type.substr(0, colon);
    }
  }
  return type;
}

OptionText option_text(const CLI::Option& option) {
  OptionText o;
  o.value = option.get_expected_max() == 0 ? "" : value_name(option.get_type_name());
  o.help = option.get_description();
  if (!option.get_default_str().empty()) {
    o.help += " (default: " + option.get_default_str() + ")";
  }
  if (option.get_required() && !option.get_positional()) {
    o.help += " (required)";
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
  text += synopsis(c) + ".SH DESCRIPTION\n" + roff(c.description) + "\n.PP\n" +
          roff(page_text(c.name).what) + "\n";
  if (!c.operands.empty()) {
    text += entries("ARGUMENTS", c.operands);
  }
  text += entries("OPTIONS", c.options);
  if (c.name.empty()) {
    text += commands_section();
  }
  const PageText& more = page_text(c.name);
  if (more.experimenter_keys != nullptr) {
    text += ".SH THE EXPERIMENTER'S KEYS\n" + roff(more.experimenter_keys) + "\n";
  }
  text += ".SH FILES\n" + roff(more.files) + "\n.SH EXIT STATUS\n" + roff(more.exit_status) +
          " 2 for a wrong command line (the usage is printed and nothing is touched).\n";
  return text + see_also(c, all);
}

}  // namespace rsvp::app
