// The bounce note: its five lines, where they go, and the size limit of the
// rebuilt text.
#include "mailgate/BounceNote.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace {

TEST(BounceNote, Lines) {
  std::vector<std::string> want = {"** QorMAIL v0.10.rc1.", "** Message forwarded at 04:05 - 05-Mar-2002",
                                   "** Message originally to: Jane Roe", "** Forward reason: Unknown username", ""};
  EXPECT_EQ(MakeBounceNote("Jane Roe", "04:05", "05-Mar-2002"), want);
  EXPECT_TRUE(std::regex_match(BounceDateText(), std::regex("[0-3][0-9]-[A-Z][a-z]{2}-[0-9]{4}")))
      << BounceDateText();
}

// Today's date as the C library writes "%d-%b-%Y" in the C locale (English
// month abbreviations), read before and after so that midnight cannot fail it.
TEST(BounceNote, DateIsTodayWithEnglishMonth) {
  auto today = [] {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d-%b-%Y", &t);
    return std::string(buf);
  };
  std::string before = today();
  std::string got = BounceDateText();
  std::string after = today();
  EXPECT_TRUE(got == before || got == after) << "got " << got << ", want " << before;
}

TEST(InsertBounceNote, AfterHeaderWithLongLinesSplit) {
  std::string longLine = "X-Long: " + std::string(92, 'L');  // 100 characters
  std::string text = "To: a@b\r\n" + longLine + "\r\n\r\nbody\r\n";
  std::string got = InsertBounceNote(text, {"N1", ""});
  std::string want = "To: a@b\r\n" + longLine.substr(0, 79) + "\r\n" + longLine.substr(79) +
                     "\r\n\r\nN1\r\n\r\nbody\r\n";
  EXPECT_EQ(got, want);
  // No body at all: the note still follows the header.
  EXPECT_EQ(InsertBounceNote("To: a@b\r\n", {"N1"}), "To: a@b\r\n\r\nN1\r\n");
}

TEST(InsertBounceNote, CutToLimit) {
  std::string text = "To: a@b\r\n\r\n" + std::string(kBouncedTextLimit, 'x');
  std::string got = InsertBounceNote(text, MakeBounceNote("a b", "01:02", "01-Jan-2027"));
  EXPECT_EQ(got.size(), kBouncedTextLimit);
  EXPECT_EQ(kBouncedTextLimit, 5242369u);
  EXPECT_EQ(got.substr(0, 11), "To: a@b\r\n\r\n");
}

}  // namespace
