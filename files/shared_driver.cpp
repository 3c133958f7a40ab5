#include "files/shared_driver.h"

#include "platform/dos_codes.h"
#include "platform/dos_handles.h"

SharedDriverState gSharedDriver;

namespace {

struct ShareModes {
  std::uint8_t dos3;
  std::uint8_t dos2;
};

constexpr ShareModes kShareModes[] = {
    {0x20, 0x00},  // ShareReadDenyWrite
    {0x11, 0x01},  // ShareWriteDenyAll
    {0x02, 0x02},  // ShareReadWrite
    {0x40, 0x00},  // ShareReadDenyNone
    {0x41, 0x01},  // ShareWriteDenyNone
};

}  // namespace

void SetShareMode(std::uint8_t kind) {
  bool sharing = (DosVersion() & 0xFF) >= 3;
  if (kind > ShareWriteDenyNone) return;
  gFileServices.openMode = sharing ? kShareModes[kind].dos3 : kShareModes[kind].dos2;
}

void AssignShared(TextFile& file, const Str& name) {
  AssignText(file, name);
  file.openFunction = SharedOpen;
  gSharedDriver.sharedPath = name;
}

// ---- Handle wrappers --------------------------------------------------------

int HandleOpen(const Str& name, std::uint8_t mode) {
  gSharedDriver.sharedError = 0;
  int handle = -1;
  if (int code = DosOpen(name, mode, handle)) {
    gSharedDriver.sharedError = static_cast<std::uint16_t>(code);
    return -1;
  }
  return handle;
}

int HandleCreate(const Str& name) {
  int handle = -1;
  if (int code = DosCreate(name, handle)) {
    gSharedDriver.sharedError = static_cast<std::uint16_t>(code);
    return -1;
  }
  return handle;
}

std::int32_t HandleSeek(int handle, std::int32_t offset, int origin) {
  std::uint32_t position = 0;
  if (DosSeek(handle, offset, static_cast<SeekOrigin>(origin), position) != 0) return -1;
  return static_cast<std::int32_t>(position);
}

std::uint16_t HandleRead(int handle, void* buffer, std::uint16_t count) {
  std::uint32_t got = 0;
  if (DosRead(handle, buffer, count, got) != 0) return 0;  // nothing but file data
  return static_cast<std::uint16_t>(got);
}

int HandleWrite(int handle, const void* buffer, std::uint16_t count) {
  return DosWrite(handle, buffer, count) == 0 ? 0 : kDiskWriteError;
}

int HandleClose(int handle) {
  return DosClose(handle) == 0 ? 0 : kDiskWriteError;
}

// ---- Driver functions ---------------------------------------------------------

int SharedOpen(TextFile& file) {
  file.closeFunction = SharedClose;
  file.flushFunction = SharedFlush;
  gSharedDriver.sharedPath = file.name;
  switch (file.mode) {
    case TextMode::kInput:
      SetShareMode(ShareReadDenyNone);
      file.handle = HandleOpen(gSharedDriver.sharedPath, OpenMode());
      file.transferFunction = SharedRead;
      break;
    case TextMode::kOutput:
      file.handle = HandleCreate(gSharedDriver.sharedPath);
      file.transferFunction = SharedWrite;
      break;
    case TextMode::kInOut:
      SetShareMode(ShareReadWrite);
      file.handle = HandleOpen(gSharedDriver.sharedPath, OpenMode());
      // Created only when it is not there: a file that another program holds
      // for a moment would be emptied by the create.
      if (file.handle == -1 && gSharedDriver.sharedError == kDosFileNotFound) {
        file.handle = HandleCreate(gSharedDriver.sharedPath);
      } else {
        PositionForAppend(file.handle);
      }
      file.mode = TextMode::kOutput;
      file.transferFunction = SharedWrite;
      break;
    case TextMode::kClosed:
      break;
  }
  file.bufferPos = file.bufferEnd = 0;
  int result = file.handle == -1 ? gSharedDriver.sharedError : 0;
  SetShareMode(ShareReadWrite);
  return result;
}

int SharedRead(TextFile& file) {
  file.bufferEnd = HandleRead(file.handle, file.bufferPtr, file.bufferSize);
  file.bufferPos = 0;
  return 0;
}

int SharedWrite(TextFile& file) {
  int result = file.bufferPos == 0 ? 0 : HandleWrite(file.handle, file.bufferPtr, file.bufferPos);
  file.bufferPos = file.bufferEnd = 0;
  return result;
}

int SharedFlush(TextFile&) {
  return 0;
}

int SharedClose(TextFile& file) {
  int result = HandleClose(file.handle);
  file.bufferPos = file.bufferEnd = 0;
  SetShareMode(ShareReadWrite);
  return result;
}
