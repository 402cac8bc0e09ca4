// screen_peer: the least a terminal program does before its first form, the
// peer of start_bench. It puts the terminal in raw mode on the alternate
// screen, draws a full 80 x 25 screen with a framed form in one write, waits
// for a key, gives the terminal back and ends.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string Screen() {
  const std::string hbar = "\xe2\x95\x90";
  std::string out = "\x1b[?1049h\x1b[?25l\x1b[37m\x1b[40m\x1b[H\x1b[J";
  for (int row = 1; row <= 25; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    std::string line;
    if (row == 11 || row == 15) {
      line = std::string(20, ' ') + (row == 11 ? "\xe2\x95\x94" : "\xe2\x95\x9a");
      for (int i = 0; i < 38; ++i) line += hbar;
      line += (row == 11 ? "\xe2\x95\x97" : "\xe2\x95\x9d") + std::string(20, ' ');
    } else if (row > 11 && row < 15) {
      const std::string inside =
          row == 13 ? "         N\xc3\x9aMERO DE COPIAS: 1          " : std::string(38, ' ');
      line = std::string(20, ' ') + "\xe2\x95\x91" + inside + "\xe2\x95\x91" + std::string(20, ' ');
    } else {
      line = std::string(80, ' ');
    }
    out += line;
  }
  return out + "\x1b[13;48H\x1b[?25h";
}

}  // namespace

int main() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return 1;
  termios saved;
  if (::tcgetattr(tty, &saved) != 0) return 1;
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(tty, TCSAFLUSH, &raw);
  WriteAll(tty, Screen());
  char key;
  while (::read(tty, &key, 1) < 0) {
  }
  WriteAll(tty, "\x1b[?1049l");
  ::tcsetattr(tty, TCSAFLUSH, &saved);
  return 0;
}
