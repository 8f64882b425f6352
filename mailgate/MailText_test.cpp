// Line pieces, header fields and recipient forms of Internet message text.
#include "mailgate/MailText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The loop ends because GetTextLine moves pos forward on every call made before the end of the
// text. A final line end is stepped over with its line, so it adds no empty piece.
std::vector<std::string> Pieces(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) out.emplace_back(GetTextLine(text, pos));
  return out;
}

// The pieces of 79 characters test the limit: 158 characters give two pieces and no empty third,
// and a line end right behind the 79th is swallowed. With 78 characters and "\r\rz" the limit
// falls between two CRs that end no line, so one stays in each piece.
TEST(GetTextLine, PiecesOfLines) {
  std::string long100(100, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nbody", {"a", "", "body"}},
      {long100 + "\r\nz", {std::string(79, 'x'), std::string(21, 'x'), "z"}},
      {std::string(79, 'y') + "\r\nz", {std::string(79, 'y'), "z"}},
      {std::string(158, 'q'), {std::string(79, 'q'), std::string(79, 'q')}},
      // A CR without LF is part of its line; CR CR LF ends one line.
      {"a\rb\r\n", {"a\rb"}},
      {"a\r\r\nb\r\r\r\nc\r", {"a", "b", "c"}},
      {"Subject: x\ry\r\n\r\nbody\r\n", {"Subject: x\ry", "", "body"}},
      {std::string(79, 'y') + "\r\r\nz", {std::string(79, 'y'), "z"}},
      {std::string(78, 'y') + "\r\rz", {std::string(78, 'y') + "\r", "\rz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pieces(c.text), c.want) << "text " << c.text;
}

// What follows a run of CRs decides: LF or the end of the text makes it a line end, another
// character leaves it in the line, even at the very start as in "\rlead".
TEST(GetTextLine, LoneCRStaysInItsLine) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a\rb\r\nc\r\n", {"a\rb", "c"}},
      {"To: x\r\r\nFrom: y\r\n\r\nbody", {"To: x", "From: y", "", "body"}},
      {"a\r\r\r\nb\r", {"a", "b"}},
      {"\rlead\r\n", {"\rlead"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < c.text.size()) out.emplace_back(GetTextLine(c.text, pos));
    EXPECT_EQ(out, c.want) << "text " << c.text;
  }
}

// Were CR CR LF taken for two line ends, the empty piece between them would stop GetRecipient
// before it reached the To field.
TEST(GetRecipient, StrayCRInTheHeaderEndsNothing) {
  // A CR CR LF line end or a lone CR inside a header line: the header block
  // goes on, and the recipient is found.
  EXPECT_EQ(GetRecipient("Subject: a\r\r\nTo: night.owl@bbs\r\n\r\n", "To:", RecipientForm::Address),
            "night owl");
  EXPECT_EQ(GetRecipient("X-A: 1\r2\r\nTo: Night Owl\r <night.owl@bbs>\r\n\r\n", "To:",
                         RecipientForm::Address),
            "night owl");
}

TEST(GetTextLine, StopsAtZeroByte) {
  // The length is given because a plain literal would stop at its zero byte: 7 characters of
  // header line, the zero byte and 4 of junk make 12.
  std::string buf("To: x\r\n\0junk", 12);
  EXPECT_EQ(TextOf(buf), "To: x\r\n");
}

TEST(HeaderMatch, NamesAndValues) {
  struct Case {
    const char* name;
    const char* line;
    bool match;
    const char* value;
  } cases[] = {
      {"Subject: ", "Subject: Hello there  ", true, "Hello there"},
      {"Subject: ", "SUBJECT:  Shout", true, "Shout"},
      {"Subject: ", "Subject:Tight", false, ""},
      {"From:", "From:a@b", true, "a@b"},
      {"From:", "Fro", false, ""},
      {"To:", "to:   \t", true, ""},
  };
  for (const auto& c : cases) {
    std::string value;
    bool got = HeaderMatch(c.name, c.line, value);
    EXPECT_EQ(got, c.match) << c.line;
    // HeaderMatch leaves value untouched when it returns false, so there is nothing to compare
    // then.
    if (c.match) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(GetRecipient, AddressAndNameForms) {
  struct Case {
    const char* to;
    const char* address;
    const char* name;
  } cases[] = {
      {"\"Night Owl\" <night.owl@example.org>", "night owl", "Night Owl"},
      {"night.owl@example.org", "night owl", "night.owl@example.org"},
      {"Night Owl <x123@example.org>", "x123", "Night Owl"},
      {"Night Owl", "", "Night Owl"},
      {"<sysop@bbs>", "sysop", ""},
  };
  for (const auto& c : cases) {
    // The From line makes the walk pass a field that does not match, and the To line in the body
    // would show up if the header's one were missed.
    std::string text = std::string("From: a@b\r\nTo: ") + c.to + "\r\n\r\nTo: body@line\r\n";
    EXPECT_EQ(GetRecipient(text, "To:", RecipientForm::Address), c.address) << c.to;
    EXPECT_EQ(GetRecipient(text, "To:", RecipientForm::Name), c.name) << c.to;
  }
}

TEST(GetRecipient, HeaderBlockOnly) {
  // The only To line stands behind the blank line, where the walk stops; both forms then come from
  // an empty value and are empty.
  std::string text = "From: a@b\r\n\r\nTo: body@line\r\n";
  EXPECT_EQ(GetRecipient(text, "To:", RecipientForm::Address), "");
  EXPECT_EQ(GetRecipient(text, "To:", RecipientForm::Name), "");
}

}  // namespace
