#include "experiment/screens/page_texts.h"

namespace rsvp::experiment {

namespace {

constexpr const char* reason = "{reason}";

constexpr PageTextRule rules[] = {
    {"start", "Start", nullptr, "The button under the consent that starts the session."},
    {"withdraw", "Withdraw from the study", nullptr,
     "The button beside it, and on the paused screen: ends the session at once."},
    {"connecting", "Connecting to the study…", nullptr,
     "While the page opens the session at the server, after Start."},
    {"checking", "Checking this computer before the study…", nullptr,
     "While the page checks the device, the screen and the frame rate."},
    {"keyboard", "To check the keyboard, press the space bar.", nullptr,
     "The device check's last step: the participant presses the space bar."},
    {"phone",
     "This study needs a computer (a desktop or a laptop) with a keyboard. It cannot be done on "
     "a phone or a tablet. Please open the same link on a computer.",
     nullptr, "The device check's refusal of a phone or a tablet."},
    {"small",
     "This study needs a screen of at least 640 × 480 pixels at the browser’s normal zoom. "
     "Please use a larger screen, or reset the zoom (Ctrl+0) and open the link again.",
     nullptr, "The device check's refusal of a screen or window too small for the canvas."},
    {"frames",
     "This browser does not show its pictures at a steady rate, which the study needs. Please "
     "close other programs and tabs and open the link again, or use another browser.",
     nullptr, "The device check's refusal of a browser whose frames come unsteadily."},
    {"hidden",
     "This tab was not in front during the check. Please keep the tab in front and open the "
     "link again.",
     nullptr, "The device check's refusal when the tab went to the background."},
    {"screened_out_link", "Return to the study’s site", nullptr,
     "The link to the recruitment platform under a refusal of the device check, when the study "
     "names one."},
    {"other_tab",
     "This study is already open in another tab or window of this browser. Please go on there; "
     "this tab does nothing.",
     nullptr, "A second tab opened from the same link."},
    {"paused",
     "The study is paused because the page left full screen. Press a key or the button to "
     "return to it.",
     nullptr, "Over the canvas, when the page leaves full screen during the session."},
    {"too_small", "The study is paused because the window is too small for it.", nullptr,
     "Over the canvas, when the window becomes too small during the session."},
    {"resume", "Return to full screen", nullptr, "The button under the two texts above."},
    {"withdrawn",
     "You have withdrawn from the study. Nothing more is recorded; the researchers are told "
     "that you withdrew. You may close this page.",
     nullptr, "The page's last text after the participant withdrew."},
    {"sending", "Sending the last results…", nullptr,
     "After the session's last screen, until the server has every result."},
    {"completion_link", "Return to the study’s site to finish", nullptr,
     "The link to the recruitment platform under the closing text of a complete session."},
    {"refused",
     "The session has stopped: the server refused its results ({reason}). No completion code "
     "can be given; you may close this page.",
     reason,
     "The end of a session whose results the server refused, shown at once (the session stops "
     "there); {reason} is the server's."},
    {"experimenter_ended", "The session was ended by the experimenter's key ({reason}).", reason,
     "The end of a session the experimenter ended by a key; {reason} is the program's."},
    {"no_frames",
     "The session could not run: this tab stopped showing pictures (it was probably not in "
     "front). No completion code is given for a session that did not run.",
     nullptr, "The end of a session that stopped because the tab got no frames."},
    {"ended_early",
     "The session ended early ({reason}). No completion code is given for a session that did "
     "not end.",
     reason, "The end of any other session that did not complete; {reason} is the program's."},
    {"try_again", "Nothing was recorded; you may open the link again to try again.", nullptr,
     "After one of the two texts above, when the session ended before its first result."},
    {"not_sent", "The results could not be sent: {reason}", reason,
     "When the results cannot reach the server; {reason} is the browser's."},
    {"interrupted_sending", "This session was interrupted; its results are being sent.", nullptr,
     "After a reload during the session, while what it wrote is sent."},
    {"interrupted_sent", "This session was interrupted; its results were sent.", nullptr,
     "After a reload during the session, once what it wrote is sent."},
    {"could_not_start", "The session could not start: {reason}", reason,
     "When the session cannot start (the server refused the link); {reason} is the server's."},
};

}  // namespace

std::span<const PageTextRule> page_text_rules() {
  return rules;
}

std::map<std::string, std::string> english_page_texts() {
  std::map<std::string, std::string> out;
  for (const PageTextRule& rule : rules) {
    out.emplace(rule.key, rule.english);
  }
  return out;
}

}  // namespace rsvp::experiment
