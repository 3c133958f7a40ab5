// The module list readers: the summary that the install's count, status and
// check use, and the removal's filtered copy, on lists written to a temporary
// drive. What a torn end is, lines longer than the reading buffer, and a
// marker across two of its pieces.
#include "app/module_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/installer_state.h"
#include "platform/io_result.h"
#include "tests/unit/temp_drive.h"
#include "tests/unit/test_support.h"

namespace {

const std::string kMarker(kModuleMarker);
const std::string kEntry = kMarker + "|C:\\DOOR\\KORVA.EXE *";
const std::string kNuls(std::string(3, '\0'));
// Must equal the size of the readers' own buffer. With another value the tests below still run,
// but their markers and line ends no longer fall on the edge between two pieces.
constexpr std::size_t kBufferSize = 32768;  // what the readers read through

class ModuleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsoleForTest();
    gInstaller.programDir = Str("C:\\DOOR\\");
    gInstaller.gameDir = Str("C:\\GAME\\");
    WriteHostFile(drive_.C("GAME/MAIL/.keep"), "");
  }

  // Each call replaces IGM7.DAT whole, so one test can go through many lists. The I/O result is
  // checked after the summary is taken and so covers its reading.
  ListSummary Summary(const std::string& bytes) {
    WriteHostFile(drive_.C("GAME/MAIL/IGM7.DAT"), bytes);
    ListSummary summary = SummarizeModuleList(ModuleListName(7));
    EXPECT_EQ(LastIoResult(), 0);
    return summary;
  }

  // The filtered copy, as the removal writes it to the backup file.
  std::string Filtered(const std::string& bytes, FilteredList* counts = nullptr) {
    WriteHostFile(drive_.C("GAME/MAIL/IGM7.DAT"), bytes);
    FilteredList filtered = FilterModuleList(ModuleListName(7), ModuleBackupName(7), false);
    EXPECT_EQ(LastIoResult(), 0);
    if (counts != nullptr) *counts = filtered;
    EXPECT_EQ(ReadHostFile(drive_.C("GAME/MAIL/IGM7.DAT")), bytes) << "the list is only read";
    return ReadHostFile(drive_.C("GAME/MAIL/IGM7.BAK"));
  }

  TempDrive drive_;
};

struct TornCase {
  const char* what;
  std::string bytes;
  bool torn;
  std::int64_t tornAt;  // where the torn end starts (when torn)
  int lines;            // lines that stand for modules
  int entries;
};

// The text after the last line end is torn when it is a proper prefix of the entry, NUL bytes, or
// the first followed by the second. The complete entry, or one further byte of another kind, makes
// it an ordinary line: six bytes of the entry are torn, the same six and an X count as a line.
TEST_F(ModuleListTest, TornEndIsNulsOrAProperPrefixOfTheEntryAfterTheLastLineEnd) {
  const std::string a = "OTHER|A *\r\n";  // 11 bytes
  // A lone CR ends a line too, so the torn end after those 10 bytes starts at 10. A ^Z ends the
  // text: right after the last line it leaves nothing behind that line, hence one line and no torn
  // end.
  const std::vector<TornCase> table = {
      {"NUL bytes after the last line", a + kNuls, true, 11, 1, 0},
      {"NUL bytes only, no line end at all", std::string(5, '\0'), true, 0, 0, 0},
      {"a prefix of the entry", a + kEntry.substr(0, 7), true, 11, 1, 0},
      {"a prefix holding the whole marker", a + kEntry.substr(0, kMarker.size() + 4), true, 11, 1,
       0},
      {"a prefix and NUL bytes", a + kEntry.substr(0, 9) + kNuls, true, 11, 1, 0},
      {"a prefix written over a ^Z", a + kEntry.substr(0, 5) + "\x1a\x1a", true, 11, 1, 0},
      {"a prefix after a lone CR", "OTHER|A *\r" + kEntry.substr(0, 3), true, 10, 1, 0},
      {"the entry's first byte alone", a + "`", true, 11, 1, 0},
      {"the whole entry without its line end", a + kEntry, false, 0, 2, 1},
      {"the whole entry and NUL bytes", a + kEntry + kNuls, false, 0, 2, 1},
      {"the entry with its line end", a + kEntry + "\r\n", false, 0, 2, 1},
      {"another module's line without line end", a + "OTHER|B *", false, 0, 2, 0},
      {"a prefix, then other bytes", a + kEntry.substr(0, 6) + "X", false, 0, 2, 0},
      {"NUL bytes, then other bytes", a + kNuls + "X", false, 0, 2, 0},
      {"the marker in other letter case", a + "`!m`3ir", false, 0, 2, 0},
      {"a prefix with a line end is a line", a + kEntry.substr(0, 7) + "\r\n", false, 0, 2, 0},
      {"an empty file is one empty line", "", false, 0, 1, 0},
      {"a ^Z right after the last line", a + "\x1a" + kNuls, false, 0, 1, 0},
  };
  for (const TornCase& c : table) {
    SCOPED_TRACE(c.what);
    ListSummary summary = Summary(c.bytes);
    EXPECT_EQ(summary.tornEnd, c.torn);
    if (c.torn) {
      EXPECT_EQ(summary.tornAt, c.tornAt);
      // The length leaves out the ^Z bytes: 11 + 5 + 2 = 18 bytes give 18 - 11 - 2 = 5. back()
      // needs a non-empty string, which holds because the empty list is not torn.
      EXPECT_EQ(summary.tornLength, static_cast<std::int64_t>(c.bytes.size()) - c.tornAt -
                                        (c.bytes.back() == '\x1a' ? 2 : 0));
    }
    EXPECT_EQ(summary.lines, c.lines);
    EXPECT_EQ(summary.entries, c.entries);
  }
}

TEST_F(ModuleListTest, LinesOfNulBytesElsewhereAreCountedApart) {
  // Three NULs and later a single NUL have a line end, the last three have none. Only the line end
  // tells a NUL line from a torn end.
  ListSummary summary =
      Summary("A\r\n" + kNuls + "\r\nB\r\n" + std::string(1, '\0') + "\r\n" + kNuls);
  EXPECT_EQ(summary.nulLines, 2);
  EXPECT_EQ(summary.lines, 4);  // both NUL lines stand for modules; the torn end does not
  EXPECT_TRUE(summary.tornEnd);
  EXPECT_EQ(Summary("A\r\nB\r\n").nulLines, 0);
}

TEST_F(ModuleListTest, MarkerIsFoundAnywhereInALineLongerThanTheBuffer) {
  // At the start of a piece, across two pieces at every split, deep in the line.
  for (std::size_t before : {kBufferSize - 1, kBufferSize - 10, kBufferSize - kMarker.size(),
                             kBufferSize, 3 * kBufferSize + 5}) {
    SCOPED_TRACE(before);
    // The three bytes of the first line and the before - 3 fillers put the marker exactly at
    // offset before. At kBufferSize - 1 its first byte is the last of one piece and the rest opens
    // the next.
    ListSummary summary = Summary("A\r\n" + std::string(before - 3, 'x') + kMarker + "yy\r\n");
    EXPECT_EQ(summary.entries, 1);
    EXPECT_EQ(summary.lines, 2);
  }
  // A marker cut by a line end is no marker, whatever lies in the buffer.
  EXPECT_EQ(Summary(std::string(kBufferSize - 8, 'x') + kMarker.substr(0, 8) + "\r\n" +
                    kMarker.substr(8) + "\r\n")
                .entries,
            0);
}

TEST_F(ModuleListTest, TornEndLongerThanTheBufferIsStillTorn) {
  // The torn end is 4 + 98304 bytes long, so what has matched so far must survive several refills
  // of the buffer.
  ListSummary summary = Summary("A\r\n" + kEntry.substr(0, 4) + std::string(3 * kBufferSize, '\0'));
  EXPECT_TRUE(summary.tornEnd);
  EXPECT_EQ(summary.tornAt, 3);
  EXPECT_EQ(summary.lines, 1);
}

struct FilterCase {
  const char* what;
  std::string bytes;
  std::string kept;
  int removed;
  bool torn;
};

// Line ends come out as CR LF: a last line without one gains it and a lone CR becomes CR LF, while
// a lone LF stays as a byte inside its line. The removed count covers entries only; a torn end
// shows in its own flag.
TEST_F(ModuleListTest, FilteredCopyKeepsOtherLinesWholeAndLeavesOutEntriesAndTornEnd) {
  const std::string longLine(3 * kBufferSize + 17, 'L');
  // The marker comes 65536 bytes into the line, after two buffers' worth of it, and still nothing
  // of the line may be left in the copy.
  const std::string longEntry = std::string(2 * kBufferSize, 'x') + kMarker;
  const std::string crAtBufferEnd(kBufferSize - 1, 'c');  // its CR is the buffer's last byte
  // Looks like a torn end for 65536 bytes until its CR LF makes it a line, so all those NULs must
  // reach the copy after all.
  const std::string nulLine(2 * kBufferSize, '\0');
  const std::vector<FilterCase> table = {
      {"entries among others", "A\r\n" + kEntry + "\r\nB\r\n" + kEntry + "\r\n", "A\r\nB\r\n", 2,
       false},
      {"a torn end left out", "A\r\nB\r\n" + kEntry.substr(0, 6) + kNuls, "A\r\nB\r\n", 0, true},
      {"an entry and a torn end", kEntry + "\r\nA\r\n" + kNuls, "A\r\n", 1, true},
      {"a line longer than the buffer kept whole", "A\r\n" + longLine + "\r\nB",
       "A\r\n" + longLine + "\r\nB\r\n", 0, false},
      {"a long line whose marker comes late", "A\r\n" + longEntry + "\r\nB\r\n", "A\r\nB\r\n", 1,
       false},
      {"a CR at the end of the buffer", crAtBufferEnd + "\r\nB\r\n", crAtBufferEnd + "\r\nB\r\n", 0,
       false},
      {"a long NUL line with its line end kept", nulLine + "\r\nB\r\n", nulLine + "\r\nB\r\n", 0,
       false},
      {"a prefix of the entry with its line end kept", kEntry.substr(0, 9) + "\r\n",
       kEntry.substr(0, 9) + "\r\n", 0, false},
      {"a prefix that goes on as another line", kEntry.substr(0, 9) + "ZZ\r\n",
       kEntry.substr(0, 9) + "ZZ\r\n", 0, false},
      {"NULs that go on as another line", std::string(kBufferSize + 3, '\0') + "Q",
       std::string(kBufferSize + 3, '\0') + "Q\r\n", 0, false},
      {"lone CR and lone LF", "A\rB\nC\r\n", "A\r\nB\nC\r\n", 0, false},
      {"text after a ^Z is not copied",
       "A\r\n\x1a"
       "B\r\n",
       "A\r\n", 0, false},
      {"an empty file is one empty line", "", "\r\n", 0, false},
  };
  for (const FilterCase& c : table) {
    SCOPED_TRACE(c.what);
    FilteredList counts;
    // Compared inside EXPECT_TRUE, so a mismatch prints the short note; EXPECT_EQ would print both
    // strings, some of them over 98,000 bytes.
    EXPECT_TRUE(Filtered(c.bytes, &counts) == c.kept) << "copy differs";
    EXPECT_EQ(counts.removed, c.removed);
    EXPECT_EQ(counts.tornEnd, c.torn);
  }
}

}  // namespace
