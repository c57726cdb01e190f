// The keyboard queue: key codes as the PC console delivered them, in the order
// typed. Nothing ever empties it; getch takes them one at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace rsvp::pc {

inline constexpr int key_return = 13;

class KeyQueue {
 public:
  void push(std::uint8_t code) { codes_.push_back(code); }
  // An extended key (function and cursor keys): 0, then its PC scan code.
  void push_extended(std::uint8_t scan_code) {
    codes_.push_back(0);
    codes_.push_back(scan_code);
  }
  bool empty() const { return codes_.empty(); }
  std::size_t size() const { return codes_.size(); }
  std::optional<std::uint8_t> pop() {
    if (codes_.empty()) {
      return std::nullopt;
    }
    const std::uint8_t c = codes_.front();
    codes_.pop_front();
    return c;
  }

 private:
  std::deque<std::uint8_t> codes_;
};

}  // namespace rsvp::pc
