// Share modes between the game under its real emulators and KORVACFG: every
// pair of the 15 open modes, in both orders. "Game first": the DOS program
// holds a file in mode A while KORVACFG's DOS layer opens it in each mode B;
// "KORVACFG first": KORVACFG holds it in mode B while the DOS program opens
// it in each mode A. Each cell must be what DOS with SHARE answers, or an
// exception of that emulator listed below with its reason (the README's table
// of emulators says the same). One emulator run per table: the program holds
// or tries a row, waits for the next, and so on.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_handles.h"
#include "tests/machines/game_node.h"
#include "tests/support/dos_share_table.h"

namespace emulators {
namespace {

enum class Order { kGameFirst, kKorvacfgFirst };

const char* OrderName(Order order) {
  return order == Order::kGameFirst ? "GameFirst" : "KorvacfgFirst";
}

void PrintTo(Order order, std::ostream* out) {
  *out << OrderName(order);
}

// [first][second]: the DOS code of the second open (0 admitted), -1 not measured.
using Table = std::array<std::array<int, 15>, 15>;

Table Unmeasured() {
  Table table;
  for (auto& row : table) row.fill(-1);
  return table;
}

// A cell's open modes.
struct Pair {
  std::uint8_t first;
  std::uint8_t second;
};

// What an emulator does otherwise than DOS, for the cells it matches.
struct Exception {
  Emulator emulator;
  Order order;
  std::function<bool(Pair)> applies;
  // The code the cell shows instead; given the code DOS would give.
  std::function<int(int dosCode)> code;
  const char* reason;
};

int Admitted(int) {
  return 0;
}

// A refusal given as a sharing violation, whatever DOS would give.
int SharingViolation(int dosCode) {
  return dosCode == 0 ? 0 : 32;
}

int AccessDenied(int) {
  return 5;
}

// The cells of these first opens.
std::function<bool(Pair)> Rows(std::initializer_list<std::uint8_t> firsts) {
  std::vector<std::uint8_t> rows(firsts);
  return [rows](Pair pair) {
    for (std::uint8_t row : rows) {
      if (row == pair.first) return true;
    }
    return false;
  };
}

// The cells of these first opens and these second ones.
std::function<bool(Pair)> Cells(std::initializer_list<std::uint8_t> firsts,
                                std::initializer_list<std::uint8_t> seconds) {
  std::vector<std::uint8_t> rows(firsts), columns(seconds);
  return [rows, columns](Pair pair) {
    bool row = false, column = false;
    for (std::uint8_t mode : rows) row |= mode == pair.first;
    for (std::uint8_t mode : columns) column |= mode == pair.second;
    return row && column;
  };
}

const std::vector<Exception>& Exceptions() {
  static const std::vector<Exception> exceptions = {
      {Emulator::kDosemu2, Order::kKorvacfgFirst, Cells({0x00}, {0x20, 0x40}), Admitted,
       "dosemu2 takes a compatibility read for a deny-write read (as between its own instances)"},
      {Emulator::kDosemu2, Order::kKorvacfgFirst, Cells({0x20, 0x40}, {0x00}), Admitted,
       "...so it opens for reading in compatibility mode beside a deny-write or deny-none read"},
      {Emulator::kDosemu2, Order::kKorvacfgFirst, [](Pair) { return true; }, SharingViolation,
       "dosemu2 answers every share conflict with 32, where DOS gives 5 between share modes"},
      // DOSBox-X marks a DOS open only with a process-owned lock on byte 2^32:
      // a read lock for deny write that reads and for deny all that only
      // reads, a write lock for deny read that writes and for deny all that
      // writes. KORVACFG reads a read lock as a deny-write read, a write lock
      // as a deny-read write.
      {Emulator::kDosboxX, Order::kGameFirst,
       Rows({0x00, 0x01, 0x02, 0x21, 0x30, 0x40, 0x41, 0x42}), Admitted,
       "DOSBox-X marks no compatibility, deny-none, write-only deny-write or read-only deny-read "
       "open"},
      {Emulator::kDosboxX, Order::kGameFirst, Cells({0x10, 0x22}, {0x20, 0x40}), Admitted,
       "DOSBox-X's read lock does not tell deny all from deny write, nor whether the holder also "
       "writes"},
      {Emulator::kDosboxX, Order::kGameFirst, Cells({0x11, 0x12, 0x32}, {0x31, 0x41}), Admitted,
       "DOSBox-X's write lock does not tell deny all from deny read, nor whether the holder also "
       "reads"},
      {Emulator::kDosboxX, Order::kKorvacfgFirst,
       Rows({0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42}), Admitted,
       "DOSBox-X tests only its byte at 2^32, where KORVACFG's share-mode opens put nothing"},
      {Emulator::kDosboxX, Order::kKorvacfgFirst, Cells({0x00, 0x01, 0x02}, {0x00, 0x20, 0x40}),
       Admitted,
       "KORVACFG's compatibility byte is a read lock at 2^32, which DOSBox-X takes for a "
       "deny-write read: it admits its read-only opens"},
      {Emulator::kDosboxX, Order::kKorvacfgFirst, Rows({0x00, 0x01, 0x02}), AccessDenied,
       "...and refuses all its other opens with 5, its compatibility writes too"},
      {Emulator::kDosbox074, Order::kGameFirst, [](Pair) { return true; }, Admitted,
       "DOSBox 0.74 puts nothing on the host for a DOS open: nothing of the game's is seen"},
      {Emulator::kDosbox074, Order::kKorvacfgFirst, [](Pair) { return true; }, Admitted,
       "DOSBox 0.74 tests nothing on the host: the game sees none of KORVACFG's opens"},
  };
  return exceptions;
}

const Exception* ExceptionFor(Emulator emulator, Order order, Pair pair) {
  for (const Exception& exception : Exceptions()) {
    if (exception.emulator == emulator && exception.order == order && exception.applies(pair)) {
      return &exception;
    }
  }
  return nullptr;
}

int DosRule(Pair pair) {
  return share_table::SecondOpenResult(pair.first, pair.second);
}

int ExpectedCode(Emulator emulator, Order order, Pair pair) {
  const Exception* exception = ExceptionFor(emulator, order, pair);
  return exception != nullptr ? exception->code(DosRule(pair)) : DosRule(pair);
}

// The table as text: a row per first open, a column per second; "." admitted,
// otherwise the code; a "!" after a cell that is not as expected.
std::string Show(const Table& table, Emulator emulator, Order order) {
  std::ostringstream text;
  text << "first\\second";
  for (std::uint8_t mode : kOpenModes) text << "  " << Hex2(mode);
  text << "\n";
  for (int a = 0; a < 15; ++a) {
    text << "    " << Hex2(kOpenModes[a]) << "      ";
    for (int b = 0; b < 15; ++b) {
      const int code = table[a][b];
      const bool wrong = code != ExpectedCode(emulator, order, {kOpenModes[a], kOpenModes[b]});
      std::string cell = code == 0 ? "." : std::to_string(code);
      text << std::string(3 - cell.size(), ' ') << cell << (wrong ? "!" : " ");
    }
    text << "\n";
  }
  return text.str();
}

// Conflicts of the DOS rule that the second open did not see, and opens it
// refused that DOS admits.
struct Tally {
  int conflicts = 0;
  int missed = 0;
  int falseRefusals = 0;
};

Tally Count(const Table& table) {
  Tally tally;
  for (int a = 0; a < 15; ++a) {
    for (int b = 0; b < 15; ++b) {
      const bool conflict = DosRule({kOpenModes[a], kOpenModes[b]}) != 0;
      tally.conflicts += conflict;
      tally.missed += conflict && table[a][b] == 0;
      tally.falseRefusals += !conflict && table[a][b] != 0;
    }
  }
  return tally;
}

class ShareTable : public ::testing::TestWithParam<std::tuple<Emulator, Order>> {
 protected:
  std::string HostFile() const { return scratch_ / "c/SHARE.DAT"; }

  void SetUp() override {
    std::filesystem::create_directories(scratch_ / "c");
    ASSERT_TRUE(e2e::WriteFileBytes(HostFile(), std::string(600, 'P')));
  }

  // The game holds each row's mode in turn while KORVACFG tries them all.
  Table GameFirst(Emulator emulator) {
    Table table = Unmeasured();
    std::string script = "NC:\\SHARE.DAT;\n";
    for (int a = 0; a < 15; ++a) {
      script += "O" + Hex2(kOpenModes[a]) + " W" + RowMark(a) + " C\n";
    }
    GameNode node(emulator, scratch_ / "c", scratch_ / "home");
    if (!node.Start(script)) {
      ADD_FAILURE() << "cannot start the emulator";
      return table;
    }
    for (int a = 0; a < 15; ++a) {
      if (!node.WaitForLine("W " + RowMark(a))) {
        ADD_FAILURE() << "the game's program did not reach row " << a << "\n" << node.Describe();
        return table;
      }
      if (!HasLine(node, "O " + Hex2(kOpenModes[a]) + " 0000")) {
        ADD_FAILURE() << "the game's own open failed\n" << node.Describe();
        return table;
      }
      for (int b = 0; b < 15; ++b) {
        int handle = -1;
        table[a][b] = DosOpen(Str(HostFile()), kOpenModes[b], handle);
        if (table[a][b] == 0) DosClose(handle);
      }
      node.Go(RowMark(a)[0]);
    }
    EXPECT_TRUE(node.Finish()) << node.Describe();
    return table;
  }

  // KORVACFG holds each row's mode in turn while the game tries them all.
  Table KorvacfgFirst(Emulator emulator) {
    Table table = Unmeasured();
    std::string script = "NC:\\SHARE.DAT;\n";
    for (int a = 0; a < 15; ++a) {
      script += "W" + RowMark(a);
      for (std::uint8_t mode : kOpenModes) script += " T" + Hex2(mode);
      script += "\n";
    }
    GameNode node(emulator, scratch_ / "c", scratch_ / "home");
    if (!node.Start(script)) {
      ADD_FAILURE() << "cannot start the emulator";
      return table;
    }
    // The emulator is up (and dosemu2 has its lock folders) before KORVACFG's
    // first open.
    if (!node.WaitForLine("W a")) {
      ADD_FAILURE() << "the game's program did not start\n" << node.Describe();
      return table;
    }
    for (int a = 0; a < 15; ++a) {
      int handle = -1;
      if (DosOpen(Str(HostFile()), kOpenModes[a], handle) != 0) {
        ADD_FAILURE() << "KORVACFG's own open " << Hex2(kOpenModes[a]) << " failed";
        return table;
      }
      node.Go(RowMark(a)[0]);
      const bool tried = node.WaitForLine(a + 1 < 15 ? "W " + RowMark(a + 1) : "E");
      DosClose(handle);
      if (!tried) {
        ADD_FAILURE() << "the game's program did not try row " << a << "\n" << node.Describe();
        return table;
      }
    }
    EXPECT_TRUE(node.Finish()) << node.Describe();
    int tries = 0;
    for (const std::string& line : node.Report()) {
      unsigned mode = 0, code = 0;
      if (std::sscanf(line.c_str(), "T %2x %4x", &mode, &code) != 2) continue;
      if (tries < 225 && mode == kOpenModes[tries % 15]) table[tries / 15][tries % 15] = code;
      ++tries;
    }
    EXPECT_EQ(tries, 225) << node.Describe();
    return table;
  }

  static std::string RowMark(int row) { return std::string(1, static_cast<char>('a' + row)); }

  static bool HasLine(const GameNode& node, const std::string& wanted) {
    for (const std::string& line : node.Report()) {
      if (line == wanted) return true;
    }
    return false;
  }

  e2e::ScratchDir scratch_;
};

TEST_P(ShareTable, EveryPairIsAsDosSaysOrADocumentedException) {
  const auto [emulator, order] = GetParam();
  REQUIRE_EMULATOR(emulator);
  const Table table = order == Order::kGameFirst ? GameFirst(emulator) : KorvacfgFirst(emulator);
  const Tally tally = Count(table);
  // The figures of the README's table come from here.
  std::cout << Info(emulator).release << ", " << OrderName(order) << ": " << tally.missed << " of "
            << tally.conflicts << " conflicts missed, " << tally.falseRefusals
            << " false refusals\n"
            << Show(table, emulator, order);
  std::vector<std::string> wrong;
  for (int a = 0; a < 15; ++a) {
    for (int b = 0; b < 15; ++b) {
      const Pair pair{kOpenModes[a], kOpenModes[b]};
      if (table[a][b] != ExpectedCode(emulator, order, pair)) {
        wrong.push_back(Hex2(pair.first) + " then " + Hex2(pair.second) + ": " +
                        std::to_string(table[a][b]) + ", expected " +
                        std::to_string(ExpectedCode(emulator, order, pair)));
      }
    }
  }
  std::string list;
  for (const std::string& cell : wrong) list += cell + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells not as expected:\n" << list;
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, ShareTable,
    ::testing::Combine(::testing::Values(Emulator::kDosemu2, Emulator::kDosboxX,
                                         Emulator::kDosbox074),
                       ::testing::Values(Order::kGameFirst, Order::kKorvacfgFirst)),
    [](const ::testing::TestParamInfo<std::tuple<Emulator, Order>>& info) {
      return std::string(Info(std::get<0>(info.param)).name) + OrderName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace emulators
