#include "support/tree_state.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/text.h"

namespace rsvp::testing {

TreeState tree_state(const std::string& dir) {
  namespace fs = std::filesystem;
  TreeState out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const std::string contents = e.is_symlink()        ? "link " + fs::read_symlink(e).string()
                                 : e.is_regular_file() ? read_file(e.path())
                                                       : "other";
    out[fs::relative(e.path(), dir).string()] = {st.st_ino, contents};
  }
  return out;
}

}  // namespace rsvp::testing
