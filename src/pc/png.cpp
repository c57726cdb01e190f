#include "pc/png.h"

#include <png.h>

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

}  // namespace

bool write_png(std::FILE* file, const Frame& frame) {
  const std::vector<unsigned char> png = png_bytes(frame);
  if (png.empty()) {
    errno = ENOMEM;
    return false;
  }
  return std::fwrite(png.data(), 1, png.size(), file) == png.size() && std::fflush(file) == 0;
}

void write_png(const std::string& path, const Frame& frame) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    fail(path, std::strerror(errno));
  }
  const bool written = write_png(file, frame);
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    fail(path, std::strerror(written ? errno : error));
  }
}

}  // namespace rsvp::pc
