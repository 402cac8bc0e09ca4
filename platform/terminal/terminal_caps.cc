// The terminal's description turned into sequences (terminal_caps.h says
// what they promise).
#include "platform/terminal/terminal_caps.h"

#include <cstdint>
#include <cstdio>

#include "platform/console/pc_keys.h"
#include "platform/terminal/terminfo.h"

namespace zul {

namespace {

// The PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// in the ANSI order of terminals (black, red, green, yellow, blue, ...).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Cap(const char* name, const char* fallback) {
  std::string value = terminfo::String(name);
  return value.empty() ? fallback : value;
}

// The 256 attributes from sgr0 on: 16 colours each way, or on an 8-colour
// terminal the bright foregrounds bold.
void LoadColours(TerminalCaps* caps) {
  const int colours = caps->have_terminfo ? terminfo::Number("colors") : 16;
  const std::string setaf = terminfo::String("setaf");
  const std::string setab = terminfo::String("setab");
  auto colour = [&](const std::string& cap, int base, int n) {
    if (!cap.empty()) return terminfo::Expand(cap, n);
    char text[16];
    std::snprintf(text, sizeof text, "\x1B[%dm", n < 8 ? base + n : base + 60 + n - 8);
    return std::string(text);
  };
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 15, bg = a >> 4;
    const int ansi_fg = kPcToAnsi[fg & 7] + (fg & 8);
    const int ansi_bg = kPcToAnsi[bg & 7] + (bg & 8);
    std::string seq = caps->sgr0;
    if (colours >= 16) {
      seq += colour(setaf, 30, ansi_fg) + colour(setab, 40, ansi_bg);
    } else {
      if (fg & 8) seq += caps->bold;
      seq += colour(setaf, 30, ansi_fg & 7) + colour(setab, 40, ansi_bg & 7);
    }
    caps->attr_seq[a] = seq;
  }
}

// The keys of the terminal's description, before the built-in forms; the
// cursor keys' mode, the SCO keyboard, eighth-bit Alt.
void ConfigureKeys(const std::string& type, TerminalCaps* caps, TerminalInputDecoder* decoder) {
  static constexpr struct {
    const char* name;
    uint16_t key;
  } kKeys[] = {
      {"kf1", PcFunctionKey(1)}, {"kf2", PcFunctionKey(2)},
      {"kf3", PcFunctionKey(3)}, {"kf4", PcFunctionKey(4)},
      {"kf5", PcFunctionKey(5)}, {"kf6", PcFunctionKey(6)},
      {"kf7", PcFunctionKey(7)}, {"kf8", PcFunctionKey(8)},
      {"kf9", PcFunctionKey(9)}, {"kf10", PcFunctionKey(10)},
      {"kf11", kPcF11},          {"kf12", kPcF12},
      {"khome", kPcHome},        {"kend", kPcEnd},
      {"kpp", kPcPgUp},          {"knp", kPcPgDn},
      {"kich1", kPcIns},         {"kdch1", kPcDel},
      {"kcbt", kPcShiftTab},     {"kcuu1", kPcUp},
      {"kcud1", kPcDown},        {"kcub1", kPcLeft},
      {"kcuf1", kPcRight},       {"kb2", kPcCentre},
  };
  for (const auto& k : kKeys) {
    const std::string sequence = terminfo::String(k.name);
    // Only escape sequences: a one-byte key must stay what it is. The
    // arrows' application-mode forms (ESC O A) are not taken: the cursor
    // keys are put in normal mode, where ESC O A is Ctrl+Up (PuTTY).
    const bool application_arrow = sequence.size() == 3 && sequence.compare(0, 2, "\x1BO") == 0 &&
                                   sequence[2] >= 'A' && sequence[2] <= 'D';
    if (sequence.size() > 1 && sequence[0] == '\x1B' && !application_arrow) {
      decoder->AddSequence(sequence, k.key);
    }
  }
  // Normal cursor keys (ESC [ A) and a numeric keypad, whatever a program
  // before left.
  caps->keys_normal = terminfo::String("rmkx");
  if (caps->keys_normal.find("\x1B[?1l") == std::string::npos) {
    caps->keys_normal.insert(0, "\x1B[?1l");
  }
  if (caps->keys_normal.find("\x1B>") == std::string::npos) caps->keys_normal += "\x1B>";
  // ESC [ M to ESC [ { are the SCO keyboard's function keys only where the
  // terminal's type says so (scoansi, putty-sco): elsewhere ESC [ M is a
  // mouse report and ESC [ P to S are F1 to F4.
  decoder->SetScoKeys(type.find("sco") != std::string::npos);
  decoder->SetEighthBitAlt(terminfo::Flag("km"));
}

// The character set's glyphs, and the line-drawing set's switches (after
// the other capabilities).
void LoadCharset(const TerminalCharset& charset, TerminalCaps* caps) {
  // The line-drawing set is for sets without lines of their own, on
  // terminals that say how to switch to it.
  const auto without_delays = [](std::string cap) {
    for (size_t at; (at = cap.find("$<")) != std::string::npos;) {
      const size_t end = cap.find('>', at);
      cap.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return cap;
  };
  caps->smacs = without_delays(terminfo::String("smacs"));
  caps->rmacs = without_delays(terminfo::String("rmacs"));
  const bool line_drawing = !charset.IsUtf8() && !caps->smacs.empty() && !caps->rmacs.empty();
  const std::string acsc = line_drawing ? terminfo::String("acsc") : "";
  for (int a = 0; a < 256; ++a) {
    bool in_set = false;
    caps->glyph[a] = TerminalGlyph(charset, acsc, static_cast<uint8_t>(a), &in_set);
    caps->glyph_line_drawing[a] = in_set;
  }
  if (acsc.empty()) return;
  // The set is switched off before every change of colours, so an sgr0
  // that also switches it off would only repeat it.
  if (const size_t at = caps->sgr0.find(caps->rmacs); at != std::string::npos) {
    std::string plain = caps->sgr0;
    plain.erase(at, caps->rmacs.size());
    for (std::string& seq : caps->attr_seq) seq.replace(0, caps->sgr0.size(), plain);
    caps->sgr0 = plain;
  }
  // Some terminals must be told once which set the switch selects; and
  // one left in the line-drawing set (a program ended by a signal in the
  // middle of a frame) shows letters in its place until it is switched off.
  caps->enter += without_delays(terminfo::String("enacs")) + caps->rmacs;
  if (caps->leave.find(caps->rmacs) == std::string::npos) caps->leave += caps->rmacs;
}

}  // namespace

std::string TerminalCaps::CursorAddress(int row, int column) const {
  if (have_terminfo && !cup.empty()) return terminfo::Expand(cup, row, column);
  char text[32];
  std::snprintf(text, sizeof text, "\x1B[%d;%dH", row + 1, column + 1);
  return text;
}

TerminalCaps LoadTerminalCaps(const std::string& type, bool have_terminfo,
                              const TerminalCharset& charset, TerminalInputDecoder* decoder) {
  TerminalCaps caps;
  caps.have_terminfo = have_terminfo;
  caps.cup = terminfo::String("cup");
  caps.sgr0 = Cap("sgr0", "\x1B[m");
  caps.bold = Cap("bold", "\x1B[1m");
  caps.civis = Cap("civis", "\x1B[?25l");
  caps.cnorm = Cap("cnorm", "\x1B[?25h");
  caps.clear = Cap("clear", "\x1B[H\x1B[2J");
  caps.bel = Cap("bel", "\a");
  const std::string smcup = terminfo::String("smcup");
  const std::string rmcup = terminfo::String("rmcup");
  caps.enter = smcup;

  // The cursor's shape, only where the entry says the terminal can change
  // it (Ss) and how it goes back (Se): a terminal that does not know the
  // sequence shows its last letter. Ss of the xterm family's form
  // (DECSCUSR, 2 steady block, 4 steady underline) goes back to the
  // terminal's own shape with 0, which the user may have chosen; its Se
  // often forces a block instead.
  const std::string ss = terminfo::String("Ss");
  const std::string se = terminfo::String("Se");
  if (ss.find(" q") != std::string::npos) {
    caps.shape_seq = {"\x1B[0 q", "\x1B[2 q", "\x1B[4 q"};
  } else if (!ss.empty() && !se.empty()) {
    caps.shape_seq[static_cast<int>(CursorShape::kDefault)] = se;
    caps.shape_seq[static_cast<int>(CursorShape::kBlock)] = terminfo::Expand(ss, 2);
    caps.shape_seq[static_cast<int>(CursorShape::kUnderline)] = terminfo::Expand(ss, 4);
  }
  // The shape is given back by the backend, once it has changed it.
  caps.leave = std::string(kPasteOff) + kMouseOff + caps.sgr0 + caps.cnorm + rmcup;

  LoadColours(&caps);
  ConfigureKeys(type, &caps, decoder);
  const bool xterm_like =
      type.find("xterm") != std::string::npos || type.find("screen") != std::string::npos ||
      type.find("tmux") != std::string::npos || type.find("rxvt") != std::string::npos;
  caps.mouse_buttons = (!terminfo::String("kmous").empty() || xterm_like) ? 2 : 0;
  decoder->SetCharset(charset);
  LoadCharset(charset, &caps);
  return caps;
}

}  // namespace zul
