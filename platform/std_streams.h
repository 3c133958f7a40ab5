// Plain text on the standard streams for the command line: results on
// standard output, messages on standard error, no terminal modes. The
// program's text is code page 437 and goes out as UTF-8.
#pragma once

#include <string>
#include <string_view>

// Writes all of `utf8`, going on after interruptions; a stream that is gone
// (a closed pipe) is left alone.
void WriteStandardOutput(std::string_view utf8);
void WriteStandardError(std::string_view utf8);

// The glyphs the PC shows for the bytes, as UTF-8: control bytes become their
// graphic forms, so that a name never breaks a line or a column.
std::string Cp437ToUtf8(std::string_view bytes);
