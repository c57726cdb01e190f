#include "base/path_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace rsvp::base {

std::string trimmed(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

std::string parent_of(const std::string& path) {
  const std::string p = trimmed(path);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::string p = trimmed(path);
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::optional<std::string> real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) {
    return std::nullopt;
  }
  std::string out = r;
  std::free(r);
  return out;
}

std::string end_of_links(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      break;
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
      break;
    }
    std::string to(buf, static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : parent_of(path) + "/" + to;
  }
  return path;
}

std::optional<std::string> lexical_absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    return std::nullopt;
  }
  return absolute.lexically_normal().string();
}

std::string absolute_of(const std::string& path) {
  if (auto r = real_path(path)) {
    return *r;
  }
  if (auto dir = real_path(parent_of(path))) {
    return (*dir == "/" ? "" : *dir) + "/" + base_of(path);
  }
  return lexical_absolute(path).value_or("");
}

std::string where_links_end(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return path;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return real_path(path).value_or(path);
  }
  return end_of_links(path);
}

std::string temporary_name_for(const std::string& path) {
  return parent_of(path) + "/." + base_of(path) + ".XXXXXX";
}

}  // namespace rsvp::base
