#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/steady_time.h"
#include "platform/terminal.h"

KeyboardState gKeyboard;

namespace {

int TakeFront(std::deque<int>& queue) {
  int code = queue.front();
  queue.pop_front();
  return code;
}

void Keep(const std::vector<int>& codes) {
  gKeyboard.decoded.insert(gKeyboard.decoded.end(), codes.begin(), codes.end());
}

sigset_t WaitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&set, signal);
  return set;
}

// Waits for input or a signal, without a race between looking at the signal
// flags and starting to wait: the signals are blocked while the flags are
// looked at, and ppoll lets them in only while it waits. 1: input is there,
// 0: the decoder's time has come, -1: a signal came (or the wait failed).
int WaitForInput(long long timeoutMs) {
  const sigset_t blocked = WaitSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  int result = -1;
  if (!TerminalSignalPending()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec timeout{static_cast<time_t>(timeoutMs / 1000),
                     static_cast<long>(timeoutMs % 1000) * 1'000'000L};
    int ready = ppoll(&input, 1, timeoutMs < 0 ? nullptr : &timeout, &previous);
    result = ready > 0 ? 1 : ready == 0 ? 0 : -1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void EndOfInput() {
  gKeyboard.inputEnded = true;
  std::vector<int> codes;
  KeyDecoderEnd(gKeyboard.decoder, codes);
  Keep(codes);
}

// While the window is too small the screen cannot be seen: keys typed then
// count for nothing, except Ctrl-C (Ctrl-Break), which still ends the program.
void KeepUnlessHidden(const std::vector<int>& codes) {
  if (!TerminalWindowTooSmall()) return Keep(codes);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == pc_key::kExtended) {
      ++i;  // an extended key's scan code
    } else if (codes[i] == pc_key::kCtrlBreak) {
      gKeyboard.decoded.push_back(pc_key::kCtrlBreak);
    }
  }
}

void Decode(std::string_view bytes) {
  // From a terminal a line feed is Ctrl-J; piped input ends its lines with it.
  gKeyboard.decoder.lineFeedIsEnter = !gTerminal.inputIsTerminal;
  std::vector<int> codes;
  KeyDecoderFeed(gKeyboard.decoder, bytes, SteadyMilliseconds(), codes);
  KeepUnlessHidden(codes);
}

// Keys that came at the start with the terminal's answer to its query.
void DecodeEarlyInput() {
  if (gTerminal.earlyInput.empty()) return;
  std::string bytes;
  bytes.swap(gTerminal.earlyInput);
  Decode(bytes);
}

// Reads what is there and decodes it; false at the end of input.
bool ReadAndDecode() {
  char bytes[256];
  ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (count <= 0) {  // end of input, or the terminal has hung up (EIO)
    EndOfInput();
    return false;
  }
  Decode(std::string_view(bytes, static_cast<std::size_t>(count)));
  return true;
}

void DecodeTimeouts() {
  std::vector<int> codes;
  KeyDecoderTick(gKeyboard.decoder, SteadyMilliseconds(), codes);
  KeepUnlessHidden(codes);
}

constexpr long long kTypeAheadCheckMs = 10;

// A Ctrl-C among the keys read but not yet delivered (a scan code, which
// follows a 0, is never taken for one).
bool BreakQueued() {
  for (std::size_t i = 0; i < gKeyboard.decoded.size(); ++i) {
    if (gKeyboard.decoded[i] == pc_key::kExtended) {
      ++i;
    } else if (gKeyboard.decoded[i] == pc_key::kCtrlBreak) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool KeyboardBreakTyped() {
  if (!gTerminal.started || gKeyboard.inputEnded) return false;
  const long long now = SteadyMilliseconds();
  if (gKeyboard.typeAheadCheckedMs >= 0 && now - gKeyboard.typeAheadCheckedMs < kTypeAheadCheckMs) {
    return false;
  }
  gKeyboard.typeAheadCheckedMs = now;
  DecodeEarlyInput();
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) ReadAndDecode();
  return BreakQueued();
}

int KeyboardRead() {
  if (!gKeyboard.injected.empty()) return TakeFront(gKeyboard.injected);
  while (gKeyboard.decoded.empty()) {
    if (!gTerminal.started || gKeyboard.inputEnded) return -1;
    TerminalFlush();  // also acts on a stop or a resize that came meanwhile
    if (BreakRequested()) return -1;
    DecodeEarlyInput();
    if (!gKeyboard.decoded.empty()) break;
    const int ready = WaitForInput(KeyDecoderWaitMs(gKeyboard.decoder, SteadyMilliseconds()));
    if (ready > 0) {
      ReadAndDecode();
    } else if (ready == 0) {
      DecodeTimeouts();
    } else if (errno != EINTR && !TerminalSignalPending()) {
      EndOfInput();  // standard input cannot be waited on
    }
  }
  return TakeFront(gKeyboard.decoded);
}

void KeyboardDiscardInput() {
  gKeyboard.injected.clear();
  gKeyboard.decoded.clear();
  gKeyboard.decoder = KeyDecoder{};
  gTerminal.earlyInput.clear();
  if (!gTerminal.started || gKeyboard.inputEnded) return;
  if (gTerminal.inputIsTerminal) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    return;
  }
  // Other input: take what is already there, without waiting for more.
  char bytes[4096];
  for (int round = 0; round < 16; ++round) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || read(STDIN_FILENO, bytes, sizeof bytes) <= 0) return;
  }
}

void KeyboardInject(const unsigned char* codes, int count) {
  gKeyboard.injected.insert(gKeyboard.injected.end(), codes, codes + count);
}
