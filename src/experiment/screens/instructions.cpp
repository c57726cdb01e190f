#include "experiment/screens/instructions.h"

#include <array>
#include <string_view>

#include "experiment/screens/practice.h"

namespace rsvp::experiment {

namespace {

constexpr std::string_view message_1[] = {
    "Thank you for participating in this study. The experiment consists\n",
    "of a number of trials. Each trial contains several colored letters.\n",
    "Some are green, others are red. All letters are consonants. On each\n",
    "trial, you will see either 2 or 3 red letters. Your task is to\n",
    "report the identity of each red letter after the trial is finished.\n",
    "The trials are organized into 4 blocks. In each block most of the trials\n",
    "will have 3 target letters but there will always be some with only 2 red\n",
    "letters. It is very important that you try to correctly identify as\n",
    "many of the target letters in each trial as you can. Report the identity\n",
    "of the red letter targets after each trial by typing the letters you saw\n",
    "into the keyboard in front of you, in the order they appeared.\n",
    "You will now be shown two demonstration trials.\n",
};

constexpr std::string_view message_2[] = {
    "This is the first practice block.  After each trial, report the\n",
    "identity of all RED letters in the order they were presented.\n",
    "Please press return when you are ready to go on.\n",
};

constexpr std::string_view message_3[] = {
    "This block of practice trials is now finished. You will now see\n",
    "two more demonstration trials.\n",
};

constexpr std::string_view message_4[] = {
    "You will now be given the second practice block. Please press RETURN\n",
    "when you are ready to begin. The purpose of this block is to see\n",
    "how fast the letters should be presented to you. Don't be alarmed if\n",
    "the speed changes between trials!\n",
};

constexpr std::string_view message_5[] = {
    "The practice trials are finished. Please read carefully the following\n",
    "additional instructions before completing the rest of the trials.\n",
    "You will now be shown four more blocks of trials. In each block most\n",
    "of the trials will have 3 red target letters but there will always\n",
    "be some trials with only 2 red letters. On some of the trials the same\n",
    "letter may be repeated\n",
    "You must report all red letters including repeated ones.\n",
    "Your responses are NOT timed. If you get tired, please feel free\n",
    "to rest after each block. If you have any questions, please ask the\n",
    "experimenter now.\n",
    "\nGOOD LUCK !\n",
};

constexpr std::string_view message_6[] = {" ** BLOCK 1 ** \n"};
constexpr std::string_view message_7[] = {" ** BLOCK 2 ** \n"};
constexpr std::string_view message_8[] = {" ** BLOCK 3 ** \n"};
constexpr std::string_view message_9[] = {" ** BLOCK 4 ** \n"};

struct Message {
  const std::string_view* lines;
  std::size_t count;
};

template <std::size_t N>
constexpr Message message(const std::string_view (&lines)[N]) {
  return {lines, N};
}

constexpr std::array<Message, 9> messages = {
    message(message_1), message(message_2), message(message_3),
    message(message_4), message(message_5), message(message_6),
    message(message_7), message(message_8), message(message_9),
};

constexpr std::string_view trailer = "\nHit RETURN to continue . . .\n";

}  // namespace

void inst(pc::Pc& pc, int mssg) {
  pc.clrscr();
  if (mssg >= 1 && mssg <= 9) {
    const Message& m = messages[static_cast<std::size_t>(mssg - 1)];
    for (std::size_t i = 0; i < m.count; ++i) {
      pc.print(m.lines[i]);
    }
  }
  pc.print(trailer);
  wait_for_return(pc);
  pc.clrscr();
}

std::string instruction_text(int mssg) {
  std::string text;
  if (mssg >= 1 && mssg <= 9) {
    const Message& m = messages[static_cast<std::size_t>(mssg - 1)];
    for (std::size_t i = 0; i < m.count; ++i) {
      text += m.lines[i];
    }
  }
  return text;
}

}  // namespace rsvp::experiment
