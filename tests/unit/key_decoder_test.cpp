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
    {"\x1b[A", {0, 72}},     {"\x1b[B", {0, 80}},    {"\x1b[C", {0, 77}},    {"\x1b[D", {0, 75}},
    {"\x1b[H", {0, 71}},     {"\x1b[F", {0, 79}},    {"\x1bOA", {0, 72}},    {"\x1bOD", {0, 75}},
    {"\x1bOH", {0, 71}},     {"\x1bOF", {0, 79}},    {"\x1bOP", {0, 59}},    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},     {"\x1bOS", {0, 62}},    {"\x1b[15~", {0, 63}},  {"\x1b[17~", {0, 64}},
    {"\x1b[21~", {0, 68}},   {"\x1b[23~", {0, 133}}, {"\x1b[24~", {0, 134}}, {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},    {"\x1b[5~", {0, 73}},   {"\x1b[6~", {0, 81}},   {"\x1b[1;5A", {0, 72}},
    {"\x1b[1;2D", {0, 75}},  {"\x1b[1;5P", {0, 59}}, {"\x1b[3;5~", {0, 83}}, {"\x1b[1;3H", {0, 71}},
    {"\x1b[15;2~", {0, 63}},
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

TEST(KeyDecoder, EscapeThenAnotherKeyInOneRead) {
  EXPECT_EQ(DecodeAll("\x1bx"), (std::vector<int>{27, 'x'}));
  EXPECT_EQ(DecodeAll("\x1b\x1b"), (std::vector<int>{27, 27}));
  EXPECT_EQ(DecodeAll("\x1b\x1b[A"), (std::vector<int>{27, 0, 72}));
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
  EXPECT_EQ(codes, std::vector<int>{27});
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
