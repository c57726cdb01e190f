/*
 * Loads an 8 x 16 PSF console font and rearranges its glyphs by PC character code. TextFont::load
 * unpacks the file into memory, picks a parser by the magic bytes at its start, and gets back a
 * Psf that holds offsets into that buffer, not bitmaps. It then finds the glyph of each code from
 * 1 to 255, through cp437 and the font's Unicode table if it has one, and copies its rows. A file
 * that cannot be opened or parsed ends in a std::runtime_error naming the path; a missing
 * character does not.
 */
#include "display/text_font.h"

#include <zlib.h>

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace rsvp::display {

namespace {

// Code page 437: the Unicode code point of every PC character code. 0x01..0x1F
// and 0x7F are the PC's graphic symbols; code 0 has no glyph.
constexpr char32_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Rows in a glyph. At 8 pixels wide a row is one byte, so this is also the number of bytes a glyph
// must take, and both parsers compare it with glyph_bytes.
constexpr int glyph_height = 16;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot read the text font " + path + ": " + why);
}

// Reads in chunks until gzread gives 0, the end of the data. zlib passes a file that is not
// compressed through unchanged, so a plain PSF file loads as well.
std::vector<unsigned char> read_gzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    fail(path, "cannot open it");
  }
  std::vector<unsigned char> data;
  unsigned char buffer[16384];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      gzclose(file);
      fail(path, "read error");
    }
    if (n == 0) {
      break;
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  gzclose(file);
  return data;
}

// Four bytes, lowest first, whatever the byte order of the machine. The caller makes sure that at
// + 3 lies inside d. Each byte is widened before its shift so that the top one cannot reach a sign
// bit.
std::uint32_t le32(const std::vector<unsigned char>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// The layout found by either parser. It refers to the file's bytes by offset, so it is of use only
// beside the buffer it was parsed from.
struct Psf {
  std::size_t glyph_offset = 0;  // where the bitmaps start
  std::size_t glyph_count = 0;
  std::size_t glyph_bytes = 0;
  // Unicode code point -> first glyph index that lists it; empty without a table.
  std::unordered_map<char32_t, std::size_t> unicode;
  // Kept apart from whether unicode is empty: with a table that lists nothing, codes are still
  // looked up in it and come out blank.
  bool has_table = false;
};

void add(Psf& psf, char32_t cp, std::size_t glyph) {
  // try_emplace leaves an existing entry alone, so the lowest glyph index wins when several list
  // the same code point.
  psf.unicode.try_emplace(cp, glyph);
}

Psf parse_psf1(const std::vector<unsigned char>& d, const std::string& path) {
  Psf psf;
  const unsigned mode = d[2];
  psf.glyph_bytes = d[3];
  psf.glyph_count = (mode & 0x01) ? 512 : 256;
  psf.glyph_offset = 4;
  psf.has_table = (mode & 0x06) != 0;
  if (psf.glyph_bytes != glyph_height) {
    fail(path, "not an 8 x 16 font");
  }
  // The table starts right after the bitmaps: at 4 + 256 x 16 = 4100 for 256 glyphs, at 8196 for
  // 512.
  std::size_t at = psf.glyph_offset + psf.glyph_count * psf.glyph_bytes;
  if (d.size() < at) {
    fail(path, "truncated");
  }
  if (psf.has_table) {
    // Per glyph: 16-bit code points, then 0xFFFE and sequences, ended by 0xFFFF.
    for (std::size_t g = 0; g < psf.glyph_count; ++g) {
      bool in_sequences = false;
      for (;;) {
        if (at + 2 > d.size()) {
          fail(path, "truncated Unicode table");
        }
        const unsigned v = d[at] | static_cast<unsigned>(d[at + 1]) << 8;
        at += 2;
        if (v == 0xFFFF) {
          break;
        }
        if (v == 0xFFFE) {
          // Sequences are several code points that combine into one glyph; they are read past,
          // because the lookup is by single code point.
          in_sequences = true;
        } else if (!in_sequences) {
          add(psf, v, g);
        }
      }
    }
  }
  return psf;
}

Psf parse_psf2(const std::vector<unsigned char>& d, const std::string& path) {
  if (d.size() < 32) {
    fail(path, "truncated header");
  }
  Psf psf;
  const std::uint32_t header_size = le32(d, 8);
  const std::uint32_t flags = le32(d, 12);
  psf.glyph_count = le32(d, 16);
  psf.glyph_bytes = le32(d, 20);
  const std::uint32_t height = le32(d, 24);
  const std::uint32_t width = le32(d, 28);
  if (width != 8 || height != glyph_height || psf.glyph_bytes != glyph_height) {
    fail(path, "not an 8 x 16 font");
  }
  psf.glyph_offset = header_size;
  psf.has_table = (flags & 0x01) != 0;
  std::size_t at = psf.glyph_offset + psf.glyph_count * psf.glyph_bytes;
  // A header_size under 32 would put the bitmaps inside the fields just read; a longer header is
  // skipped by its stated size.
  if (header_size < 32 || d.size() < at) {
    fail(path, "truncated");
  }
  if (psf.has_table) {
    // Per glyph: UTF-8 code points, then 0xFE and sequences, ended by 0xFF.
    for (std::size_t g = 0; g < psf.glyph_count; ++g) {
      bool in_sequences = false;
      for (;;) {
        if (at >= d.size()) {
          fail(path, "truncated Unicode table");
        }
        const unsigned char b = d[at];
        if (b == 0xFF) {
          ++at;
          break;
        }
        if (b == 0xFE) {
          ++at;
          in_sequences = true;
          continue;
        }
        int extra = 0;
        char32_t cp = b;
        if (b >= 0xF0) {
          extra = 3;
          cp = b & 0x07;
        } else if (b >= 0xE0) {
          extra = 2;
          cp = b & 0x0F;
        } else if (b >= 0xC0) {
          extra = 1;
          cp = b & 0x1F;
        }
        ++at;
        // Each following byte adds six bits: E2 98 BA starts as 0x2, becomes 0x98, then 0x263A.
        // The markers 0xFE and 0xFF cannot occur in UTF-8, so one here means that the sequence was
        // cut short.
        for (int i = 0; i < extra; ++i) {
          if (at >= d.size() || d[at] == 0xFE || d[at] == 0xFF) {
            fail(path, "bad UTF-8 in the Unicode table");
          }
          cp = cp << 6 | (d[at++] & 0x3F);
        }
        if (!in_sequences) {
          add(psf, cp, g);
        }
      }
    }
  }
  return psf;
}

}  // namespace

std::string TextFont::default_path() {
  return "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
}

TextFont TextFont::load(const std::string& path) {
  const std::vector<unsigned char> d = read_gzip(path);
  Psf psf;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    psf = parse_psf1(d, path);
  } else if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xb5 && d[2] == 0x4a && d[3] == 0x86) {
    psf = parse_psf2(d, path);
  } else {
    fail(path, "not a PSF font");
  }

  TextFont font;
  for (int c = 1; c < 256; ++c) {
    std::size_t glyph = 0;
    if (psf.has_table) {
      const auto it = psf.unicode.find(cp437[c]);
      if (it == psf.unicode.end()) {
        continue;  // the font lacks this character: blank
      }
      glyph = it->second;
    } else {
      // Without a table the glyph order is taken to be the PC's own, so the code is the index; a
      // font of fewer glyphs leaves the codes beyond them blank.
      glyph = static_cast<std::size_t>(c);
      if (glyph >= psf.glyph_count) {
        continue;
      }
    }
    // Stays within d: the glyph index is below glyph_count, and the parser has checked that all
    // the bitmaps fit.
    const unsigned char* bits = d.data() + psf.glyph_offset + glyph * psf.glyph_bytes;
    for (int row = 0; row < glyph_height; ++row) {
      font.glyphs_[static_cast<std::size_t>(c)][static_cast<std::size_t>(row)] = bits[row];
    }
  }
  return font;
}

}  // namespace rsvp::display
