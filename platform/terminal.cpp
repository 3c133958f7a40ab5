#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <linux/kd.h>
#endif

#include "platform/steady_time.h"
#include "platform/terminal_answers.h"

TerminalState gTerminal;

namespace {

// Signal handlers only set a flag: everything else happens where the program
// waits, so that no escape sequence is ever cut in half by a handler.
extern "C" void OnBreakSignal(int) {
  gTerminal.breakSignal = 1;
}
extern "C" void OnResizeSignal(int) {
  gTerminal.resizeSignal = 1;
}
extern "C" void OnStopSignal(int) {
  gTerminal.stopSignal = 1;
}
extern "C" void OnResumeSignal(int) {
  gTerminal.resumeSignal = 1;
}

// Without SA_RESTART, so that a blocking read or sleep returns at the signal.
void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

void InstallSignalHandlers() {
  Install(SIGINT, OnBreakSignal);
  Install(SIGTERM, OnBreakSignal);
  Install(SIGHUP, OnBreakSignal);
  Install(SIGWINCH, OnResizeSignal);
  Install(SIGTSTP, OnStopSignal);
  Install(SIGCONT, OnResumeSignal);
  Install(SIGPIPE, SIG_IGN);
}

// Raw mode: no echo, no line editing, no signals from keys, no flow control,
// no CR/NL translation in either direction; one byte is enough for a read.
void SetRawMode() {
  if (!gTerminal.inputIsTerminal) return;
  termios raw = gTerminal.savedModes;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void SetSavedMode() {
  if (gTerminal.inputIsTerminal) tcsetattr(STDIN_FILENO, TCSADRAIN, &gTerminal.savedModes);
}

// A terminal that can no longer be written to has hung up: the program ends
// as it does on SIGHUP.
void MarkTerminalGone() {
  gTerminal.gone = true;
  gTerminal.breakSignal = 1;
}

// The whole text in one write where the terminal takes it, going on after
// partial writes and interruptions (never leaving half a sequence behind).
void WriteAll(const std::string& bytes) {
  if (gTerminal.gone) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
    } else {
      MarkTerminalGone();
      return;
    }
  }
}

void DetectSpeaker() {
#if defined(__linux__) && defined(KIOCSOUND)
  if (!gTerminal.options.linuxConsole) return;
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (isatty(fd) && ioctl(fd, KIOCSOUND, 0) == 0) {
      gTerminal.speakerFd = fd;
      return;
    }
  }
#endif
}

void SilenceSpeaker() {
#if defined(__linux__) && defined(KIOCSOUND)
  if (gTerminal.speakerFd >= 0) ioctl(gTerminal.speakerFd, KIOCSOUND, 0);
#endif
}

void GiveBack() {
  if (!gTerminal.held) return;
  gTerminal.held = false;
  SilenceSpeaker();
  WriteAll(RenderRestore(gScreen, gTerminal.model, gTerminal.options));
  SetSavedMode();
}

// The window's size; 0 x 0 (as large as needed) where it cannot be told.
void ReadWindowSize() {
  winsize size{};
  if (!gTerminal.outputIsTerminal || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  gTerminal.options.windowColumns = size.ws_col;
  gTerminal.options.windowRows = size.ws_row;
}

void TakeBack() {
  SetRawMode();
  ReadWindowSize();  // it may have changed while the program was stopped
  gTerminal.held = true;
  gTerminal.model.known = false;  // whatever the terminal shows now, draw it all again
}

// SIGTSTP: give the terminal back, stop as the default action would, and take
// the terminal again when continued.
void StopAndResume() {
  GiveBack();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  Install(SIGTSTP, OnStopSignal);
  gTerminal.resumeSignal = 0;
  TakeBack();
}

// Acts on the signals; true when the screen must be drawn anew.
bool HandleSignals() {
  bool repaint = false;
  if (gTerminal.stopSignal) {
    gTerminal.stopSignal = 0;
    if (gTerminal.held) {
      StopAndResume();
      repaint = true;
    }
  }
  if (gTerminal.resumeSignal) {
    // Continued after a stop we did not see (SIGSTOP): the shell may have set
    // its own modes meanwhile.
    gTerminal.resumeSignal = 0;
    if (gTerminal.held) {
      TakeBack();
      repaint = true;
    }
  }
  if (gTerminal.resizeSignal) {
    gTerminal.resizeSignal = 0;
    ReadWindowSize();
    gTerminal.model.known = false;
    repaint = true;
  }
  return repaint;
}

void RenderAndWrite() {
  std::string bytes = RenderScreen(gScreen, gTerminal.model, gTerminal.options);
  gScreen.bellsPending = 0;
  if (!bytes.empty()) WriteAll(bytes);
}

// The Linux console, whose own cursor shape sequences tmux does not pass on:
// inside tmux the DECSCUSR ones serve, whatever TERM says.
bool OnLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "linux") == 0 && std::getenv("TMUX") == nullptr;
}

// Reads what standard input brings until `deadline` (steady milliseconds), the
// end of input, or until `done` says the bytes so far are enough.
template <typename Done>
void ReadInputUntil(long long deadline, std::string& bytes, Done done) {
  while (!done(bytes)) {
    const long long left = deadline - SteadyMilliseconds();
    if (left <= 0) return;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char chunk[256];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return;  // the end of input: the keyboard finds it on its own
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
}

// Asks the terminal for the user's cursor style, to give it back at the end,
// and probes whether it repeats characters (REP), in one write and one wait.
// Raw mode is set already, so the answers are not echoed. Terminals answer in
// order, so the position report that ends the probe comes last: once it is
// there, nothing more is to come. A terminal that answers neither says
// nothing, and the start goes on after a moment; REP is then decided from
// TERM. Keys typed meanwhile are kept for the keyboard. The Linux console is
// not asked: it knows no control strings and would show the query.
void AskTerminal() {
  RepeatProbeAnswer repeat = RepeatProbeAnswer::kNone;
  if (gTerminal.inputIsTerminal && gTerminal.outputIsTerminal && !gTerminal.options.linuxConsole) {
    WriteAll(std::string(kCursorStyleQuery) + kRepeatProbe);
    CursorStyleAnswer style;
    ReadInputUntil(SteadyMilliseconds() + kCursorStyleWaitMs, gTerminal.earlyInput,
                   [&style, &repeat](std::string& bytes) {
                     if (!style.found) style = TakeCursorStyleAnswer(bytes);
                     if (repeat == RepeatProbeAnswer::kNone) repeat = TakeRepeatProbeAnswer(bytes);
                     return repeat != RepeatProbeAnswer::kNone;
                   });
    gTerminal.options.savedCursorStyle = style.style;
  }
  const RepeatUse use = UsesRepeat(repeat, std::getenv("TERM"));
  gTerminal.options.repeats = use == RepeatUse::kEveryGlyph;
  gTerminal.options.repeatsAscii = use != RepeatUse::kNone;
}

}  // namespace

void TerminalStart() {
  if (gTerminal.started) return;
  gTerminal.started = true;
  gTerminal.inputIsTerminal =
      isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gTerminal.savedModes) == 0;
  gTerminal.outputIsTerminal = isatty(STDOUT_FILENO);
  gTerminal.options.linuxConsole = gTerminal.outputIsTerminal && OnLinuxConsole();
  gTerminal.options.erasesInBackground = ErasesInBackground(std::getenv("TERM"));
  InstallSignalHandlers();
  DetectSpeaker();
  TakeBack();
  std::atexit(TerminalRestore);
  AskTerminal();
}

void TerminalFlush() {
  if (!gTerminal.held) return;
  HandleSignals();
  if (gTerminal.held) RenderAndWrite();
}

void TerminalRestore() {
  if (!gTerminal.started) return;
  GiveBack();
}

void TerminalBell() {
  ++gScreen.bellsPending;
}

bool TerminalWindowTooSmall() {
  return gTerminal.held && WindowTooSmall(gTerminal.options);
}

void CatchBreakSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) Install(signal, OnBreakSignal);
}

bool BreakRequested() {
  return gTerminal.breakSignal != 0;
}

bool TerminalSignalPending() {
  return gTerminal.breakSignal || gTerminal.resizeSignal || gTerminal.stopSignal ||
         gTerminal.resumeSignal;
}

void TerminalServiceSignals() {
  if (HandleSignals() && gTerminal.held) RenderAndWrite();
}
