// What every fuzz target uses: a check that stops the run with a message the
// fuzzer reports as a crash, and the input cut into the program's 255-byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

inline std::string_view FuzzBytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input as consecutive strings of at most 255 bytes (none for an empty input).
inline std::vector<Str> FuzzChunks(std::string_view bytes) {
  std::vector<Str> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += Str::kMaxLength) {
    chunks.emplace_back(bytes.substr(at, Str::kMaxLength));
  }
  return chunks;
}
