// An install under a file-size limit (RLIMIT_FSIZE) that the entry crosses:
// the program is not ended by SIGXFSZ but stops with the runtime error of a
// failed write and a line that names the limit, and the list is byte for byte
// as it was, also where the append began at a ^Z that it wrote over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/dialogue_fixture.h"
#include "tests/e2e/support/command_runner.h"

namespace e2e {
namespace {

class FileSizeLimit : public DialogueTest {};

TEST_F(FileSizeLimit, TheAppendIsReportedAndUndone) {
  // Long lines of other modules, so that the list is larger than anything
  // else the program writes (the limit holds for every file it writes).
  const std::string longLine = "Other module|" + std::string(20000, 'x') + "\r\n";
  struct Case {
    const char* what;
    std::string list;
  };
  const Case cases[] = {
      {"appended at the end", longLine + longLine},
      {"appended over a ^Z", longLine + longLine + "\x1a" + "tail"},
  };
  for (const Case& c : cases) {
    std::remove(MailFile("IGM1.DAT").c_str());
    MakeGame({"--planets", "3", "--no-settings", "--raw", "1=" + c.list});
    std::string list;
    ASSERT_TRUE(ReadFileBytes(MailFile("IGM1.DAT"), list));
    ASSERT_EQ(list, c.list);
    CommandOptions options;
    options.program = DoorDir() + "/korvacfg";
    options.arguments = {"install", "--planet", "1", "--game", GameDir()};
    options.workingDirectory = DoorDir();
    options.environment = {{"KORVACFG_TEST_CLOCK", "virtual"}};
    options.fileSizeLimit = static_cast<long>(c.list.size()) + 10;  // the entry crosses it
    CommandResult run = RunCommand(options);
    EXPECT_EQ(run.signal, 0) << c.what << "\n" << run.Describe();
    EXPECT_EQ(run.code, 101) << c.what << "\n" << run.Describe();
    EXPECT_NE(
        run.err.find("IGM1.DAT not changed: the file has reached the host's file-size limit."),
        std::string::npos)
        << c.what << "\n"
        << run.Describe();
    EXPECT_NE(run.err.find("Runtime error 101 at"), std::string::npos) << c.what;
    ASSERT_TRUE(ReadFileBytes(MailFile("IGM1.DAT"), list));
    EXPECT_EQ(list, c.list) << c.what;
  }
}

}  // namespace
}  // namespace e2e
