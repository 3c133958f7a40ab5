/*
 * Runs one program on a pseudo-terminal and shows its output on a libvterm screen held in memory,
 * so a test can type keys, wait and look at cells. Start must come first: it creates the emulator,
 * the terminal pair and the child process. From then on ReadAvailable carries the child's output
 * into the raw log and the emulator, whose callbacks update the cursor's look and send query
 * replies back as input. The waiting methods loop over ReadAvailable and Reap, while the screen
 * readers show just what has been read so far. Keys, signals, resizes and output stamp
 * lastActivity_, from which WaitUntilReady measures silence.
 */
#include "tests/e2e/support/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Quiet window after the last output or key before a screen counts as ready.
// When the kernel tells what the program waits in, a short one suffices; without
// that, only a longer silence tells a waiting program from a busy one.
constexpr auto kQuietWindow = 40ms;
constexpr auto kQuietWindowWithoutSyscallInfo = 300ms;

// ---------------------------------------------------------------------------
// libvterm callbacks. libvterm keeps a pointer to this table, so it is static.

int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  // The user pointer is the session that Start registered. Returning 1 accepts the property;
  // libvterm keeps a new value only if the callback agrees.
  static_cast<TerminalSession*>(user)->OnTermProp(prop, value);
  return 1;
}

int OnBellCallback(void* user) {
  static_cast<TerminalSession*>(user)->OnBell();
  return 1;
}

void OnOutputCallback(const char* bytes, size_t length, void* user) {
  static_cast<TerminalSession*>(user)->OnOutput(bytes, length);
}

// The entries are positional, so they must stay in the order of libvterm's struct. Null entries
// are skipped: cells are read on demand, so damage and scrolling need no callback.
const VTermScreenCallbacks kScreenCallbacks = {
    /*damage=*/nullptr,
    /*moverect=*/nullptr,
    /*movecursor=*/nullptr,
    /*settermprop=*/OnSetTermProp,
    /*bell=*/OnBellCallback,
    /*resize=*/nullptr,
    /*sb_pushline=*/nullptr,
    /*sb_popline=*/nullptr,
};

// The default flag is tested first because a default colour also carries an ordinary type and
// value, and would otherwise pass for an indexed or RGB one.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return kRgbColour;
}

// Adds one bit and keeps the descriptor's other flags. The copies that login_tty makes on 0 to 2
// do not inherit the flag, so the program still gets its terminal.
void SetCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Gives empty text when the file cannot be opened, which the /proc readers below take as
// "unknown".
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment every child starts from.
std::vector<std::string> ChildEnvironment(const StartOptions& options) {
  std::vector<std::pair<std::string, std::string>> values;
  // Replaces the value of a name already present, so each name appears once and the last setting
  // wins.
  auto set = [&values](const std::string& name, const std::string& value) {
    for (auto& entry : values) {
      if (entry.first == name) {
        entry.second = value;
        return;
      }
    }
    values.emplace_back(name, value);
  };
  const char* path = std::getenv("PATH");
  set("PATH", path != nullptr ? path : "/usr/bin:/bin");
  const char* home = std::getenv("HOME");
  set("HOME", home != nullptr ? home : "/tmp");
  set("TERM", "xterm-256color");
  set("LANG", "C.UTF-8");
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) set(name, value);
  }
  // No dosemu2 lock folders of the machine's, unless a test names some: the
  // program's host calls then do not depend on what ran here before.
  set("KORVACFG_TEST_DOSEMU_ROOT", kNoDosemuRoot);
  // Applied last, so a test can override every default above: a TERM given here replaces
  // xterm-256color.
  for (const auto& [name, value] : options.environment) set(name, value);
  std::vector<std::string> result;
  for (const auto& [name, value] : values) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until exec. The closing null is what execve needs to find the end.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, before exec: signals as a fresh login would have them.
void ResetSignalsForChild() {
  // Exec keeps the blocked mask and ignored signals, so without this the program would inherit
  // whatever the test runner had set. SIGKILL and SIGSTOP cannot be changed and are left out.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
}

// What /proc/PID/syscall says about a blocked program: the call and its arguments.
struct BlockedCall {
  bool known = false;   // the file could be read
  bool inCall = false;  // blocked in a system call (not running)
  long number = -1;
  unsigned long long args[6] = {};
};

// The file holds "running", or a decimal call number followed by hexadecimal arguments, or a
// negative number when the process is blocked outside a system call. A line starting "0 0x0" gives
// number 0 and args[0] 0, which on x86-64 is a read of standard input. An unreadable file leaves
// known false, and BlockedOnInput then falls back to the process state.
BlockedCall ReadBlockedCall(pid_t pid) {
  BlockedCall call;
  std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty()) return call;
  call.known = true;
  std::istringstream in(text);
  std::string first;
  in >> first;
  if (first == "running" || first.empty() || first[0] == '-') return call;
  call.inCall = true;
  call.number = std::strtol(first.c_str(), nullptr, 10);
  for (auto& arg : call.args) {
    std::string word;
    if (!(in >> word)) break;
    arg = std::strtoull(word.c_str(), nullptr, 16);
  }
  return call;
}

// A wait for input with no timeout: read of standard input, or a poll or
// select without a time limit. A wait with a timeout (the lone-Esc decision) or
// a sleep (a pause, a retry) is not the program waiting for the operator.
bool IsEndlessInputWait(const BlockedCall& call) {
  // For ppoll, pselect6 and select the tested argument is a pointer to the time limit, and null
  // means none. Only read is checked for its descriptor; the other calls are judged by their
  // timeout alone.
  const auto* a = call.args;
  switch (call.number) {
    case SYS_read:
      return a[0] == 0;
    case SYS_ppoll:
      return a[2] == 0;
    case SYS_pselect6:
      return a[4] == 0;
#ifdef SYS_poll
    // Here the timeout is an int in milliseconds. The cast restores its sign: 0xffffffff becomes
    // -1, an endless wait, while 100 stays positive and does not count.
    case SYS_poll:
      return static_cast<int>(a[2]) < 0;
#endif
#ifdef SYS_select
    case SYS_select:
      return a[4] == 0;
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
      return static_cast<int>(a[3]) < 0;
#endif
    case SYS_epoll_pwait:
      return static_cast<int>(a[3]) < 0;
    default:
      return false;
  }
}

// The program's name stands in parentheses and may itself contain spaces or a closing one, so the
// state is looked for after the last: "7 (a) b) S 1" gives 'S'. A process that is gone gives '?'.
char ProcessState(pid_t pid) {
  std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// Code page 437 as the program draws it: graphic forms for 1 to 31 and 127,
// byte 0 as a space, 255 as a no-break space.
constexpr char32_t kCp437[] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// A glyph dropped or doubled in the table would shift every byte after it.
static_assert(sizeof kCp437 / sizeof kCp437[0] == 257, "256 glyphs and the terminator");

}  // namespace

// ---------------------------------------------------------------------------
// Code page 437

char32_t Cp437Glyph(std::uint8_t byte) {
  return kCp437[byte];
}

// Bytes 0 and 32 both draw a space, so a blank is reported as 0x20 and the search starts at 1; the
// result is never 0. A glyph outside the code page, such as the euro sign, gives -1.
int Cp437FromGlyph(char32_t glyph) {
  if (glyph == U' ') return 0x20;
  for (int byte = 1; byte < 256; ++byte) {
    if (kCp437[byte] == glyph) return byte;
  }
  return -1;
}

// The ranges choose one to four bytes, with six bits in each byte after the first. U+2554, a box
// corner, becomes E2 95 94.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// ---------------------------------------------------------------------------
// PC colours

int AnsiFromPcColour(int pc) {
  // PC colours keep blue in bit 0 and red in bit 2, ANSI the other way round; bit 3, the bright
  // bit, stays where it is. PC 12 has low bits 4, which map to 1, and with the bright bit gives
  // ANSI 9.
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (pc < 0 || pc > 15) return -1;
  return kAnsiOfPc[pc & 7] | (pc & 8);
}

int PcFromAnsiColour(int ansi) {
  // The mapping swaps bits 0 and 2, so it is its own inverse.
  return AnsiFromPcColour(ansi);
}

// Builds the text-mode attribute byte: foreground in bits 0 to 3, background in bits 4 to 6, blink
// in bit 7. A bright background has no place in it and gives -1. ANSI foreground 11 on background
// 4 with blink is PC 14 on 1, so 0x9E.
int PcAttribute(const Cell& cell) {
  if (cell.foreground < 0 || cell.foreground > 15 || cell.background < 0 || cell.background > 7) {
    return -1;
  }
  return PcFromAnsiColour(cell.foreground) | PcFromAnsiColour(cell.background) << 4 |
         (cell.blink ? 0x80 : 0);
}

// ---------------------------------------------------------------------------
// The session

TerminalSession::TerminalSession() = default;

// The child is killed and waited for first, so none outlives the session or stays a zombie. HangUp
// may already have closed the descriptors, hence the tests. The screen belongs to the emulator and
// goes with it.
TerminalSession::~TerminalSession() {
  if (running_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// Returns false with the reason in error_. Because pid_ keeps its value after the program ends, a
// session cannot be started again even then.
bool TerminalSession::Start(const StartOptions& options) {
  if (pid_ != -1) {
    error_ = "a session runs one program";
    return false;
  }
  rows_ = options.rows;
  columns_ = options.columns;

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, OnOutputCallback, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Before the reset, which already reports the cursor's start properties.
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);
  answerQueries_ = options.answerQueries;
  // These bytes go straight to the emulator, so they set up the screen without appearing in the
  // program's logged output.
  if (!options.terminalSetup.empty()) {
    vterm_input_write(vterm_, options.terminalSetup.data(), options.terminalSetup.size());
    vterm_screen_flush_damage(screen_);
  }

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // openpty + fork + login_tty is forkpty in steps: the modes are read before
  // the child exists, so the program cannot have changed them yet.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  SetCloseOnExec(master_);
  SetCloseOnExec(slave_);
  // A non-blocking master lets SendKeys notice a full input queue as EAGAIN and keep reading
  // output, instead of blocking while the program waits for that output to be read.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &modesAtStart_);

  std::vector<std::string> argv;
  argv.push_back(options.argv0.empty() ? options.program : options.argv0);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> argvPointers = PointersTo(argv);
  std::vector<char*> environmentPointers = PointersTo(environment);

  // Tells a failed start from a good one. A successful exec closes the child's write end and the
  // parent reads end of file; a failure sends its errno through the pipe first.
  int execReport[2];
  if (pipe2(execReport, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    close(execReport[0]);
    close(master_);
    ResetSignalsForChild();
    int failure = 0;
    if (login_tty(slave_) != 0) failure = errno;
    if (failure == 0 && !options.workingDirectory.empty() &&
        chdir(options.workingDirectory.c_str()) != 0) {
      failure = errno;
    }
    if (failure == 0) {
      execve(options.program.c_str(), argvPointers.data(), environmentPointers.data());
      failure = errno;
    }
    [[maybe_unused]] ssize_t written = write(execReport[1], &failure, sizeof failure);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  // The parent's copy must be closed before the read, or end of file would never come and a
  // successful start would hang here.
  close(execReport[1]);
  int failure = 0;
  ssize_t got;
  do {
    got = read(execReport[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(execReport[0]);
  // Set before the failure check, because Reap does nothing while running_ is false and the failed
  // child would stay a zombie.
  running_ = true;
  lastActivity_ = Clock::now();
  if (got == static_cast<ssize_t>(sizeof failure)) {
    Reap(true);
    error_ = "cannot start " + options.program + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

// Writes all bytes, going on after partial writes, and stops once HangUp has closed the terminal.
// The new lastActivity_ restarts the quiet window, so WaitUntilReady gives the program time to
// react before it accepts the screen.
void TerminalSession::SendKeys(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        ReadAvailable(5ms);  // let the program drain its input first
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  lastActivity_ = Clock::now();
}

void TerminalSession::SendSignal(int signal) {
  // Once the child is reaped its number may belong to another process, so nothing is sent then.
  if (running_) kill(pid_, signal);
  lastActivity_ = Clock::now();
}

void TerminalSession::Resize(int columns, int rows) {
  ReadAvailable(0ms);  // what was written for the old size lands there first
  rows_ = rows;
  columns_ = columns;
  // The emulator changes size before the kernel is told: TIOCSWINSZ raises SIGWINCH, and the
  // program may redraw for the new size at once.
  vterm_set_size(vterm_, rows, columns);
  vterm_screen_flush_damage(screen_);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
  lastActivity_ = Clock::now();
}

// Reads the last output, then closes both ends; losing the master makes the kernel send SIGHUP to
// the program's session. The -1 values turn later reads, writes and mode queries into failures or
// no-ops. The program still has to be reaped, for example by WaitForExit.
void TerminalSession::HangUp() {
  ReadAvailable(0ms);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

// The property decides which member of the value union is valid. The cursor's position does not
// come this way; CursorState asks the emulator for it.
void TerminalSession::OnTermProp(int prop, const void* value) {
  const auto* v = static_cast<const VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      cursor_.visible = v->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      cursor_.blinking = v->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      cursor_.shape = v->number == VTERM_PROP_CURSORSHAPE_BLOCK       ? CursorShape::kBlock
                      : v->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::kUnderline
                      : v->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT  ? CursorShape::kBarLeft
                                                                      : CursorShape::kUnknown;
      break;
    default:
      break;
  }
}

// Replies of the emulated terminal (to a status query) go back as input.
void TerminalSession::OnOutput(const char* bytes, std::size_t length) {
  // Runs inside vterm_input_write, so inside ReadAvailable. It therefore does not wait by reading
  // more output, which would enter the emulator again; on an error other than EINTR the rest of
  // the reply is dropped.
  if (master_ < 0 || !answerQueries_) return;
  while (length > 0) {
    ssize_t written = write(master_, bytes, length);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

namespace {

// The number of bytes at the end of `bytes` that begin a UTF-8 character but
// do not finish it (0 when the text ends on a whole character).
std::size_t IncompleteUtf8Tail(const std::string& bytes) {
  // Looks back over at most three bytes for the lead byte. For a text ending in E2 95 it passes
  // 95, finds E2 two bytes back needing three, and returns 2; with 94 added the character is whole
  // and the result is 0.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

// Waits up to the given time for the first bytes only, then takes what else is there without
// waiting. Returns whether anything was read.
bool TerminalSession::ReadAvailable(std::chrono::milliseconds wait) {
  if (master_ < 0) return false;
  bool any = false;
  pollfd input{master_, POLLIN, 0};
  int timeout = static_cast<int>(wait.count());
  while (poll(&input, 1, timeout) > 0 && (input.revents & POLLIN)) {
    char bytes[65536];
    ssize_t count = read(master_, bytes, sizeof bytes);
    if (count <= 0) break;
    output_.append(bytes, static_cast<std::size_t>(count));
    // Starts at the bytes held back last time, so the emulator gets characters whole. With 10
    // bytes logged, 2 of them held back, and 5 new ones, from is 15 - 5 - 2 = 8, and 7 bytes are
    // fed if the text now ends on a whole character.
    const std::size_t from = output_.size() - static_cast<std::size_t>(count) - heldBack_;
    heldBack_ = IncompleteUtf8Tail(output_);
    vterm_input_write(vterm_, output_.data() + from, output_.size() - heldBack_ - from);
    any = true;
    timeout = 0;
  }
  if (any) {
    vterm_screen_flush_damage(screen_);
    lastActivity_ = Clock::now();
  }
  return any;
}

// Without block this only looks: waitpid gives 0 while the program runs, and nothing changes. The
// first success clears running_ and fills exit_, and later calls return at once.
void TerminalSession::Reap(bool block) {
  if (!running_) return;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return;
  running_ = false;
  if (WIFEXITED(status)) {
    exit_.exited = true;
    exit_.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_.signal = WTERMSIG(status);
  }
}

// Counts typed bytes the program has not read. Without this check a program still blocked from
// before the keys arrived would look ready.
bool TerminalSession::InputPending() const {
  if (slave_ < 0) return false;
  int pending = 0;
  return ioctl(slave_, FIONREAD, &pending) == 0 && pending > 0;
}

// The fallback state 'S' also covers sleeps and timed waits, which is why WaitUntilReady asks for
// the longer silence in that case.
bool TerminalSession::BlockedOnInput() const {
  BlockedCall call = ReadBlockedCall(pid_);
  if (call.known) return call.inCall && IsEndlessInputWait(call);
  return ProcessState(pid_) == 'S';
}

// Ready means four things at once: enough silence, no unread keys, an endless wait for input, and
// no output that slipped in during those checks. With the 40 ms window, output 15 ms after a key
// makes the screen ready at 55 ms at the earliest. False means the program ended or the time ran
// out.
bool TerminalSession::WaitUntilReady(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const bool precise = ReadBlockedCall(pid_).known;
  const auto quiet = precise ? kQuietWindow : kQuietWindowWithoutSyscallInfo;
  for (;;) {
    ReadAvailable(10ms);
    Reap(false);
    if (!running_) {
      ReadAvailable(0ms);
      return false;
    }
    if (Clock::now() - lastActivity_ >= quiet && !InputPending() && BlockedOnInput() &&
        !ReadAvailable(0ms)) {
      return true;
    }
    if (Clock::now() > deadline) return false;
  }
}

// Row 0 searches the whole screen, but row by row, so text that wraps onto the next row is not
// found.
bool TerminalSession::ScreenContains(int row, std::string_view text) const {
  if (row > 0) return RowText(row).find(text) != std::string::npos;
  for (int r = 1; r <= rows_; ++r) {
    if (RowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

bool TerminalSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitForTextOnRow(0, text, timeout);
}

bool TerminalSession::WaitForTextOnRow(int row, std::string_view text,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (ScreenContains(row, text)) return true;
    // After the program has ended its remaining output is still read, and the search gives up only
    // when none is left, without waiting for the timeout.
    if (!running_ && !ReadAvailable(0ms)) return ScreenContains(row, text);
    ReadAvailable(10ms);
    Reap(false);
    if (Clock::now() > deadline) return ScreenContains(row, text);
  }
}

// Output is read during the wait because a program blocked on a full terminal could never exit.
// The last loop collects what it wrote just before the end.
bool TerminalSession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running_) {
    ReadAvailable(10ms);
    Reap(false);
    if (running_ && Clock::now() > deadline) return false;
  }
  while (ReadAvailable(0ms)) {
  }
  return true;
}

void TerminalSession::Pump(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    ReadAvailable(5ms);
    Reap(false);
  }
}

// ---------------------------------------------------------------------------
// Reading the screen

Cell TerminalSession::CellAt(int column, int row) const {
  // Columns and rows count from 1 here and from 0 in libvterm. A cell never written holds no
  // character and is reported as a space.
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  Cell cell;
  cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.cp437 = Cp437FromGlyph(cell.character);
  cell.foreground = ColourIndex(raw.fg, true);
  cell.background = ColourIndex(raw.bg, false);
  cell.bold = raw.attrs.bold;
  cell.blink = raw.attrs.blink;
  cell.reverse = raw.attrs.reverse;
  cell.underline = raw.attrs.underline != 0;
  return cell;
}

// Blank cells become spaces, so the row keeps its full width. An offset in this UTF-8 text is not
// a column, since a box glyph takes three bytes; RowBytes has one byte per column.
std::string TerminalSession::RowText(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    if (raw.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      text += Utf8(static_cast<char32_t>(raw.chars[i]));
    }
  }
  return text;
}

std::string TerminalSession::RowBytes(int row) const {
  std::string bytes;
  if (row < 1 || row > rows_) return bytes;
  for (int column = 1; column <= columns_; ++column) {
    int byte = CellAt(column, row).cp437;
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

std::string TerminalSession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = RowText(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    if (row < rows_) text += '\n';
  }
  return text;
}

Cursor TerminalSession::CursorState() const {
  Cursor cursor = cursor_;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  cursor.row = position.row + 1;
  cursor.column = position.col + 1;
  return cursor;
}

std::string TerminalSession::Describe() const {
  std::ostringstream out;
  if (running_) {
    out << "program running (pid " << pid_ << ")";
  } else if (exit_.exited) {
    out << "program exited with code " << exit_.code;
  } else {
    out << "program killed by signal " << exit_.signal;
  }
  Cursor cursor = CursorState();
  out << "; cursor at column " << cursor.column << ", row " << cursor.row
      << (cursor.visible ? ", visible" : ", hidden") << "\n";
  if (screen_ == nullptr) return out.str();
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    out << number << RowText(row) << "|\n";
  }
  return out.str();
}

// ---------------------------------------------------------------------------
// Terminal modes and CPU time

bool TerminalSession::ModesNow(termios& modes) const {
  // On Linux the master reports the modes of the slave side, so this sees what the program has
  // set.
  return master_ >= 0 && tcgetattr(master_, &modes) == 0;
}

// Compares with the modes Start read before the child existed. Fields are compared one by one, so
// each change can be named, as in "c_cc[6] 0x1 -> 0x0; "; the text is empty when all are equal.
bool TerminalSession::ModesRestored(std::string* difference) const {
  termios now{};
  if (!ModesNow(now)) {
    if (difference != nullptr) *difference = "the terminal modes cannot be read";
    return false;
  }
  std::string differs;
  auto compare = [&differs](const char* name, unsigned long before, unsigned long after) {
    if (before != after)
      differs += std::string(name) + " " + Hex(before) + " -> " + Hex(after) + "; ";
  };
  const termios& was = modesAtStart_;
  compare("c_iflag", was.c_iflag, now.c_iflag);
  compare("c_oflag", was.c_oflag, now.c_oflag);
  compare("c_cflag", was.c_cflag, now.c_cflag);
  compare("c_lflag", was.c_lflag, now.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    std::string name = "c_cc[" + std::to_string(i) + "]";
    compare(name.c_str(), was.c_cc[i], now.c_cc[i]);
  }
  compare("ispeed", cfgetispeed(&was), cfgetispeed(&now));
  compare("ospeed", cfgetospeed(&was), cfgetospeed(&now));
  if (difference != nullptr) *difference = differs;
  return differs.empty();
}

// User plus system time so far, in clock ticks; two readings show how much the program worked
// between them. -1 when it is not running or the file cannot be read.
long TerminalSession::CpuTicks() const {
  if (!running_) return -1;
  std::string text = ReadSmallFile("/proc/" + std::to_string(pid_) + "/stat");
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = -1;
  long stime = -1;
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::strtol(field.c_str(), nullptr, 10);
    if (number == 15) stime = std::strtol(field.c_str(), nullptr, 10);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// ---------------------------------------------------------------------------
// Files and helper programs

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base ? base : "/tmp") + "/korvacfg-e2e-XXXXXX";
  // mkdtemp writes the final name over the X's in pattern, so the path is taken only afterwards.
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

// Gives the exit code, with 127 also when exec fails, or -1 when the program could not be started
// or died by a signal. execv does not search PATH, so the first entry must be a path.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers = PointersTo(arguments);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int nullInput = open("/dev/null", O_RDONLY);
    dup2(nullInput, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string collected;
  char bytes[4096];
  ssize_t count;
  // Reads to end of file before waiting for the child: one that filled the pipe would block and
  // never exit if the wait came first.
  while ((count = read(pipeFds[0], bytes, sizeof bytes)) != 0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    collected.append(bytes, static_cast<std::size_t>(count));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An unopened file gives false and leaves bytes as they were; an empty one gives true and empty
// text.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return true;
}

// An error, such as a folder that may not be searched, counts as not existing.
bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace e2e
