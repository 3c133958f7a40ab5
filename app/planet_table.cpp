#include "app/planet_table.h"

#include <algorithm>

#include "app/command_wait.h"
#include "app/installer_state.h"
#include "app/module_list.h"
#include "app/planet_record.h"
#include "console/console_services.h"
#include "console/markup_writer.h"
#include "files/dos_services.h"
#include "files/retry_log.h"
#include "files/shared_driver.h"
#include "files/timers.h"
#include "platform/dos_codes.h"
#include "platform/io_result.h"
#include "platform/program_end.h"

namespace {

constexpr std::int32_t kRetryHundredths = 300;
constexpr std::int16_t kShareWaitSeconds = 10;
constexpr unsigned kShareRetryPause = 500;

Str PlanetFileName() {
  return gInstaller.gameDir + "PLANETS.DAT";
}

// The table has entries for planets 1 to 100 only; a larger file offers those.
std::int16_t BoundedPlanetCount(std::int32_t records) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(records, 0, kPlanetTableSize));
}

void StoreTableEntry(int planet, const std::uint8_t* record) {
  if (planet < 1 || planet > kPlanetTableSize) return;
  PlanetEntry& entry = gInstaller.planetTable[planet - 1];
  entry.name = Str(RecordPlanetName(record));
  entry.deleted = record[kDeletedFlagOffset];
  entry.moduleFlags = static_cast<std::uint8_t>(CountModuleFlags(record));
}

// One open, seek or read, tried at full speed until it works or 3 seconds pass.
// A command's --wait ends the retries sooner, with the same report.
template <typename Operation>
void RetryStep(const char* description, Operation operation) {
  FileOpDone(0, 0, "");
  for (;;) {
    operation();
    int result = LastIoResult();
    if (FileOpDone(kRetryHundredths, result, description)) return;
    if (WaitLimitReached()) ReportFileError(result, description);
    NoteCommandWait("PLANETS.DAT", result);
  }
}

// Repeats `operation` every half second while it is refused for sharing, for up
// to 10 seconds from the first attempt; gives the last result.
template <typename Operation>
int RetryWhileDenied(Operation operation) {
  double start = SecondsNow();
  for (;;) {
    operation();
    int result = LastIoResult();
    if (result != kDosAccessDenied) return result;
    NoteCommandWait("PLANETS.DAT", result);
    Pause(kShareRetryPause);
    if (SecondsElapsed(start, kShareWaitSeconds) || WaitLimitReached()) return result;
  }
}

}  // namespace

void LoadPlanetTable() {
  RecordFile file;
  SetShareMode(ShareReadDenyNone);
  AssignRecords(file, PlanetFileName());
  RetryStep("RESETTING PLANETS.DAT", [&] { OpenRecords(file, kPlanetRecordSize); });
  std::int32_t records = RecordCount(file);
  CheckIo("LoadPlanetTable");
  gInstaller.planetCount = BoundedPlanetCount(records);
  int planet = 1;
  bool atEnd = false;
  do {
    RetryStep("SEEKING PLANETS.DAT", [&] { SeekRecord(file, planet - 1); });
    RetryStep("READING PLANETS.DAT", [&] { ReadRecord(file, gInstaller.scratchRecord); });
    StoreTableEntry(planet, gInstaller.scratchRecord);
    ++planet;
    atEnd = EndOfRecords(file);
    CheckIo("LoadPlanetTable");
  } while (!atEnd);
  CloseRecords(file);  // not checked here: a failure stays pending for the next check
}

namespace {

// Opens the planet file for reading while it may be read beside (others may
// not write), waiting up to 10 seconds while another program writes it. A file
// that cannot be opened for another reason stops the program with a message.
// Still refused after the wait, the file stays closed, which the count then
// reports; a command stops as held instead.
void OpenPlanetFileToRead(RecordFile& file) {
  AssignRecords(file, PlanetFileName());
  SetShareMode(ShareReadDenyWrite);
  int result = RetryWhileDenied([&] { OpenRecords(file, kPlanetRecordSize); });
  if (result != 0 && result != kDosAccessDenied) {
    WriteCodesLn("Planets.dat not found!  Re unzip VAST200.ZIP!  This file is in it.");
    WriteCodesLn("Halting!");
    FileFailureStop(result);
  }
  if (result == kDosAccessDenied && gProgramEnd.command) FileFailureStop(result);
}

// Sets the planet count from the file's size.
void CountPlanetRecords(RecordFile& file) {
  std::int32_t records = RecordCount(file);
  CheckIo("ReadPlanetRecord");
  gInstaller.planetCount = BoundedPlanetCount(records);
}

// Reads the record of `planet` into the current planet record, waiting while
// another program writes it; a record that cannot be read stops the program
// with a message.
void ReadCurrentRecord(RecordFile& file, std::int16_t planet) {
  SeekRecord(file, planet - 1);
  CheckIo("ReadPlanetRecord");
  int result = RetryWhileDenied([&] { ReadRecord(file, gInstaller.currentRecord); });
  if (result != 0) {
    WriteCodesLn("An error occurred reading Planet.dat!");
    WriteCodesLn("Halting!!!");
    CloseRecords(file);
    LastIoResult();
    FileFailureStop(result);
  }
}

}  // namespace

void ReadPlanetRecord(std::int16_t planet) {
  RecordFile file;
  OpenPlanetFileToRead(file);
  CountPlanetRecords(file);
  ReadCurrentRecord(file, planet);
  CloseRecords(file);
  CheckIo("ReadPlanetRecord");
}

bool PlanetInTable(std::int32_t planet) {
  return planet >= 1 && planet <= gInstaller.planetCount && planet <= kPlanetTableSize;
}

Str PlanetName(std::int32_t planet) {
  return PlanetInTable(planet) ? gInstaller.planetTable[planet - 1].name
                               : Str("no such planet in PLANETS.DAT");
}

bool PlanetDeleted(std::int32_t planet) {
  return PlanetInTable(planet) && gInstaller.planetTable[planet - 1].deleted != 0;
}
