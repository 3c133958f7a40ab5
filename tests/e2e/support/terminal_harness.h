// Runs a program under a pseudo-terminal (80 x 25 unless said otherwise, and
// resizable) and reads its screen back
// through a real terminal emulator (libvterm), so that end-to-end tests see what
// an operator would see: characters, colours, blink, the cursor and its shape.
//
// Typical use:
//   TerminalSession term;
//   ASSERT_TRUE(term.Start({.program = KorvacfgPath(), .workingDirectory = dir}));
//   ASSERT_TRUE(term.WaitUntilReady()) << term.Describe();
//   term.SendKeys("u");
//   EXPECT_EQ(term.RowText(18), "...");
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the harnesses give the program as the folder of dosemu2's lock folders
// when a test names none: a path where there are none (a test of the real
// dosemu2 passes "/tmp").
inline constexpr const char* kNoDosemuRoot = "/nonexistent/korvacfg-no-dosemu2";

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;

// Keys as a terminal (xterm, unless said otherwise) sends them.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";        // xterm
inline constexpr std::string_view kHomeVt220 = "\x1b[1~";  // VT220, Linux console
inline constexpr std::string_view kHomeSs3 = "\x1bOH";     // xterm application cursor mode
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kEndVt220 = "\x1b[4~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF10 = "\x1b[21~";
}  // namespace keys

// Palette index of a colour as libvterm reports it: 0-7 for SGR 30-37 / 40-47,
// 8-15 for SGR 90-97 / 100-107; the terminal's own default colour is kDefaultColour.
inline constexpr int kDefaultColour = -1;
inline constexpr int kRgbColour = -2;  // a direct colour, which the program never sends

struct Cell {
  char32_t character = U' ';  // the glyph shown (an empty cell reads as a space)
  int cp437 = 0x20;           // its code page 437 byte, or -1 when it has none
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// The program sends PC colours as ANSI ones: PC blue (1) is ANSI blue (4), PC
// cyan (3) ANSI cyan (6), PC red (4) ANSI red (1), PC brown (6) ANSI yellow (3);
// 8-15 are the bright forms of 0-7 in both.
int AnsiFromPcColour(int pc);
int PcFromAnsiColour(int ansi);
// The cell as a PC attribute byte (foreground | background << 4 | blink << 7);
// -1 when a colour is the terminal's default or the background is bright.
int PcAttribute(const Cell& cell);

enum class CursorShape { kBlock, kUnderline, kBarLeft, kUnknown };

struct Cursor {
  int column = 1;  // 1-based, as the program counts
  int row = 1;
  bool visible = true;
  bool blinking = true;
  CursorShape shape = CursorShape::kBlock;
};

struct StartOptions {
  std::string program;                 // path of the program to run
  std::vector<std::string> arguments;  // without argv[0]
  std::string argv0;                   // argv[0]; the program path when empty
  std::string workingDirectory;        // the current directory when empty
  // Added to (or replacing) the child's environment. The child gets a small
  // fixed environment (PATH, HOME, TERM=xterm-256color, LANG=C.UTF-8 and the
  // sanitizer options of the test run) so that the tester's shell cannot leak in.
  std::vector<std::pair<std::string, std::string>> environment;
  int columns = 80;
  int rows = 25;
  // Bytes the emulated terminal takes before the program starts, as if another
  // program had left them (such as "\x1b[6 q" for a steady bar cursor).
  std::string terminalSetup;
  // Whether the emulated terminal answers queries (a status or cursor style
  // query); a terminal that does not is silent.
  bool answerQueries = true;
};

struct ExitStatus {
  bool exited = false;  // ended by exit() with `code`
  int code = -1;
  int signal = 0;  // or killed by this signal
};

class TerminalSession {
 public:
  TerminalSession();
  ~TerminalSession();  // kills a child that still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts the program; false (with LastError) when the pty or the exec fails.
  bool Start(const StartOptions& options);
  const std::string& LastError() const { return error_; }
  pid_t Pid() const { return pid_; }

  // Input. Bytes go to the program exactly as given.
  void SendKeys(std::string_view bytes);
  void SendSignal(int signal);
  // The window changes its size, as a terminal's does: the emulator's grid
  // first, then the pty's size, which sends the program SIGWINCH.
  void Resize(int columns, int rows);
  // Closes our side of the pty: the program sees a hang-up / end of input.
  // The screen stays readable; the terminal modes can no longer be read.
  void HangUp();

  // Waiting. All of them read and decode the program's output meanwhile.
  //
  // Ready: the program is blocked reading its input without a timer (no key
  // pending in the pty, no Esc timeout running) and no output has come for a
  // short quiet window. False on timeout or when the program has ended.
  bool WaitUntilReady(std::chrono::milliseconds timeout = 15s);
  // True as soon as `text` (UTF-8) stands somewhere on the screen (or on `row`).
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 15s);
  bool WaitForTextOnRow(int row, std::string_view text, std::chrono::milliseconds timeout = 15s);
  // Waits for the program's end and reads the rest of its output.
  bool WaitForExit(std::chrono::milliseconds timeout = 15s);
  bool Running() const { return running_; }
  ExitStatus Exit() const { return exit_; }
  // Reads output for the given time, whatever the program does.
  void Pump(std::chrono::milliseconds duration);

  // The screen. Rows and columns are 1-based.
  std::string RowText(int row) const;   // UTF-8, trailing spaces kept (80 glyphs)
  std::string RowBytes(int row) const;  // code page 437; '?' for a glyph outside it
  std::string ScreenText() const;       // all rows, trailing spaces cut, '\n' between
  Cell CellAt(int column, int row) const;
  Cursor CursorState() const;
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int BellCount() const { return bells_; }
  // The screen, the cursor and the exit status, for a failure message.
  std::string Describe() const;

  // Every byte the program wrote to the terminal, and a mark to look at the
  // bytes written after it.
  const std::string& Output() const { return output_; }
  void MarkOutput() { mark_ = output_.size(); }
  std::string OutputSinceMark() const { return output_.substr(mark_); }

  // The pty's modes when the program started, and now (read on the master,
  // which works after the program has ended). False when they cannot be read.
  const termios& ModesAtStart() const { return modesAtStart_; }
  bool ModesNow(termios& modes) const;
  // True when the modes now are those of the start; `difference` says what differs.
  bool ModesRestored(std::string* difference = nullptr) const;

  // CPU time the program has used so far (user + system), in clock ticks; -1
  // when it cannot be read.
  long CpuTicks() const;

  // libvterm callbacks (public so that the static callback table can reach them).
  void OnTermProp(int prop, const void* value);
  void OnBell() { ++bells_; }
  void OnOutput(const char* bytes, std::size_t length);

 private:
  bool ReadAvailable(std::chrono::milliseconds wait);
  void Reap(bool block);
  bool BlockedOnInput() const;
  bool InputPending() const;
  bool ScreenContains(int row, std::string_view text) const;

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;  // kept open to see whether the program has taken its input
  pid_t pid_ = -1;
  bool running_ = false;
  ExitStatus exit_;
  int rows_ = 25;
  int columns_ = 80;
  std::string error_;
  std::string output_;
  // How many bytes at the end of output_ are the start of a UTF-8 character
  // whose other bytes have not come yet: libvterm takes a character split
  // between two writes for two bad ones, so it is handed over whole.
  std::size_t heldBack_ = 0;
  std::size_t mark_ = 0;
  termios modesAtStart_{};
  Cursor cursor_;
  int bells_ = 0;
  bool answerQueries_ = true;
  std::chrono::steady_clock::time_point lastActivity_;
};

// Where the build put the programs under test (the test executables are
// compiled with KORVACFG_BUILD_DIR).
#ifdef KORVACFG_BUILD_DIR
inline std::string BuildDir() {
  return KORVACFG_BUILD_DIR;
}
inline std::string KorvacfgPath() {
  return BuildDir() + "/korvacfg";
}
inline std::string MakeDemoGamePath() {
  return BuildDir() + "/make_demo_game";
}
#endif

// A fresh directory under the system's temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Runs a program to its end without a terminal; its exit code, or -1.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// File helpers for fixtures and checks: whole files as bytes.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool FileExists(const std::string& path);

// Code page 437 <-> Unicode as the program draws it (byte 0 as a space).
char32_t Cp437Glyph(std::uint8_t byte);
int Cp437FromGlyph(char32_t glyph);
std::string Utf8(char32_t glyph);

}  // namespace e2e
