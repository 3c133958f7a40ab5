// Small file and directory operations shared by the installer and the error
// log: appending a line, testing and deleting files, testing that a directory
// takes a new file, creating a directory path, the program's own directory and
// the error warble. A failing step of AppendLine, EraseFile or MakeDir leaves
// its code pending for the caller's next check; what stops the program at once
// is only a test open that cannot be closed again (AppendLine, FileExists,
// EraseFile, DirExists) and, in MakeDir, a drive that cannot be changed to.
#pragma once

#include <cstdint>

#include "files/shared_driver.h"
#include "platform/short_string.h"

struct WarbleState {
  // The pseudo-random generator of the warble: 0 at start, never seeded from
  // the clock, so every run plays the same sequences.
  std::uint32_t randomState = 0;
};

extern WarbleState gWarble;

// How AppendLine treats the file besides adding the line.
struct AppendOptions {
  // The file is first cut to this many bytes, on the same handle and as part of
  // the same step (a torn end that the caller found in its own read, under
  // its update lock); kKeepWholeFile, or a number not below the file's
  // length, keeps it whole.
  std::int32_t keepBytes = kKeepWholeFile;
  // Synced (fdatasync) before the append is reported done; false only for a
  // file whose last line may be lost in a power cut (the error log).
  bool synced = true;
};

// Adds the line and a line end at the end of the file's text (over a ^Z in its
// last block); a missing file is created. Through the shared driver. Whole or
// not at all: when a write or the sync fails, the file is put back as it was
// (after the cut, if one was asked for), 101 is left pending and a line says
// why and what became of the file (TakeFileRefusal). A file that is there but
// cannot be opened to test it leaves that open's code pending.
void AppendLine(const Str& line, const Str& fileName, AppendOptions options = {});

// Whether the file can be opened for reading while others hold it with any
// sharing that allows reading. Sets the share kind deny-none.
bool FileExists(const Str& fileName);

// Deletes the file if it is there; a missing file is no error.
void EraseFile(const Str& fileName);

// Deletes a scratch file of the program's own after the step that used it
// failed, keeping that failure's code (and the reason for a refused file, and
// whether another program's hold refused it) pending for the stop that follows.
void DiscardScratchFile(const Str& fileName);

// Whether a new file can be created in the directory (given without a trailing
// backslash). The probe file is created only under a name that no file has.
bool DirExists(const Str& directory);

// Creates every missing directory along the path (backslashes or slashes; a
// path that begins with one starts at the root of the current drive) and comes
// back to the directory that was current. A directory that cannot be made
// leaves its code pending, and nothing below it is tried.
void MakeDir(const Str& path);

// The directory of the running program's file, ending with a backslash,
// whatever that file is called.
Str ProgramDir();

// A short gliding tone sequence on the speaker (21 to 40 tones of 10 ms).
void Warble();

// Random(k) of the warble: a draw in 0 .. k-1.
std::uint32_t WarbleRandom(std::uint32_t k);
