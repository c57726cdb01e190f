// The detail of a run's ending as the session record keeps it: the message
// that ended the run as one line, without the program's "rsvp: ", its control
// characters and the spaces around it, its lines a space apart, and every
// other byte (UTF-8 text of a translated message among them) as it was.
#include "experiment/ending.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EndingDetail, AMessageBecomesOneLineOfDetail) {
  struct Case {
    const char* what;
    std::string message;
    std::string detail;
  };
  const Case cases[] = {
      {"the program's prefix and line end", "rsvp: cannot open trials.txt\n",
       "cannot open trials.txt"},
      {"a bell before the prefix", "\arsvp: the display was lost\r\n", "the display was lost"},
      {"spaces around", "  the window was closed  ", "the window was closed"},
      {"the prefix inside is kept", "read failed: rsvp: x", "read failed: rsvp: x"},
      {"UTF-8 kept byte for byte", "rsvp: soubor „zkušební.txt“ nelze otevřít",
       "soubor „zkušební.txt“ nelze otevřít"},
      {"two lines are two words", "rsvp: cannot open trials.txt\nno such file",
       "cannot open trials.txt no such file"},
      {"CR LF between lines, and a tab", "first line\r\nsecond\tline", "first line second line"},
      {"a line end after a space adds none", "ends here: \nnext", "ends here: next"},
      {"blank lines are one space", "a\n\n\nb", "a b"},
      {"DEL dropped like the other controls", "rsvp: bad\x7f key\x1b[0m", "bad key[0m"},
      {"the prefix after a leading line feed", "\nrsvp: the window was closed\n",
       "the window was closed"},
      {"nothing but the prefix", "rsvp: \n", ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rsvp::experiment::detail_of(c.message), c.detail);
  }
}

}  // namespace
