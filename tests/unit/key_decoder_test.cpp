// The key decoder: the byte forms of each terminal family, split reads, the
// lone Esc timeout, UTF-8 input and sequences that are no key.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCase {
  const char* bytes;
  std::vector<int> codes;
};

// Everything at once, then long enough for any timeout.
std::vector<int> DecodeAll(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, bytes, 0, codes);
  KeyDecoderTick(decoder, 10'000, codes);
  return codes;
}

// One byte per read, each a millisecond after the one before.
std::vector<int> DecodeByteByByte(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<int> codes;
  long long now = 0;
  for (char c : bytes) KeyDecoderFeed(decoder, std::string_view(&c, 1), ++now, codes);
  KeyDecoderTick(decoder, now + 10'000, codes);
  return codes;
}

void ExpectTable(const std::vector<KeyCase>& table) {
  for (const KeyCase& key : table) {
    std::string printable;
    for (const char* p = key.bytes; *p; ++p)
      printable += *p == '\x1b' ? std::string("ESC") : std::string(1, *p);
    EXPECT_EQ(DecodeAll(key.bytes), key.codes) << printable;
    EXPECT_EQ(DecodeByteByByte(key.bytes), key.codes) << printable << " (split)";
  }
}

const std::vector<KeyCase> kXterm = {
    {"\x1b[A", {0, 72}},    {"\x1b[B", {0, 80}},    {"\x1b[C", {0, 77}},    {"\x1b[D", {0, 75}},
    {"\x1b[H", {0, 71}},    {"\x1b[F", {0, 79}},    {"\x1bOA", {0, 72}},    {"\x1bOD", {0, 75}},
    {"\x1bOH", {0, 71}},    {"\x1bOF", {0, 79}},    {"\x1bOP", {0, 59}},    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},    {"\x1bOS", {0, 62}},    {"\x1b[15~", {0, 63}},  {"\x1b[17~", {0, 64}},
    {"\x1b[21~", {0, 68}},  {"\x1b[23~", {0, 133}}, {"\x1b[24~", {0, 134}}, {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},   {"\x1b[5~", {0, 73}},   {"\x1b[6~", {0, 81}},   {"\x1b[1;5A", {0, 72}},
    {"\x1b[1;2D", {0, 75}}, {"\x1b[1;5P", {0, 59}}, {"\x1b[3;5~", {0, 83}}, {"\x1b[15;2~", {0, 63}},
};

const std::vector<KeyCase> kVt220 = {
    {"\x1b[1~", {0, 71}},  {"\x1b[4~", {0, 79}},  {"\x1b[2~", {0, 82}},  {"\x1b[3~", {0, 83}},
    {"\x1b[5~", {0, 73}},  {"\x1b[6~", {0, 81}},  {"\x1b[11~", {0, 59}}, {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}}, {"\x1b[14~", {0, 62}}, {"\x1b[18~", {0, 65}}, {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
};

const std::vector<KeyCase> kLinuxConsole = {
    {"\x1b[[A", {0, 59}}, {"\x1b[[B", {0, 60}}, {"\x1b[[C", {0, 61}}, {"\x1b[[D", {0, 62}},
    {"\x1b[[E", {0, 63}}, {"\x1b[1~", {0, 71}}, {"\x1b[4~", {0, 79}}, {"\x1b[17~", {0, 64}},
    {"\x1b[G", {}},  // the keypad's 5 is no key of the PC's
};

const std::vector<KeyCase> kRxvt = {
    {"\x1b[7~", {0, 71}}, {"\x1b[8~", {0, 79}},  {"\x1b[7^", {0, 71}}, {"\x1b[8$", {0, 79}},
    {"\x1b[3@", {0, 83}}, {"\x1b[11^", {0, 59}}, {"\x1b[a", {0, 72}},  {"\x1b[d", {0, 75}},
    {"\x1bOc", {0, 77}},  {"\x1b[2$", {0, 82}},
};

const std::vector<KeyCase> kPlainBytes = {
    {"a", {'a'}},       {"Q", {'Q'}},      {"\x7f", {8}},     {"\x08", {8}},
    {"\r", {13}},       {"\n", {13}},      {"\r\n", {13}},    {"\r\r", {13, 13}},
    {"\n\n", {13, 13}}, {"\x03", {3}},     {"\t", {9}},       {"x\ny", {'x', 13, 'y'}},
    {"\x1bOM", {13}},   {"\x1bOp", {'0'}}, {"\x1bOk", {'+'}},
};

TEST(KeyDecoder, XtermKeys) {
  ExpectTable(kXterm);
}
TEST(KeyDecoder, Vt220Keys) {
  ExpectTable(kVt220);
}
TEST(KeyDecoder, LinuxConsoleKeys) {
  ExpectTable(kLinuxConsole);
}
TEST(KeyDecoder, RxvtKeys) {
  ExpectTable(kRxvt);
}
TEST(KeyDecoder, PlainBytes) {
  ExpectTable(kPlainBytes);
}

// Alt and a key: ESC and the key's bytes (xterm's metaSendsEscape, rxvt, the
// Linux console), or a modifier inside the key's sequence; the PC's Alt codes.
TEST(KeyDecoder, AltKeysGiveThePcsAltCodes) {
  ExpectTable({
      {"\x1b"
       "a",
       {0, 30}},
      {"\x1b"
       "A",
       {0, 30}},
      {"\x1bq", {0, 16}},
      {"\x1bm", {0, 50}},
      {"\x1bl", {0, 38}},
      {"\x1b"
       "1",
       {0, 120}},
      {"\x1b"
       "9",
       {0, 128}},
      {"\x1b"
       "0",
       {0, 129}},
      {"\x1b-", {0, 130}},
      {"\x1b=", {0, 131}},
      {"\x1b!", {0, 120}},
      {"\x1b/", {0, 53}},
      {"\x1b;", {0, 39}},
      {"\x1b\\", {0, 43}},
      {"\x1b\x7f", {0, 14}},
      {"\x1b\b", {0, 14}},
      {"\x1b\r", {0, 28}},
      {"\x1b\t", {0, 165}},
      {"\x1b ", {' '}},
      // ESC and a sequence's first byte, with nothing after it.
      {"\x1b[", {0, 26}},
      {"\x1bO", {0, 24}},
      {"\x1b]", {0, 27}},
      {"\x1bP", {0, 25}},
      {"\x1b_", {0, 130}},
      {"\x1b^", {0, 125}},
      {"\x1bX", {0, 45}},
      // xterm's modifier 3 (Alt) or 9 (Meta); with Ctrl alone the plain key.
      {"\x1b[1;3A", {0, 152}},
      {"\x1b[1;3B", {0, 160}},
      {"\x1b[1;3C", {0, 157}},
      {"\x1b[1;3D", {0, 155}},
      {"\x1b[1;3H", {0, 151}},
      {"\x1b[1;3F", {0, 159}},
      {"\x1b[5;3~", {0, 153}},
      {"\x1b[6;3~", {0, 161}},
      {"\x1b[2;3~", {0, 162}},
      {"\x1b[3;3~", {0, 163}},
      {"\x1b[1;3P", {0, 104}},
      {"\x1b[15;3~", {0, 108}},
      {"\x1b[21;3~", {0, 113}},
      {"\x1b[24;3~", {0, 140}},
      {"\x1b[1;9A", {0, 152}},
      {"\x1b[1;7D", {0, 155}},
      {"\x1b[1;5D", {0, 75}},
      {"\x1bO3P", {0, 104}},
      // rxvt: ESC before the key's own sequence; ESC ESC alone is Alt+Esc.
      {"\x1b\x1b[A", {0, 152}},
      {"\x1b\x1bOD", {0, 155}},
      {"\x1b\x1b[11~", {0, 104}},
      {"\x1b\x1b[[A", {0, 104}},
      {"\x1b\x1b", {0, 1}},
      {"\x1b\x1bx", {0, 1, 'x'}},
      // Keys by their character code with modifiers (xterm's modifyOtherKeys, CSI u).
      {"\x1b[27;3;97~", {0, 30}},
      {"\x1b[97;3u", {0, 30}},
      {"\x1b[97;5u", {1}},
      {"\x1b[97u", {'a'}},
      {"\x1b[127;3u", {0, 14}},
      {"\x1b[233u", {0x82}},
      // No PC key: Alt with a character of another script, or with the keypad.
      {"\x1b\xc3\xa9", {}},
      {"\x1b\xc3\xa9z", {'z'}},
      {"\x1b\x1bOp", {}},
      // Alt with a control character is that character: Ctrl-C stays Ctrl-Break.
      {"\x1b\x03", {3}},
      // Alt, then a key of its own.
      {"\x1b[\r", {0, 26, 13}},
      {"\x1bO\x7f", {0, 24, 8}},
  });
}

TEST(KeyDecoder, EscapeAloneAndEscapeThenAKeyInTime) {
  EXPECT_EQ(DecodeAll("\x1b"), std::vector<int>{27});
  // Typed a moment apart, Esc and a letter are two keys.
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b[", 0, codes);
  EXPECT_EQ(KeyDecoderWaitMs(decoder, 0), kLoneEscapeMs);  // Alt+[ unless more follows at once
  KeyDecoderFeed(decoder, "x", kLoneEscapeMs, codes);
  EXPECT_EQ(codes, (std::vector<int>{0, 26, 'x'}));
}

// Mouse and focus reports, answers to queries and other control strings
// come whole from the terminal and are no key.
TEST(KeyDecoder, ReportsAndControlStringsAreSwallowedWhole) {
  ExpectTable({
      {"\x1b[M !!", {}},              // X10 mouse, press at 1;1
      {"\x1b[M#\xff\xe0x", {'x'}},    // X10 with coordinates past 95
      {"\x1b[M\x1b[A", {}},           // its three bytes are taken whatever they are
      {"\x1b[<0;10;5M", {}},          // SGR mouse press
      {"\x1b[<0;10;5m", {}},          // and release
      {"\x1b[<64;200;100Mq", {'q'}},  // wheel
      {"\x1b[32;10;5M", {}},          // urxvt mouse
      {"\x1b[I", {}},                 // focus in
      {"\x1b[O", {}},                 // focus out
      {"\x1b]11;rgb:0000/0000/0000\x07", {}},
      {"\x1b]11;rgb:0000/0000/0000\x1b\\z", {'z'}},
      {"\x1bP1$r2 q\x1b\\", {}},  // a DECRQSS answer
      {"\x1bP0$r\x1b\\", {}},
      {"\x1b_Gi=31;OK\x1b\\", {}},  // APC
      {"\x1b^note\x1b\\", {}},      // PM
      {"\x1bXtext\x1b\\", {}},      // SOS
      {"\x1b]2;a title longer than any key sequence of a terminal\x07"
       "a",
       {'a'}},
      {"\x1b]0;cut\x1b[A", {0, 72}},  // a string cut short by another sequence
      {"\x1b]0;cut\x18"
       "b",
       {'b'}},             // or cancelled
      {"\x1b[1;2$y", {}},  // a mode report
  });
}

TEST(KeyDecoder, UnterminatedControlStringIsDroppedAfterItsTime) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b]11;rgb:00", 0, codes);
  EXPECT_EQ(KeyDecoderWaitMs(decoder, 0), kUnfinishedGiveUpMs);
  KeyDecoderFeed(decoder, "ab", 500, codes);  // still inside the string
  EXPECT_TRUE(codes.empty());
  KeyDecoderTick(decoder, 500 + kUnfinishedGiveUpMs, codes);
  KeyDecoderFeed(decoder, "c", 2000, codes);
  EXPECT_EQ(codes, std::vector<int>{'c'});
}

TEST(KeyDecoder, LineFeedFromATerminalIsCtrlJ) {
  KeyDecoder decoder;
  decoder.lineFeedIsEnter = false;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "a\nb\r\n", 0, codes);
  EXPECT_EQ(codes, (std::vector<int>{'a', 10, 'b', 13}));
}

TEST(KeyDecoder, CtrlSpaceIsTheExtendedKeyThree) {
  EXPECT_EQ(DecodeAll(std::string_view("\0", 1)), (std::vector<int>{0, 3}));
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  ExpectTable({
      {"\x1b[99~", {}},
      {"\x1b[?1;2c", {}},   // a device attributes report
      {"\x1b[12;40R", {}},  // a cursor position report
      {"\x1b[>0;276;0c", {}},
      {"\x1b[1 q", {}},  // an intermediate byte: no key has one
      {"\x1b[Z", {}},
      {"\x1bOz", {}},
      {"\x1b[99~a", {'a'}},
      {"\x1b[A\x1b[99~\x1b[B", {0, 72, 0, 80}},
  });
}

TEST(KeyDecoder, ControlByteInsideASequenceEndsItAndCountsOnItsOwn) {
  EXPECT_EQ(DecodeAll("\x1b[1\r"), (std::vector<int>{13}));
  EXPECT_EQ(DecodeAll("\x1b[1\x1b[A"), (std::vector<int>{0, 72}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedUpToItsEnd) {
  std::string sequence = "\x1b[" + std::string(100, '1') + "~z";
  EXPECT_EQ(DecodeAll(sequence), (std::vector<int>{'z'}));
}

TEST(KeyDecoder, LoneEscapeAfterItsTimeout) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b", 1000, codes);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(KeyDecoderWaitMs(decoder, 1000), kLoneEscapeMs);
  EXPECT_EQ(KeyDecoderWaitMs(decoder, 1020), kLoneEscapeMs - 20);
  KeyDecoderTick(decoder, 1000 + kLoneEscapeMs - 1, codes);
  EXPECT_TRUE(codes.empty());
  KeyDecoderTick(decoder, 1000 + kLoneEscapeMs, codes);
  EXPECT_EQ(codes, std::vector<int>{27});
  EXPECT_EQ(KeyDecoderWaitMs(decoder, 2000), -1);
}

TEST(KeyDecoder, EscapeFollowedInTimeIsASequence) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b", 0, codes);
  KeyDecoderFeed(decoder, "[A", kLoneEscapeMs - 5, codes);
  EXPECT_EQ(codes, (std::vector<int>{0, 72}));
}

TEST(KeyDecoder, EscapeFollowedTooLateIsAnEscapeThenText) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b", 0, codes);
  KeyDecoderFeed(decoder, "x", kLoneEscapeMs + 1, codes);
  EXPECT_EQ(codes, (std::vector<int>{27, 'x'}));
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAfterItsTimeNotLeaked) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b[1;", 0, codes);
  KeyDecoderTick(decoder, kLoneEscapeMs + 1, codes);
  EXPECT_TRUE(codes.empty());  // still waiting for the rest
  KeyDecoderTick(decoder, kUnfinishedGiveUpMs, codes);
  KeyDecoderFeed(decoder, "b", kUnfinishedGiveUpMs + 1, codes);
  EXPECT_EQ(codes, std::vector<int>{'b'});
}

TEST(KeyDecoder, EndOfInputDeliversAPendingEscape) {
  KeyDecoder decoder;
  std::vector<int> codes;
  KeyDecoderFeed(decoder, "\x1b", 0, codes);
  KeyDecoderEnd(decoder, codes);
  EXPECT_EQ(codes, std::vector<int>{27});
  KeyDecoderFeed(decoder, "\x1b[", 0, codes);
  KeyDecoderEnd(decoder, codes);
  EXPECT_EQ(codes, (std::vector<int>{27, 0, 26}));  // Alt+[
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
  ExpectTable({
      {"\xc3\xa9", {0x82}},      // é
      {"\xc3\x87", {0x80}},      // Ç
      {"\xe2\x96\x91", {0xB0}},  // light shade
      {"\xe2\x95\x94", {0xC9}},  // double frame corner
      {"\xc2\xa0", {0xFF}},      // no-break space
      {"\xce\xb1", {0xE0}},      // alpha
      {"\xe2\x82\xac", {}},      // euro sign: not in the code page
      {"\xf0\x9f\x98\x80", {}},  // an emoji
      {"\xe2\x98\xba", {}},      // the smiley glyph does not type a Ctrl-A
      {"a\xc3\xa9z", {'a', 0x82, 'z'}},
  });
}

TEST(KeyDecoder, BrokenUtf8IsDropped) {
  ExpectTable({
      {"\x80", {}},
      {"\xbf"
       "a",
       {'a'}},
      {"\xc3"
       "a",
       {'a'}},
      {"\xc0\x80", {}},      // an overlong NUL
      {"\xe0\x80\xaf", {}},  // an overlong slash
      {"\xff\xfe", {}},
      {"\xe2\x96"
       "\x1b[A",
       {0, 72}},
  });
}

}  // namespace
