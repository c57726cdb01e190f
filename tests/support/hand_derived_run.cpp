#include "support/hand_derived_run.h"

namespace rsvp::testing {

const std::vector<int> order14 = {3, 12, 6, 10, 2, 1, 11, 4, 9, 8, 5, 7, 0, 13};
const std::vector<int> order32 = {1, 15, 10, 12, 11, 16, 7,  13, 2, 30, 22, 14, 0,  23, 28, 3,
                                  6, 26, 21, 31, 5,  19, 17, 8,  4, 27, 29, 20, 18, 24, 9,  25};

std::string small_list() {
  std::string t = "b c D f g h k\nx y Z w v t s\n";
  t += repeat("1 p t K r M n s\n", 14);
  t += "q r S t u v w\nm n P q r s t\n";
  t += repeat("4 p t K R M n s\n", 14);
  t += repeat("2 p t K r K n s\n", 32);
  t += repeat("5 p t K R K n s\n", 32);
  for (int k = 0; k < 32; ++k) {
    t += std::string(1, f_codes[k % 4]) + " p t r n K L M\n";
  }
  t += repeat("7 p t K r M n s\n", 32);
  return t;
}

std::string small_keys() {
  const std::string demo = "\r" + repeat("\r\r", 2);  // announcement, two RETURN answers
  std::string k = "\r";                               // general instructions
  k += demo + "\r" + repeat("KM\r\r", 14) + "\r";     // block -2, screens 2 and 3
  k += demo + "\r" + repeat("KRM\r\r", 14) + "\r";    // block -1, screens 4 and 5
  k += "\r" + repeat("KK\r\r", 32);                   // block 0
  k += "\r" + repeat("KR\r\r", 32);                   // block 1
  k += "\r" + repeat("\r\r", 32);                     // block 2
  k += "\r" + repeat("XX\r\r", 32);                   // block 3
  return k + "x";                                     // the closing message
}

}  // namespace rsvp::testing
