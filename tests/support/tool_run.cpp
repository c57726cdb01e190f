#include "support/tool_run.h"

#include "support/text.h"

namespace rsvp::testing {

ToolRun run_tool(ToolMain main, const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = main(args, out, err);
  ToolRun r{status, read_stream(out), read_stream(err)};
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace rsvp::testing
