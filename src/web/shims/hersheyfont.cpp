// The web build's loader of Hershey .jhf fonts, behind Debian's
// <hersheyfont.h>: libhersheyfont has no WebAssembly build, so its three
// calls are here, giving the same glyphs (tests/web/node_headless_test.sh
// compares every screen of a run, its texts and letters drawn with them, with
// the native program's). A .jhf line is a glyph: its
// number (5 columns), its vertex count (3 columns, the extents pair counted),
// the left and right extents, then coordinate pairs, " R" lifting the pen.
// Characters are 'R'-based: x from the left extent, y up from the baseline.
// Line i is ASCII 32 + i.
// The header has no C++ linkage block of its own.
extern "C" {
#include <hersheyfont.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pair = std::pair<int, int>;

hershey_path* new_path(const std::vector<Pair>& verts) {
  const std::size_t size = sizeof(hershey_path) + verts.size() * sizeof(hershey_vertex);
  auto* path = static_cast<hershey_path*>(std::calloc(1, size));
  if (path == nullptr) {
    return nullptr;
  }
  path->nverts = static_cast<unsigned short>(verts.size());
  for (std::size_t i = 0; i < verts.size(); ++i) {
    path->verts[i].x = static_cast<short>(verts[i].first);
    path->verts[i].y = static_cast<short>(verts[i].second);
  }
  return path;
}

void free_paths(hershey_glyph& glyph) {
  for (hershey_path* p = glyph.paths; p != nullptr;) {
    hershey_path* next = p->next;
    std::free(p);
    p = next;
  }
  glyph.paths = nullptr;
}

// Fills `glyph` from the pairs after its extents; false when out of memory.
bool add_paths(hershey_glyph& glyph, const std::string& pairs, int left) {
  hershey_path** tail = &glyph.paths;
  std::vector<Pair> verts;
  auto close = [&] {
    if (verts.empty()) {
      return true;
    }
    hershey_path* path = new_path(verts);
    if (path == nullptr) {
      return false;
    }
    *tail = path;
    tail = &path->next;
    ++glyph.npaths;
    verts.clear();
    return true;
  };
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == ' ' && pairs[i + 1] == 'R') {
      if (!close()) {
        return false;
      }
      continue;
    }
    verts.emplace_back(pairs[i] - left, 'R' + 9 - pairs[i + 1]);
  }
  return close();
}

// Reads one glyph record, which may continue over further lines; false at
// the end of the file or on a malformed record.
bool read_record(std::FILE* file, unsigned& number, std::string& pairs) {
  char head[9] = {};
  if (std::fgets(head, sizeof head, file) == nullptr || std::strlen(head) < 8) {
    return false;
  }
  number = static_cast<unsigned>(std::atoi(std::string(head, 5).c_str()));
  const int count = std::atoi(head + 5);
  pairs.clear();
  while (static_cast<int>(pairs.size()) < 2 * count) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      return false;
    }
    if (c != '\n' && c != '\r') {
      pairs.push_back(static_cast<char>(c));
    }
  }
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
  return true;
}

}  // namespace

extern "C" {

hershey_font* hershey_jhf_font_load(const char* jhffile) {
  std::FILE* file = std::fopen(jhffile, "r");
  if (file == nullptr) {
    return nullptr;
  }
  auto* font = static_cast<hershey_font*>(std::calloc(1, sizeof(hershey_font)));
  unsigned number = 0;
  std::string pairs;
  for (int c = 32; font != nullptr && c < 256 && read_record(file, number, pairs); ++c) {
    hershey_glyph& glyph = font->glyphs[c];
    glyph.glyphnum = number;
    glyph.width = static_cast<unsigned short>(pairs[1] - pairs[0]);
    if (!add_paths(glyph, pairs.substr(2), pairs[0])) {
      hershey_font_free(font);
      font = nullptr;
    }
  }
  std::fclose(file);
  return font;
}

hershey_font* hershey_font_load(const char* fontname) {
  const std::string path = std::string("/usr/share/hershey-fonts/") + fontname + ".jhf";
  return hershey_jhf_font_load(path.c_str());
}

hershey_glyph* hershey_font_glyph(hershey_font* hf, unsigned char c) {
  return &hf->glyphs[c];
}

void hershey_font_free(hershey_font* hf) {
  if (hf == nullptr) {
    return;
  }
  for (hershey_glyph& glyph : hf->glyphs) {
    free_paths(glyph);
  }
  std::free(hf);
}

}  // extern "C"
