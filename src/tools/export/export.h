// rsvp export STUDY.toml -o DIR [--db URL]: each session a study collected
// online, written as a native run writes it (docs/serve.md).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::tools {

int export_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rsvp::tools
