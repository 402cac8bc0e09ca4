#include "forms/key_reader.h"

#include "console/key_codes.h"

namespace zul {

namespace {

// How long Alt + keypad digits wait for the next digit: the terminal cannot
// say when Alt is let go, so a pause this long ends the number.
constexpr int64_t kKeypadDigitMillis = 1000;
// The poll interval of waits; the console wakes up as soon as input arrives.
constexpr int kPollMillis = 50;

bool IsMouseInput(const std::string& input) {
  return input.size() == 4 && input[0] == '\xFF' && input[1] == '\xFF';
}

}  // namespace

bool KeyReader::NextEvent(Event* event) {
  if (held_) {
    *event = std::move(*held_);
    held_.reset();
    return true;
  }
  event->paste.clear();
  event->input = console_.ReadInput(&event->paste);
  if (event->input.empty() && event->paste.empty()) return false;
  event->modifiers = console_.Modifiers();
  event->row = console_.MouseRow();
  event->column = console_.MouseColumn();
  return true;
}

int KeyReader::KeypadDigit(const Event& event) {
  // Keypad keys arrive in their navigation meaning; with the left Alt held
  // they are digits, laid out as on the keypad. A terminal with Num Lock on
  // sends the digits themselves with Alt.
  if (!(event.modifiers & kModAlt)) return -1;
  if (event.input.size() == 1 && event.input[0] >= '0' && event.input[0] <= '9') {
    return event.input[0] - '0';
  }
  if (event.input.size() != 2 || event.input[0] != '\0') return -1;
  switch (KeyCodeOf(event.input)) {
    case kKeyIns:
      return 0;
    case kKeyEnd:
      return 1;
    case kKeyDown:
      return 2;
    case kKeyPgDn:
      return 3;
    case kKeyLeft:
      return 4;
    case kKeyCentre:
      return 5;
    case kKeyRight:
      return 6;
    case kKeyHome:
      return 7;
    case kKeyUp:
      return 8;
    case kKeyPgUp:
      return 9;
    default:
      return -1;
  }
}

KeyReader::Event KeyReader::CollectKeypadCharacter(int first_digit) {
  Env& env = console_.env();
  int value = first_digit;  // the number mod 256, which is all that is kept
  int64_t deadline = env.MonotonicMillis() + kKeypadDigitMillis;
  for (;;) {
    Event next;
    if (NextEvent(&next)) {
      const int digit = KeypadDigit(next);
      if (digit < 0) {
        held_ = std::move(next);  // delivered by the next ReadKey
        break;
      }
      value = (value * 10 + digit) % 256;
      deadline = env.MonotonicMillis() + kKeypadDigitMillis;
      continue;
    }
    const int64_t now = env.MonotonicMillis();
    if (now >= deadline) break;
    console_.WaitForInput(static_cast<int>(deadline - now));
  }
  Event character;
  character.input = std::string(1, static_cast<char>(value));
  return character;
}

void KeyReader::ReadKey(int16_t* key, int16_t* button, int16_t* row, int16_t* column) {
  *key = 0;
  *button = 0;
  *row = 0;
  *column = 0;
  paste_.clear();  // a paste is taken right after its key, or not at all
  if (!pending_.empty()) {
    *key = static_cast<unsigned char>(pending_[0]);
    pending_.erase(0, 1);
    return;
  }

  if (mouse_ == MouseState::kUnknown) {
    mouse_ = console_.MouseButtons() == 0 ? MouseState::kAbsent : MouseState::kOff;
  }
  if (mouse_ == MouseState::kOff) {
    console_.SetMouseReporting(true);
    mouse_ = MouseState::kOn;
  }

  Event event;
  if (NextEvent(&event)) {
    const int digit = KeypadDigit(event);
    if (digit >= 0) event = CollectKeypadCharacter(digit);

    if (!event.paste.empty()) {
      paste_ = std::move(event.paste);
      *key = kKeyPaste;
    } else if (IsMouseInput(event.input)) {
      const uint8_t kind = static_cast<uint8_t>(event.input[2]);
      if (mouse_ == MouseState::kOn && (kind == kMousePress || kind == kMouseDoubleClick)) {
        *button = static_cast<uint8_t>(event.input[3]);
        *row = event.row;
        *column = event.column;
      }
    } else {
      *key = KeyCodeOf(event.input);
      if (*key == kKeyAltE) {
        *key = 213;  // typed as a character
      } else {
        *key = ActionKey(KeyCodeWithModifiers(*key, event.modifiers));
      }
    }
  }

  if (popups_ != nullptr) {
    if (*key == kKeyAltX && !calculator_open_) {
      calculator_open_ = true;
      pending_ += popups_->RunCalculator();
      calculator_open_ = false;
    } else if (*key == kKeyAltC && !date_open_) {
      date_open_ = true;
      pending_ += popups_->PickDate();
      date_open_ = false;
    }
  }

  if (mouse_ == MouseState::kOn && (*key != 0 || *button > 0)) {
    console_.SetMouseReporting(false);
    mouse_ = MouseState::kOff;
  }
}

int16_t KeyReader::WaitKey() {
  int16_t key = 0, button = 0, row = 0, column = 0;
  for (;;) {
    ReadKey(&key, &button, &row, &column);
    if (key == kKeyPaste && !paste_.empty()) {
      paste_.clear();  // lists and pop-ups take no pasted text
      continue;
    }
    if (key != 0 || button != 0) break;
    console_.WaitForInput(kPollMillis);
  }
  if (button != 0)
    key = static_cast<int16_t>(static_cast<uint16_t>(column * 256 + button * 64 + row));
  return key;
}

std::string KeyReader::TakePaste() {
  std::string text = std::move(paste_);
  paste_.clear();
  return text;
}

}  // namespace zul
