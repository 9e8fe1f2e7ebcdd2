// The formats the gauges print with the user32 call wsprintfA, as that call
// defines them; on Windows the rows run against the system's own.
#include "platform/wsprintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>

namespace {

struct Row {
  const char* name;
  std::string got;
  const char* expected;
};

template <class... Args>
std::string format(const char* f, Args... args) {
  char buffer[1024];
  const int n = wsprintfA(buffer, f, args...);
  EXPECT_EQ(n, static_cast<int>(std::string(buffer).size())) << f;
  return buffer;
}

TEST(Wsprintf, FormatsAsTheWindowsCall) {
  const Row rows[] = {
    {"three wide, one digit", format("%3d", 5), "  5"},
    {"three wide, two digits", format("%3d", 25), " 25"},
    {"three wide, negative", format("%3d", -12), "-12"},
    {"three wide, exactly three", format("%3d", 999), "999"},
    {"three wide, zero", format("%3d", 0), "  0"},
    {"wider than the width", format("%3d", 12345), "12345"},
    {"the most negative", format("%d", INT_MIN), "-2147483648"},
    {"the largest", format("%i", INT_MAX), "2147483647"},
    {"left-aligned", format("[%-4d]", 7), "[7   ]"},
    {"zero-padded", format("%05d", -42), "-0042"},
    {"precision: least digits", format("%.3d", 7), "007"},
    {"unsigned", format("%u", 0xFFFFFFFFu), "4294967295"},
    {"hexadecimal", format("%x", 0xBEEFu), "beef"},
    {"hexadecimal, capitals and prefix", format("%#X", 0xBEEFu), "0XBEEF"},
#if !defined(_WIN32)
    // Our layer narrows %hd to a short; the system call under Wine does
    // not, and no gauge uses it.
    {"short", format("%hd", 65535), "-1"},
#endif
    {"long", format("%ld", -7L), "-7"},
    {"text", format("<%s>", "IOAT"), "<IOAT>"},
    {"text, at most two", format("%.2s", "IOAT"), "IO"},
    {"text, right-aligned", format("%6s", "IOAT"), "  IOAT"},
    {"character", format("%c%c", 'O', 'K'), "OK"},
    {"text, narrow by h", format("%hs", "OAT"), "OAT"},
    {"text, then a number", format("%s=%d", "t", 15), "t=15"},
    {"percent", format("100%%"), "100%"},
    {"plain text", format("no inserts"), "no inserts"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.name;
}

#ifndef _WIN32
// Wide text and characters (wchar_t here, 16 bits on Windows) come out narrow.
TEST(Wsprintf, WideTextComesOutNarrow) {
  char buffer[64];
  wsprintfA(buffer, "%S|%ls|%C|%lc|%d", L"IOAT", L"F\u00B0", static_cast<wint_t>(L'C'), static_cast<wint_t>(L'x'), 7);
  EXPECT_STREQ(buffer, "IOAT|F?|C|x|7");
}

// A null text pointer is printed, not followed.
TEST(Wsprintf, NullTextIsNamed) { EXPECT_EQ(format("%s", static_cast<const char*>(nullptr)), "(null)"); }

// The portable layer stores at most 1024 bytes, the terminating zero
// included, the most the Windows call ever writes.
TEST(Wsprintf, StopsAtTheWindowsLimit) {
  const std::string long_text(2000, 'x');
  char buffer[1024];
  EXPECT_EQ(wsprintfA(buffer, "%s", long_text.c_str()), 1023);
  EXPECT_EQ(std::string(buffer), long_text.substr(0, 1023));
}
#endif

}  // namespace
