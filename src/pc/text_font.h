// The text-mode font: the 8 x 16 VGA console font from Debian's
// console-setup-linux, a gzip-compressed PSF file, indexed by the PC's
// character codes (code page 437 for 0..255).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rsvp::pc {

class TextFont {
 public:
  // Loads a .psf.gz file (PSF1 or PSF2, 8 pixels wide, 16 high). Throws
  // std::runtime_error naming the file when it cannot be read.
  static TextFont load(const std::string& path = default_path());
  static std::string default_path();

  // Row `row` (0..15) of the glyph for character code `c`: bit 7 is the
  // leftmost pixel.
  std::uint8_t row_bits(unsigned char c, int row) const { return glyphs_[c][row]; }

 private:
  std::array<std::array<std::uint8_t, 16>, 256> glyphs_{};
};

}  // namespace rsvp::pc
