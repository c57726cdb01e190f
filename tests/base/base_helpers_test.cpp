// The base's small helpers that every layer uses in place of its own copy:
// reading files by name, printable escapes in both hex cases, the one Fd, and
// the lexical absolute path of the session record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/escape.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/path_names.h"
#include "support/run_fixture.h"

namespace rsvp::base {
namespace {

using rsvp::testing::RunFixture;

// F_GETFD reads the descriptor's flags and changes nothing, so the probe can be repeated. It fails
// with EBADF once the number is closed, but would succeed again if another open had reused the
// number.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(ReadWhole, GivesEveryByteOrTheReasonItCannot) {
  RunFixture f;
  std::string bytes(10000, 'x');  // longer than one read
  // The NUL would cut the text short if it were handled as a C string, and 0xff equals EOF where a
  // char is signed and read without a cast.
  bytes[0] = '\0';
  bytes[5000] = '\n';
  bytes.back() = '\xff';
  f.write("big", bytes);
  f.write("empty", "");
  ::mkdir(f.path("dir").c_str(), 0700);
  struct Case {
    const char* name;
    std::optional<std::string> text;
    int error;
  };
  // An empty file gives an empty string with error 0, which must stay distinct from the nullopt of
  // a failure. The last row uses the regular file "big" as if it were a directory, hence ENOTDIR
  // rather than ENOENT.
  const Case cases[] = {
      {"big", bytes, 0},
      {"empty", "", 0},
      {"missing", std::nullopt, ENOENT},
      {"dir", std::nullopt, EISDIR},
      {"big/below", std::nullopt, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WholeFile got = read_whole(f.path(c.name));
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.error, c.error);
    if (c.error != 0) {
      EXPECT_EQ(got.reason(), std::strerror(c.error));
    }
  }
}

TEST(OpenForReading, RefusesADirectoryAndOpensAFileAtItsStart) {
  RunFixture f;
  f.write("list", "abc");
  ::mkdir(f.path("dir").c_str(), 0700);
  // On Linux a plain fopen of a directory for reading succeeds and the first read then fails, so
  // the helper has to find EISDIR at the open itself.
  const OpenedFile dir = open_for_reading(f.path("dir"));
  EXPECT_FALSE(dir.file);
  EXPECT_EQ(dir.error, EISDIR);
  EXPECT_EQ(dir.reason(), std::strerror(EISDIR));

  const OpenedFile list = open_for_reading(f.path("list"));
  ASSERT_TRUE(list.file);
  EXPECT_EQ(list.error, 0);
  EXPECT_EQ(std::fgetc(list.file.get()), 'a');
  EXPECT_EQ(std::fputc('z', list.file.get()), EOF);  // for reading only
}

TEST(Escape, EachByteAsItPrintsOrInTheCallersHexCase) {
  struct Case {
    char c;
    const char* lower;
    const char* upper;
  };
  // The space is escaped although it prints, which keeps it visible. '~' (0x7e) is the last byte
  // shown as itself and 0x7f is escaped again. The two cases differ only in the digits a to f, so
  // 0x20 reads the same in both.
  const Case cases[] = {
      {'K', "K", "K"},
      {'!', "!", "!"},
      {'~', "~", "~"},
      {' ', "\\x20", "\\x20"},
      {'\0', "\\x00", "\\x00"},
      {'\x1b', "\\x1b", "\\x1B"},
      {'\x7f', "\\x7f", "\\x7F"},
      {'\xab', "\\xab", "\\xAB"},
      {'\xff', "\\xff", "\\xFF"},
  };
  for (const Case& c : cases) {
    // The step through unsigned char makes the trace say 255 for '\xff', not -1 where char is
    // signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(printable(c.c, HexCase::lower), c.lower);
    EXPECT_EQ(printable(c.c, HexCase::upper), c.upper);
  }
  // The escape itself, also for a byte that prints (a trace escapes none of
  // those, the report's names only bytes that are not UTF-8).
  EXPECT_EQ(hex_escape('K', HexCase::lower), "\\x4b");
  EXPECT_EQ(hex_escape(0xC3, HexCase::upper), "\\xC3");
}

TEST(Fd, ClosesWhatItOwnsOnceAndNothingItHandedOn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    Fd read_end(ends[0]);
    Fd moved(std::move(read_end));
    EXPECT_FALSE(read_end);
    EXPECT_EQ(moved.get(), ends[0]);
    Fd assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved);
    // Two moves have passed the descriptor on by now. It is still open, so neither emptied Fd
    // closed it.
    EXPECT_TRUE(is_open(ends[0]));
  }
  // Of the three Fds that went out of scope just now, only the last one assigned still owned the
  // descriptor.
  EXPECT_FALSE(is_open(ends[0]));

  {
    Fd write_end(ends[1]);
    // release() gives the number back and leaves the Fd empty, so its destructor closes nothing
    // and the test must close this end itself.
    EXPECT_EQ(write_end.release(), ends[1]);
    EXPECT_FALSE(write_end);
  }
  EXPECT_TRUE(is_open(ends[1]));
  ::close(ends[1]);
}

TEST(LexicalAbsolute, NormalFormAgainstTheWorkingDirectoryFollowingNoLink) {
  RunFixture f;
  ::mkdir(f.path("real").c_str(), 0700);
  std::filesystem::create_directory_symlink(f.path("real"), f.path("link"));
  const std::string here = std::filesystem::current_path().string();
  // None of these names has to exist: "." drops out and "b/.." cancels, which leaves a/c below the
  // working directory.
  EXPECT_EQ(lexical_absolute("a/./b/../c"), here + "/a/c");
  // Resolving the link would give a path through "real"; the name must stay as it was written.
  EXPECT_EQ(lexical_absolute(f.path("link") + "/x"), f.path("link") + "/x");
  EXPECT_EQ(lexical_absolute(f.path("link") + "/../link/./x"), f.path("link") + "/x");
  EXPECT_EQ(lexical_absolute("/"), "/");
}

}  // namespace
}  // namespace rsvp::base
