#include "tools/command.h"

namespace rsvp::tools {

std::optional<int> parse_command(CLI::App& app, const std::vector<std::string>& args,
                                 std::FILE* out, std::FILE* err) {
  // CLI11 takes a vector of arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(err, "%s: %s\n%s", app.get_name().c_str(), e.what(), app.help().c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace rsvp::tools
