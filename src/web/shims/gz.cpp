// The gz reading calls of include/zlib.h.
#include <emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

struct gzFile_s {
  std::vector<unsigned char> data;
  std::size_t at = 0;
};

// The size of `size` bytes of gzip data at `data` once inflated, -1 when they
// cannot be; rsvp_gunzip_take then copies them to `out`.
EM_JS(int, rsvp_gunzip, (const unsigned char* data, int size), {
  try {
    const zlib = require('zlib');
    Module.rsvpInflated = zlib.gunzipSync(HEAPU8.slice(data, data + size));
    return Module.rsvpInflated.length;
  } catch (e) {
    return -1;
  }
});

EM_JS(void, rsvp_gunzip_take, (unsigned char* out), {
  HEAPU8.set(Module.rsvpInflated, out);
  Module.rsvpInflated = null;
});

namespace {

bool read_whole(const char* path, std::vector<unsigned char>& data) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  unsigned char buffer[16384];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    data.insert(data.end(), buffer, buffer + n);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace

gzFile gzopen(const char* path, const char* mode) {
  if (std::strchr(mode, 'r') == nullptr) {
    return nullptr;
  }
  auto* file = new (std::nothrow) gzFile_s;
  if (file == nullptr || !read_whole(path, file->data)) {
    delete file;
    return nullptr;
  }
  if (file->data.size() >= 2 && file->data[0] == 0x1f && file->data[1] == 0x8b) {
    const int size = rsvp_gunzip(file->data.data(), static_cast<int>(file->data.size()));
    if (size < 0) {
      delete file;
      return nullptr;
    }
    file->data.assign(static_cast<std::size_t>(size), 0);
    rsvp_gunzip_take(file->data.data());
  }
  return file;
}

int gzread(gzFile file, void* buffer, unsigned size) {
  const std::size_t n = std::min<std::size_t>(size, file->data.size() - file->at);
  std::memcpy(buffer, file->data.data() + file->at, n);
  file->at += n;
  return static_cast<int>(n);
}

int gzclose(gzFile file) {
  delete file;
  return 0;
}
