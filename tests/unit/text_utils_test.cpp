// Text utilities: trimming, padding, bounding, number texts and upper case.
#include "files/text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextUtils, TrimRightRemovesSpacesAndControlCharactersOnlyAtTheEnd) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"dir\t", "dir"},
      {"dir\r", "dir"},
      {std::string("a\0", 2), "a"},
      {" a b  ", " a b"},
      {"a  \xC8", "a  \xC8"},  // character 200 is no blank, nor the spaces before it
      {"\xFF", "\xFF"},
  };
  // Where char is signed, \xC8 is -56 and so below the space; a signed comparison in TrimRight
  // would cut it, and these cases would then fail.
  for (const auto& c : cases) {
    Str s(c.in);
    TrimRight(s);
    EXPECT_EQ(s.str(), c.out) << "input \"" << c.in << "\"";
  }
}

TEST(TextUtils, ClampAppliesTheUpperBoundFirst) {
  EXPECT_EQ(Clamp(5, 0, 3), 3);
  EXPECT_EQ(Clamp(-1, 0, 3), 0);
  EXPECT_EQ(Clamp(2, 0, 3), 2);
  EXPECT_EQ(Clamp(3, 0, 3), 3);
  // The bounds cross here: 7 is cut to 3 and then raised to 10, while the lower bound applied
  // first would end at 3.
  EXPECT_EQ(Clamp(7, 10, 3), 10);  // a low bound above the high one wins
  EXPECT_EQ(Clamp(INT32_MIN, 0, INT32_MAX), 0);
}

TEST(TextUtils, IntToStrAndTwoDigitStr) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(42), "42");
  EXPECT_EQ(IntToStr(-7), "-7");
  EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
  // The magnitude 2147483648 does not fit in an int32, so the digits cannot come from negating the
  // number in that type.
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(TwoDigitStr(0), "00");
  EXPECT_EQ(TwoDigitStr(7), "07");
  EXPECT_EQ(TwoDigitStr(59), "59");
  // Two digits are a minimum width; longer numbers are not cut.
  EXPECT_EQ(TwoDigitStr(123), "123");
  EXPECT_EQ(TwoDigitStr(65535), "65535");
}

TEST(TextUtils, PadRightOnlyEverLengthens) {
  struct Case {
    std::string in;
    int width;
    std::string out;
  } cases[] = {
      {"AB", 5, "AB   "}, {"AB", 2, "AB"}, {"AB", 1, "AB"},
      {"AB", -1, "AB"},   {"", 3, "   "},  {"", 0, ""},
  };
  for (const auto& c : cases) {
    Str s(c.in);
    PadRight(s, c.width);
    EXPECT_EQ(s.str(), c.out) << c.in << " to " << c.width;
  }
  Str wide("x");
  PadRight(wide, 1000);  // the string cap stops it
  EXPECT_EQ(wide.size(), Str::kMaxLength);
}

TEST(TextUtils, IntToCommaStrGroupsThreeDigitsFromTheRight) {
  struct Case {
    std::int32_t n;
    const char* out;
  } cases[] = {
      {0, "0"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {65535, "65,535"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      // Negative values keep the sign in front of the first group.
      {-100, "-100"},
      {-1000, "-1,000"},
      {-123456, "-123,456"},
      {INT32_MIN, "-2,147,483,648"},
  };
  // The sign must not count as a digit: a comma after every three characters from the right would
  // turn -100 into "-,100".
  for (const auto& c : cases) EXPECT_EQ(IntToCommaStr(c.n).str(), c.out) << c.n;
}

TEST(TextUtils, ReverseStr) {
  EXPECT_EQ(ReverseStr("1234"), "4321");
  EXPECT_EQ(ReverseStr(""), "");
}

TEST(TextUtils, UpperStrChangesOnlyAToZ) {
  EXPECT_EQ(UpperStr("d:\\bbs\\game\\"), "D:\\BBS\\GAME\\");
  // The signs here are the neighbours of the letter ranges, @ and [ around A to Z, ` and { around
  // a to z, so a bound off by one shows.
  EXPECT_EQ(UpperStr("az09_`{@[").str(), "AZ09_`{@[");
  EXPECT_EQ(UpperStr("\x81\x82\xA4").str(), "\x81\x82\xA4");  // CP437 letters unchanged
  // The result is a new string, and the argument keeps its case.
  Str original("mail");
  UpperStr(original);
  EXPECT_EQ(original, "mail");
}

TEST(TextUtils, MillisecondsAsSecondsWritesNoMoreDecimalsThanNeeded) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"},     {2000, "2"},      {500, "0.5"},        {1250, "1.25"},
      {1, "0.001"}, {10050, "10.05"}, {86400000, "86400"}, {-3, "0"},
  };
  // Only trailing zeros go: 10050 ms keeps the inner zero in 10.05, and 1250 ms drops its last
  // one. A negative time is written as 0.
  for (const auto& [milliseconds, text] : cases) {
    EXPECT_EQ(MillisecondsAsSeconds(milliseconds), text) << milliseconds;
  }
}

}  // namespace
