#include "pc/png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace rsvp::pc {

namespace {

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// Appends one chunk: length, type, data, CRC of type and data.
void chunk(std::vector<unsigned char>& out, const char (&type)[5],
           const std::vector<unsigned char>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put32(out, static_cast<std::uint32_t>(crc));
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot write the PNG file " + path + ": " + why);
}

// The PNG file of `frame`; empty when it cannot be compressed.
std::vector<unsigned char> png_bytes(const Frame& frame) {
  const auto& palette = vga_palette();

  // Each row: filter type 0 (none), then 3 bytes per pixel.
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(screen_height) * (1 + 3 * screen_width));
  for (int y = 0; y < screen_height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < screen_width; ++x) {
      const Rgb& rgb = palette[frame.at(x, y) & 0x0F];
      raw.push_back(rgb.r);
      raw.push_back(rgb.g);
      raw.push_back(rgb.b);
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<unsigned char> header;
  put32(header, screen_width);
  put32(header, screen_height);
  header.push_back(8);  // bit depth
  header.push_back(2);  // colour type: RGB
  header.push_back(0);  // compression: deflate
  header.push_back(0);  // filter method
  header.push_back(0);  // no interlace

  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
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
