// DOS file, directory and clock services: text files and record files with DOS
// semantics, directories, the program's path and the clock.
// Every operation leaves its code as the pending I/O result (platform/io_result.h);
// while a result is pending, text reads and writes do nothing.
//
// Codes: DOS's (2 file not found, 3 path not found, 5 access denied, ...) or
// 100 short read, 101 short write, 102 not assigned, 103 not open, 104 not open
// for input, 105 not open for output, 106 bad number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_string.h"

// ---- Text files -------------------------------------------------------------

enum class TextMode : std::uint8_t { kClosed, kInput, kOutput, kInOut };

struct TextFile;
// A driver function: takes the record, returns 0 or an I/O result code.
using TextDriverFunction = int (*)(TextFile& file);

constexpr std::uint16_t kTextBufferSize = 128;

// One per text file. The driver's open function fills the other three slots.
// Output waits in the buffer until it is full or the file is closed (unless a
// flush function writes it sooner).
struct TextFile {
  int handle = -1;  // DOS handle, -1 = none
  TextMode mode = TextMode::kClosed;
  std::uint16_t bufferSize = kTextBufferSize;
  std::uint16_t bufferPos = 0;
  std::uint16_t bufferEnd = 0;
  std::uint8_t* bufferPtr = buffer;
  TextDriverFunction openFunction = nullptr;  // nullptr: never assigned
  TextDriverFunction transferFunction = nullptr;
  TextDriverFunction flushFunction = nullptr;
  TextDriverFunction closeFunction = nullptr;
  Str name;  // the whole name, never cut
  std::uint8_t buffer[kTextBufferSize] = {};

  TextFile() = default;
  TextFile(const TextFile&) = delete;  // bufferPtr points into the record itself
  TextFile& operator=(const TextFile&) = delete;
};

// A closed file of the disk driver.
void AssignText(TextFile& file, const Str& name);
// Read access with compatibility sharing (OpenMode is not used).
void OpenTextRead(TextFile& file);
// Creates the file or empties it.
void OpenTextWrite(TextFile& file);
// Writing goes on at the end of the file's text (at a ^Z in its last 128 bytes).
void OpenTextAppend(TextFile& file);
// Moves the handle's position to the first ^Z in the last 128-byte block of the
// file, or to its end when that block has none. The file is not shortened.
// (Both the disk driver and the shared driver append this way.) 0, or 5 when
// another program has locked that block: nothing may then be appended.
int PositionForAppend(int handle);

// A line ends with 13 10 or a lone 13 (a lone 10 is an ordinary character);
// 26 (^Z) ends the readable text. At most 255 characters are kept, the rest of
// a longer line is skipped.
void ReadLine(TextFile& file, Str& line);
// The same, keeping the whole line however long (for copying other programs'
// lines unchanged).
void ReadWholeLine(TextFile& file, std::string& line);
void SkipLine(TextFile& file);
// Skips bytes up to 32, takes the next run of at most 32 characters above 32:
// a sign, then decimal digits or "$" and hex digits, 32 bits signed; anything
// else is code 106. No run left (end of text or ^Z): 0 and no error.
void ReadNumber(TextFile& file, std::int32_t& value);
// Nothing or a ^Z next.
bool EndOfText(TextFile& file);

// Lets the file read through `buffer` instead of the record's own 128 bytes
// (after AssignText, before the open), so that a long file takes fewer reads.
void SetTextBuffer(TextFile& file, std::uint8_t* buffer, std::uint16_t size);

// The next piece of the line being read, as ReadLine reads it but without
// keeping anything: the bytes up to the line's end, a ^Z, the end of the file
// or the end of what the buffer holds, whichever comes first. `bytes` points
// into the buffer and is good until the next read. A line that goes on past
// the buffer comes in several pieces, the last one with `lineEnded` set.
struct LinePiece {
  std::string_view bytes;
  bool lineEnded = false;
  std::uint8_t endBytes = 0;  // its line end, taken: 2 for CR LF, 1 for a lone CR, 0 for none
};
LinePiece ReadLinePiece(TextFile& file);

void WriteText(TextFile& file, const Str& text);
void WriteNumber(TextFile& file, std::int32_t number);  // decimal, no spaces
void WriteLineEnd(TextFile& file);                      // 13 10
// Writes out the buffer and closes.
void CloseText(TextFile& file);

// The disk driver's functions (other drivers may fall back on them).
int DiskOpen(TextFile& file);
int DiskRead(TextFile& file);
int DiskWrite(TextFile& file);
int DiskFlush(TextFile& file);
int DiskClose(TextFile& file);

// ---- Record files -----------------------------------------------------------

struct RecordFile {
  int handle = -1;
  bool assigned = false;
  bool open = false;
  std::uint16_t recordSize = 128;
  Str name;
};

void AssignRecords(RecordFile& file, const Str& name);
// Opens an existing file with the access and sharing of OpenMode.
void OpenRecords(RecordFile& file, std::uint16_t recordSize);
// Whole records only.
std::int32_t RecordCount(RecordFile& file);
// Record n starts at byte n x size (32-bit, as on DOS: a negative n lands far
// past the end).
void SeekRecord(RecordFile& file, std::int32_t record);
// One record into `buffer` (recordSize bytes); a short read is code 100.
void ReadRecord(RecordFile& file, void* buffer);
// The position is at or past the end of the file, counted in bytes.
bool EndOfRecords(RecordFile& file);
void CloseRecords(RecordFile& file);

// ---- Files by name, directories, program path ------------------------------

// Act on an assigned file; a rename renames the variable too.
void RemoveFile(TextFile& file);
void RemoveFile(RecordFile& file);
void RenameFile(TextFile& file, const Str& newName);
void RenameFile(RecordFile& file, const Str& newName);

void CreateDir(const Str& path);
// A leading drive and colon also selects that drive (a bad drive is code 15);
// the drive and colon alone only select it.
void ChangeDir(const Str& path);
// drive: 0 = current, 1 = A. The full path with its drive; the root alone on failure.
Str CurrentDir(std::uint8_t drive);
// The full path of the running program's file.
Str ProgramPath();

// ---- Safe replacement of a whole file -------------------------------------------

// Creates (or empties) the file, writes all of `bytes`, makes them durable and
// closes it. The first failing step's code is left pending. The file is a
// scratch copy that is to take another's place: removed at the program's end
// unless it did.
void WriteFileSynced(const Str& name, std::string_view bytes);
// The same file written in steps: created (or emptied), written piece after
// piece, cut back where a piece is taken back, then made durable and closed.
// The first failing step's code is kept, the later steps do nothing, and the
// end leaves it pending.
struct SyncedWrite {
  Str name;
  int handle = -1;
  int code = 0;
};
void BeginSyncedWrite(SyncedWrite& file, const Str& name);
void AddToSyncedWrite(SyncedWrite& file, std::string_view bytes);
// The file's end moves back to `length` bytes, and writing goes on there.
void CutSyncedWrite(SyncedWrite& file, std::uint32_t length);
void EndSyncedWrite(SyncedWrite& file);
// Puts file `from` in the place of file `to` in one step (no moment without
// either), refused with 5 while another handle holds either open.
void ReplaceFile(const Str& from, const Str& to);

// ---- KORVACFG's own lock (platform/update_lock.h) ----------------------------

// Waits for the lock on `slot` of `folder` and holds it until UnlockUpdates;
// a copy of KORVACFG that held it for the whole wait leaves 5 pending.
void LockUpdates(const Str& folder, int slot);
void UnlockUpdates();

// ---- Clock ------------------------------------------------------------------

void ClockTime(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
               std::uint16_t& hundredths);
// weekday 0 = Sunday
void ClockDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
               std::uint16_t& weekday);

// ---- Open mode --------------------------------------------------------------

struct FileServicesState {
  // DOS access and sharing bits for OpenRecords (and FileExists's test open);
  // written only by SetShareMode. 2: read/write, compatibility.
  std::uint8_t openMode = 2;
};

extern FileServicesState gFileServices;

std::uint8_t OpenMode();
