// The planet table readers on any PLANETS.DAT.
//
// The input describes the file: byte 1 = 0xFF makes the rest of the input after
// byte 2 the file itself, byte for byte; otherwise every 53 bytes of that rest
// become one record (the name field's first 32 bytes, the 20 module flags, the
// deleted flag; the other bytes a filler), the low 7 bits of byte 1 say how
// many more copies of the last record follow, and byte 2, from 0xF0 on, adds a
// partial record at the end. Inputs that end the program are run in a slow
// child process, so the encoding makes them the rarer kind. Byte 0 picks the planet that
// ReadPlanetRecord is asked for: mostly one of the file, from 0xE0 on one that is not.
//
// What must come of it: LoadPlanetTable fills the table from whole records (the
// name cut to 30 characters, the deleted flag), offers at most the table's 100
// planets and never reads the table outside its entries; a file of 0 bytes or
// with a partial record ends the program with "READING PLANETS.DAT" on the
// screen and in ERROR.LOG. ReadPlanetRecord gives the whole record of a planet
// of the file, and for any other planet number ends the program with "An error
// occurred reading Planet.dat!". Inputs that must end the program run in a child
// (a sample of them: see CheckStopInChild).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/installer_state.h"
#include "app/planet_table.h"
#include "console/console_services.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/io_result.h"
#include "platform/screen_memory.h"

namespace {

constexpr std::size_t kRecord = kPlanetRecordSize;
constexpr std::size_t kFlagsOffset = 1191;
constexpr std::size_t kDeletedOffset = 1874;
// The fuzz bytes of one record: its name (32 bytes), its module flags (20) and
// its deleted byte (1); the rest of the record is filler.
constexpr std::size_t kRecordSeedSize = 53;

std::string gScratch;

std::string RecordOf(std::string_view seed, std::size_t index) {
  std::string record(kRecord, static_cast<char>(0xA5 ^ index));
  std::string padded(seed);
  padded.resize(kRecordSeedSize, '\0');
  record.replace(0, 32, padded, 0, 32);
  record.replace(kFlagsOffset, 20, padded, 32, 20);
  record[kDeletedOffset] = padded[52];
  return record;
}

std::string PlanetFileOf(const std::uint8_t* data, std::size_t size) {
  const std::string_view rest = FuzzBytes(data + 3, size - 3);
  if (data[1] == 0xFF) return std::string(rest);
  std::string file;
  std::size_t index = 0;
  for (std::size_t at = 0; at < rest.size(); at += kRecordSeedSize) {
    file += RecordOf(rest.substr(at, kRecordSeedSize), index++);
  }
  if (!file.empty()) {
    const std::string last = file.substr(file.size() - kRecord);
    for (int copy = 0; copy < (data[1] & 0x7F); ++copy) file += last;
  }
  if (data[2] >= 0xF0) file.append((data[2] - 0xEFu) * 141u, static_cast<char>(0x5A));
  return file;
}

// Planet numbers as the current planet (signed 8 bits) may hold them.
std::int16_t PlanetOf(std::uint8_t pick, std::int32_t records) {
  if (pick < 0xE0) return static_cast<std::int16_t>(1 + pick % std::max(records, 1));
  const std::int32_t outside[] = {0, -1, -2, -128, 127, 101, 100, 99, records + 1, records + 2};
  const std::int32_t planet = outside[(pick - 0xE0) % std::size(outside)];
  return static_cast<std::int16_t>(static_cast<std::int8_t>(planet));
}

void ResetForRun() {
  ResetScreenMemory();
  gConsole = ConsoleState{};
  gIo = IoState{};
  UseVirtualClock({2024, 6, 1, 6}, {12, 0, 0, 0});
  for (int i = 0; i < kPlanetTableSize; ++i) gInstaller.planetTable[i] = PlanetEntry{};
  gInstaller.planetCount = -1;
  unlink((gScratch + "/ERROR.LOG").c_str());
}

void CheckTable(const std::string& file) {
  const std::size_t records = file.size() / kRecord;
  const std::size_t offered = std::min<std::size_t>(records, kPlanetTableSize);
  FUZZ_CHECK(gInstaller.planetCount == static_cast<std::int16_t>(offered));
  for (std::size_t planet = 1; planet <= offered; ++planet) {
    const char* record = file.data() + (planet - 1) * kRecord;
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(record[0]), 30);
    FUZZ_CHECK(PlanetName(static_cast<std::int32_t>(planet)) ==
               Str(std::string_view(record + 1, length)));
    FUZZ_CHECK(PlanetDeleted(static_cast<std::int32_t>(planet)) == (record[kDeletedOffset] != 0));
  }
  // Any planet number the dialogues may hold: only the filled entries count,
  // and asking for any other is no read outside the table.
  auto checkEntry = [&](std::int32_t planet) {
    const bool inTable = planet >= 1 && planet <= static_cast<std::int32_t>(offered);
    FUZZ_CHECK(PlanetInTable(planet) == inTable);
    const Str name = PlanetName(planet);
    FUZZ_CHECK(name.size() <= 255);
    if (!inTable) FUZZ_CHECK(!PlanetDeleted(planet));
  };
  for (std::int32_t planet = -130; planet <= 130; ++planet) checkEntry(planet);
  for (std::int32_t planet : {255, 256, 1000, INT32_MAX, INT32_MIN}) checkEntry(planet);
}

void CheckLoad(const std::string& file, bool inChild) {
  const bool whole = !file.empty() && file.size() % kRecord == 0;
  if (whole) {
    LoadPlanetTable();
    FUZZ_CHECK(!IoPending());
    CheckTable(file);
    return;
  }
  if (!inChild) return;
  const ChildEnd end = RunInChild([] { LoadPlanetTable(); });
  FUZZ_CHECK(!end.returned);
  FUZZ_CHECK(end.exitCode == 0);
  const std::string report = "ERROR 100 with file READING PLANETS.DAT Disk read error";
  FUZZ_CHECK(end.screen.find(report) != std::string::npos);
  const std::string log = ReadHostFile(gScratch + "/ERROR.LOG");
  FUZZ_CHECK(log.size() > report.size() + 2);
  FUZZ_CHECK(log.compare(log.size() - report.size() - 2, std::string::npos, report + "\r\n") == 0);
}

void CheckRecordRead(const std::string& file, std::int16_t planet, bool inChild) {
  const std::int32_t records = static_cast<std::int32_t>(file.size() / kRecord);
  if (planet >= 1 && planet <= records) {
    ReadPlanetRecord(planet);
    FUZZ_CHECK(!IoPending());
    FUZZ_CHECK(
        std::memcmp(gInstaller.currentRecord, file.data() + (planet - 1) * kRecord, kRecord) == 0);
    FUZZ_CHECK(gInstaller.planetCount == std::min<std::int32_t>(records, kPlanetTableSize));
    return;
  }
  if (!inChild) return;
  const ChildEnd end = RunInChild([planet] { ReadPlanetRecord(planet); });
  FUZZ_CHECK(!end.returned);
  FUZZ_CHECK(end.exitCode == 0);
  FUZZ_CHECK(end.screen.find("An error occurred reading Planet.dat!") != std::string::npos);
  FUZZ_CHECK(end.screen.find("Halting!!!") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gScratch = MakeScratchDrive();
  // The planet storage of the program's start, exactly as large as it is there,
  // so that a read beside it is caught.
  gInstaller.planetTable = new PlanetEntry[kPlanetTableSize];
  gInstaller.scratchRecord = new std::uint8_t[kRecord];
  gInstaller.currentRecord = new std::uint8_t[kRecord];
  gInstaller.gameDir = "C:\\";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string file = PlanetFileOf(data, size);
  WriteHostFile(gScratch + "/PLANETS.DAT", file);
  const bool inChild = CheckStopInChild(data, size);
  ResetForRun();
  CheckLoad(file, inChild);
  ResetForRun();
  const auto records = static_cast<std::int32_t>(file.size() / kRecord);
  CheckRecordRead(file, PlanetOf(data[0], records), inChild);
  return 0;
}
