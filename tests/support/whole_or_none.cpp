#include "support/whole_or_none.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fault_process.h"

namespace rsvp::testing {

void expect_written_whole_or_not_at_all(RunFixture& f, const std::string& name,
                                        const std::string& cannot,
                                        const std::function<ToolRun(const std::string&)>& write) {
  const std::string earlier = f.read(name);
  ASSERT_EQ(::symlink(f.full_device().c_str(), f.path("full").c_str()), 0);
  const ToolRun full = write(f.path("full"));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, cannot + f.path("full") + ": No space left on device\n");

  const ToolRun cut = [&] {
    const FileSizeLimit small(1000);
    return write(f.path(name));
  }();
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(
      cut.err.find(cannot + f.path(name) + ": File too large (the part written was removed)\n"),
      std::string::npos)
      << cut.err;
  EXPECT_FALSE(f.exists(name));
  EXPECT_EQ(f.read(name + ".bak"), earlier);
}

}  // namespace rsvp::testing
