// A game on disk and KORVACFG started in its door folder, for the dialogue
// tests: the game is made by the fixture tool, the program runs under the pty.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/support/terminal_harness.h"
#include "tests/e2e/support/test_game.h"

namespace e2e {

// Another program holding a game file open, as the game on another node does;
// `lock` ("START:LENGTH") also locks a record of it.
class HeldFile {
 public:
  HeldFile(const std::string& mode, const std::string& seconds, const std::string& path,
           const std::string& lock = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::string holdfile = BuildDir() + "/holdfile";
      // As the program's runs: no dosemu2 lock folders of the machine's.
      setenv("KORVACFG_TEST_DOSEMU_ROOT", kNoDosemuRoot, 0);
      if (lock.empty()) {
        execl(holdfile.c_str(), "holdfile", mode.c_str(), seconds.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
      }
      execl(holdfile.c_str(), "holdfile", "--lock", lock.c_str(), mode.c_str(), seconds.c_str(),
            path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buffer[64] = {};
    ssize_t got = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    held_ = got > 0 && std::string(buffer).rfind("held", 0) == 0;
  }
  ~HeldFile() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class DialogueTest : public ::testing::Test {
 protected:
  // The game in <scratch>/GAME, the door folder <scratch>/RESORT.
  void MakeGame(const std::vector<std::string>& options = {}) {
    std::string output;
    ASSERT_TRUE(game_.Make(options, &output)) << output;
  }

  std::string GameDir() const { return game_.GameDir(); }
  std::string DoorDir() const { return game_.DoorDir(); }
  std::string MailFile(const std::string& name) const { return GameDir() + "/MAIL/" + name; }
  std::string Entry() const { return game_.Entry(); }

  void Start(std::vector<std::pair<std::string, std::string>> environment = {}) {
    StartOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.workingDirectory = DoorDir();
    options.environment = std::move(environment);
    ASSERT_TRUE(term_.Start(options)) << term_.LastError();
    ASSERT_TRUE(term_.WaitForText("Your choice")) << term_.Describe();
    ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe();
  }

  // From the main menu: the dialogue's key, then the game directory typed over
  // the proposed one.
  void OpenDialogue(std::string_view key) {
    term_.SendKeys(key);
    ASSERT_TRUE(term_.WaitForText("Directory :")) << term_.Describe();
    ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe();
    term_.SendKeys(GameDir());
    term_.SendKeys(keys::kEnter);
  }

  void Expect(std::string_view text) {
    ASSERT_TRUE(term_.WaitForText(text)) << "waiting for: " << text << "\n" << term_.Describe();
  }
  void Ready() { ASSERT_TRUE(term_.WaitUntilReady()) << term_.Describe(); }
  void Press(std::string_view keys) {
    Ready();
    term_.SendKeys(keys);
  }

  std::string Read(const std::string& path) const {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
    return bytes;
  }

  void QuitAndExpectCode(int code) {
    Press("q");
    ASSERT_TRUE(term_.WaitForExit()) << term_.Describe();
    EXPECT_EQ(term_.Exit().code, code) << term_.Describe();
  }

  TestGame game_;
  TerminalSession term_;
};

}  // namespace e2e
