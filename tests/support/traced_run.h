// A program run under strace, for the tests that read the system calls by
// which it writes its files (each sync before its close or its rename).
#pragma once

#include <string>
#include <vector>

namespace rsvp::testing {

// strace's path, found on PATH (or /usr/bin and /bin); empty where it is not
// installed.
std::string strace_program();

// Runs `command` (the program's path, then its arguments) and its children
// under strace, which writes the calls `calls` ("fsync,rename", ...) with each
// descriptor's path to `log`; the program's output goes to the files `out`
// and `err`. The exit status (128 + the signal for a killed program), 126
// where the output files could not be opened, 127 where strace could not be
// run, -1 where it could not be started or waited for. Sanitizer builds
// run without LeakSanitizer, which cannot work under a tracer.
int run_traced(const std::string& calls, const std::string& log,
               const std::vector<std::string>& command, const std::string& out = "/dev/null",
               const std::string& err = "/dev/null");

}  // namespace rsvp::testing
