// Collected mail cut to what the message base takes: the import then stores
// every line of the result, the note is its last text, and only the cut
// lines are missing (a huge line does not push the lines after it out).
#include "mailgate/CollectedFit.h"

#include <gtest/gtest.h>

#include "mailgate/ImportMessage.h"

namespace {

std::string Message(const std::string& body, const std::string& extraHeader = "") {
  return "From: Ann <ann@example.org>\r\nTo: night.owl@bbs\r\nSubject: S\r\n" + extraHeader + "\r\n" + body;
}

std::string Lines(int n, const char* fmt = "Line %05d") {
  std::string out;
  char buf[32];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, fmt, i);
    out += std::string(buf) + "\r\n";
  }
  return out;
}

TEST(FitImportLimit, Cases) {
  const std::string huge(2 << 20, 'h');  // wrapped at 255: more lines than the base takes
  struct Case {
    const char* Name;
    std::string Text;
    bool Cut;
    size_t Shortened, Dropped;
    std::vector<std::string> Present;  // lines the import must still store
  } cases[] = {
      {"short mail stays whole", Message(Lines(50)), false, 0, 0, {"Line 00050"}},
      {"5990 lines stay whole", Message(Lines(5990)), false, 0, 0, {"Line 05990"}},
      {"7000 lines: the tail goes", Message(Lines(7000)), true, 0, 1003, {"Line 00001", "Line 05997"}},
      {"a 2 MB line is cut short, the line after it stays",
       Message("before\r\n" + huge + "\r\nafter\r\n"), true, 1, 0, {"before", "after", std::string(255, 'h')}},
      {"kludge lines count",
       Message(Lines(5998), "X-Long: " + std::string(300, 'k') + "\r\n"), true, 0, 6, {"Line 05992"}},
  };
  for (Case& c : cases) {
    std::string text = c.Text;
    FitOutcome f = FitImportLimit(text);
    EXPECT_EQ(f.Cut, c.Cut) << c.Name;
    EXPECT_EQ(f.LinesShortened, c.Shortened) << c.Name;
    EXPECT_EQ(f.LinesDropped, c.Dropped) << c.Name;
    MappedMessage m = MapMessageText(text, "");
    EXPECT_LE(m.Lines.size(), kMaxImportLines) << c.Name;
    for (const std::string& want : c.Present)
      EXPECT_NE(std::find(m.Lines.begin(), m.Lines.end(), want), m.Lines.end()) << c.Name << ": " << want;
    if (!c.Cut) {
      EXPECT_EQ(text, c.Text) << c.Name;
      continue;
    }
    // Nothing of the note is cut off by the import: it is the stored end.
    ASSERT_GE(m.Lines.size(), 2u) << c.Name;
    EXPECT_LT(m.Lines.size(), kMaxImportLines + 1) << c.Name;
    const std::string& last = m.Lines.back();
    EXPECT_EQ(last.rfind("** ", 0), 0u) << c.Name << ": " << last;
    EXPECT_NE(std::find(m.Lines.begin(), m.Lines.end(), "** QorMAIL: this message was too long for the message base."),
              m.Lines.end())
        << c.Name;
    // The import would have stored it all: one more line would not fit.
    MappedMessage more = MapMessageText(text + "one more\r\n", "");
    EXPECT_EQ(more.Lines.size(), m.Lines.size() + (m.Lines.size() < kMaxImportLines ? 1 : 0)) << c.Name;
  }
}

}  // namespace
