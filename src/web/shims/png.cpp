// The writing side of include/png.h: signature, IHDR, one IDAT of stored
// deflate blocks (zlib header, blocks of at most 65535 bytes, Adler-32), IEND,
// each chunk with its CRC-32. tests/web/node_headless_test.sh compares the
// snapshots a run under Node writes with the native program's, pixel by pixel.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

struct png_info {
  png_uint_32 width = 0, height = 0;
  png_bytepp rows = nullptr;
};

struct png_struct {
  std::jmp_buf jump;
  png_voidp io = nullptr;
  png_rw_ptr write = nullptr;
};

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(v >> shift));
  }
}

void chunk(png_structp png, const char* type, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + 4, out.size() - 4));
  png->write(png, out.data(), out.size());
}

// The zlib stream of `raw` in stored blocks.
Bytes stored_zlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    out.push_back(at + n == raw.size() ? 1 : 0);
    out.push_back(static_cast<unsigned char>(n));
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.push_back(static_cast<unsigned char>(~n));
    out.push_back(static_cast<unsigned char>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  put32(out, (b << 16) | a);
  return out;
}

}  // namespace

png_structp png_create_write_struct(png_const_charp, png_voidp, void*, void*) {
  return new (std::nothrow) png_struct{};
}

png_infop png_create_info_struct(png_structp) {
  return new (std::nothrow) png_info{};
}

void png_destroy_write_struct(png_structp* png, png_infop* info) {
  if (info != nullptr) {
    delete *info;
    *info = nullptr;
  }
  if (png != nullptr) {
    delete *png;
    *png = nullptr;
  }
}

std::jmp_buf& png_jmpbuf_of(png_structp png) {
  return png->jump;
}

void png_set_write_fn(png_structp png, png_voidp io, png_rw_ptr write, png_flush_ptr) {
  png->io = io;
  png->write = write;
}

png_voidp png_get_io_ptr(png_structp png) {
  return png->io;
}

void png_error(png_structp png, png_const_charp) {
  std::longjmp(png->jump, 1);
}

void png_set_IHDR(png_structp, png_infop info, png_uint_32 width, png_uint_32 height, int, int, int,
                  int, int) {
  info->width = width;
  info->height = height;
}

void png_set_filter(png_structp, int, int) {}

void png_set_compression_level(png_structp, int) {}

void png_set_rows(png_structp, png_infop info, png_bytepp rows) {
  info->rows = rows;
}

void png_write_png(png_structp png, png_infop info, int, png_voidp) {
  static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png->write(png, const_cast<unsigned char*>(signature), sizeof signature);
  Bytes header;
  put32(header, info->width);
  put32(header, info->height);
  header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
  chunk(png, "IHDR", header);
  Bytes raw;
  raw.reserve((std::size_t{info->width} * 3 + 1) * info->height);
  for (png_uint_32 y = 0; y < info->height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), info->rows[y], info->rows[y] + std::size_t{info->width} * 3);
  }
  chunk(png, "IDAT", stored_zlib(raw));
  chunk(png, "IEND", {});
}
