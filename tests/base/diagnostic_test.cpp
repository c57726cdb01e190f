// The one form of a line the program and its commands write for a person:
// "rsvp: WHAT" for the run, "rsvp COMMAND: WHAT" for a command, one line.
#include "base/diagnostic.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace rsvp::base {
namespace {

// What `write` puts on a stream.
std::string written(const std::function<void(std::FILE*)>& write) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* to = ::open_memstream(&bytes, &size);
  write(to);
  std::fclose(to);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

TEST(Diagnostic, NamesTheCommandBeforeWhatItSays) {
  struct Case {
    const char* command;
    const char* what;
    const char* line;
  } cases[] = {
      {"", "cannot read the trial list t.txt", "rsvp: cannot read the trial list t.txt"},
      {"serve", "cannot listen on :80: Permission denied",
       "rsvp serve: cannot listen on :80: Permission denied"},
      {"make-texts", "", "rsvp make-texts: "},
      {"report", "50% of 4: kept", "rsvp report: 50% of 4: kept"},  // "%" is text, not a format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(diagnostic(c.command, c.what), c.line);
    EXPECT_EQ(written([&](std::FILE* to) { say(to, c.command, c.what); }),
              std::string(c.line) + "\n");
  }
}

TEST(Diagnostic, SayfFormatsAsPrintfDoesOnOneLine) {
  const std::string long_what(5000, 'x');  // longer than any buffer a format might use
  struct Case {
    std::string line;
    std::function<void(std::FILE*)> write;
  } cases[] = {
      {"rsvp show: warning: the trial list t.txt has changed since the run: its sha256 is now ab\n",
       [](std::FILE* to) {
         sayf(to, "show",
              "warning: the trial list %s has changed since the run: its sha256 is now %s", "t.txt",
              "ab");
       }},
      {"rsvp serve: SIGTERM: 3 requests not yet whole after 10 s were closed\n",
       [](std::FILE* to) {
         sayf(to, "serve", "SIG%s: %d requests not yet whole after %lld s were closed", "TERM", 3,
              10LL);
       }},
      {"rsvp: \n", [](std::FILE* to) { sayf(to, "", "%s", ""); }},
      {"rsvp simulate: " + long_what + "\n",
       [&](std::FILE* to) { sayf(to, "simulate", "%s", long_what.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    EXPECT_EQ(written(c.write), c.line);
  }
}

}  // namespace
}  // namespace rsvp::base
