/*
 * Passes text straight to write(2) through one shared loop, with no buffer to flush; code page 437
 * text must be converted first.
 */
#include "platform/std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/cp437.h"

namespace {

void WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // Any other error, or a write of 0 bytes, silently drops the rest, so the loop cannot spin.
      return;
    }
  }
}

}  // namespace

void WriteStandardOutput(std::string_view utf8) {
  WriteAll(STDOUT_FILENO, utf8);
}

void WriteStandardError(std::string_view utf8) {
  WriteAll(STDERR_FILENO, utf8);
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendCp437AsUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}
