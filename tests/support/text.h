// Text helpers the tests share: whole files and streams, lines, repeats.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::testing {

// The lines of `text` without their "\n"; a last line without one counts too.
std::vector<std::string> split_lines(const std::string& text);

// The comma-separated fields of one CSV line without quoting (a timing log's
// row); an empty last field counts too.
std::vector<std::string> csv_fields(const std::string& line);

// Everything written to `f` so far (flushed, then read from its start).
std::string read_stream(std::FILE* f);
// The whole file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// `s` `n` times over.
std::string repeat(const std::string& s, int n);

// The exit status in a wait status: the process's own, or 128 + the signal
// that ended it, as a shell reports it.
int exit_status_of(int wait_status);

}  // namespace rsvp::testing
