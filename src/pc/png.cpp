#include "pc/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace rsvp::pc {

namespace {

// libpng's output: appended to the vector its I/O pointer names.
void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) {
    png_error(png, "out of memory");
  }
}

void no_flush(png_structp) {}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot write the PNG file " + path + ": " + why);
}

// The PNG file of `frame`, encoded by libpng into `out`; false when libpng
// fails. Rows unfiltered and the fastest compression: a snapshot is taken
// while a key is awaited, and its size does not matter.
bool encode_png(const Frame& frame, std::vector<unsigned char>& out) {
  const auto& palette = vga_palette();
  std::vector<png_byte> pixels(static_cast<std::size_t>(screen_width) * screen_height * 3);
  std::vector<png_bytep> rows(screen_height);
  for (int y = 0; y < screen_height; ++y) {
    rows[y] = &pixels[static_cast<std::size_t>(y) * screen_width * 3];
    for (int x = 0; x < screen_width; ++x) {
      const Rgb& rgb = palette[frame.at(x, y) & 0x0F];
      rows[y][3 * x] = rgb.r;
      rows[y][3 * x + 1] = rgb.g;
      rows[y][3 * x + 2] = rgb.b;
    }
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The PNG file of `frame`; empty when it cannot be encoded.
std::vector<unsigned char> png_bytes(const Frame& frame) {
  std::vector<unsigned char> out;
  if (!encode_png(frame, out)) {
    out.clear();
  }
  return out;
}

// Writes all of `png` to `fd` and syncs it; 0 or the errno of the failure.
int write_synced(int fd, const std::vector<unsigned char>& png) {
  std::size_t done = 0;
  while (done < png.size()) {
    const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0 ? ENOSPC : errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Gives the whole temporary file `temp` its name; `linked` when it is now
// also under `name` (a file system without RENAME_NOREPLACE).
int name_it(int dir_fd, const std::string& temp, const std::string& name, bool replace,
            bool& linked) {
  if (replace) {
    return ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) == 0 ? 0 : errno;
  }
  if (::renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) {
    return errno;
  }
  linked = ::linkat(dir_fd, temp.c_str(), dir_fd, name.c_str(), 0) == 0;
  return linked ? 0 : errno;
}

}  // namespace

int write_png_file(int dir_fd, const std::string& name, const Frame& frame, bool replace) {
  const std::vector<unsigned char> png = png_bytes(frame);
  if (png.empty()) {
    return ENOMEM;
  }
  // Hidden, and unique to this process: never a snapshot's name, never another run's.
  const std::string temp = "." + name + "." + std::to_string(::getpid()) + ".tmp";
  const int fd =
      ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    return errno;
  }
  int error = write_synced(fd, png);
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  bool linked = false;
  if (error == 0) {
    error = name_it(dir_fd, temp, name, replace, linked);
  }
  if (error != 0 || linked) {
    ::unlinkat(dir_fd, temp.c_str(), 0);  // a torn file, or the other name of a whole one
  }
  if (error == 0) {
    ::fsync(dir_fd);  // the new name on the disk too
  }
  return error;
}

void write_png(const std::string& path, const Frame& frame) {
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    fail(path, std::strerror(errno));
  }
  const int error = write_png_file(dir_fd, name, frame, true);
  ::close(dir_fd);
  if (error != 0) {
    fail(path, std::strerror(error));
  }
}

}  // namespace rsvp::pc
