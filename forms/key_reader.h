// KeyReader: turns console input into the system's 16-bit key codes.
//
// It delivers pending input (text a pop-up typed) before anything from the
// console; gives the Alt, Ctrl and Shift forms of the function and cursor
// keys, and an action's second key as the key the action is known by
// (ActionKey: Alt+H as F1); collects Alt + keypad digits into one character; reports mouse
// button events with their 1-based screen position; and opens the
// calculator on Alt+X and the calendar on Alt+C, each behind an open-guard
// so that a pop-up never opens inside itself, feeding its result back as
// pending input. Text the terminal pastes never acts as keys: it is kept
// aside and handed to the field editor whole (TakePaste).
#ifndef ZUL_FORMS_KEY_READER_H_
#define ZUL_FORMS_KEY_READER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "forms/hot_key_popups.h"
#include "platform/console/pc_keys.h"

namespace zul {

// The key code a paste arrives as: the field editor takes the pasted text
// with TakePaste, as Ctrl+V takes the clipboard.
inline constexpr int16_t kKeyPaste = static_cast<int16_t>(PcCtrlLetter('V'));

class KeyReader {
 public:
  explicit KeyReader(Console& console) : console_(console) {}
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // The pop-ups for the hot keys; nullptr (the default) leaves them keys.
  void SetPopups(HotKeyPopups* popups) { popups_ = popups; }

  // One input event without waiting: key 0 and button 0 when none.
  void ReadKey(int16_t* key, int16_t* button, int16_t* row, int16_t* column);
  // Waits for a key or a mouse button event; a button event gives
  // column x 256 + button x 64 + row, kept to 16 bits.
  int16_t WaitKey();

  // Text to deliver, one character per ReadKey, before console input.
  void AddPendingInput(const std::string& text) { pending_ += text; }
  const std::string& PendingInput() const { return pending_; }
  // The text of the last paste, taken once ("" when none).
  std::string TakePaste();

  bool CalculatorOpen() const { return calculator_open_; }
  bool DateOpen() const { return date_open_; }

  Console& console() { return console_; }

 private:
  enum class MouseState { kUnknown, kOn, kOff, kAbsent };
  // One console event as ReadInput gave it, with what came with it.
  struct Event {
    std::string input;  // "" for a paste
    std::string paste;
    uint8_t modifiers = 0;
    int16_t row = 0;
    int16_t column = 0;
  };

  // The held event first, then the console's; false when none.
  bool NextEvent(Event* event);
  // The digit of a keypad key held with the left Alt; -1 for any other event.
  static int KeypadDigit(const Event& event);
  // Reads further Alt + keypad digits until another event (held for the next
  // ReadKey) or a pause, and gives the character they make.
  Event CollectKeypadCharacter(int first_digit);

  Console& console_;
  HotKeyPopups* popups_ = nullptr;
  std::string pending_;
  std::string paste_;
  // An event that ended an Alt + keypad number, delivered next.
  std::optional<Event> held_;
  MouseState mouse_ = MouseState::kUnknown;
  bool calculator_open_ = false;
  bool date_open_ = false;
};

}  // namespace zul

#endif  // ZUL_FORMS_KEY_READER_H_
