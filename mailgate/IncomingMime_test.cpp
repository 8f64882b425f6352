/*
 * Runs whole mails through ConvertIncomingMail with CP437 as the BBS set and compares the complete
 * resulting text, header included. The table covers header words, transfer encodings, charsets,
 * HTML and multiparts, each with a yes or no on warnings. A second test drives the result over the
 * size limit and expects the original back.
 */
#include "mailgate/IncomingMime.h"

#include <gtest/gtest.h>

#include "tests/support/VisibleBytes.h"
#include "text/Charset.h"

namespace {

// The two lines the converter writes for a text body, in its order and spelling. The empty line
// that ends the header is not part of it, so the cases add "\r\n" themselves.
constexpr const char* kPlainHeader = "Content-Type: text/plain; charset=CP437\r\nContent-Transfer-Encoding: 8bit\r\n";

// One table: the mail as collected, the text the toss goes on with, and
// whether a warning is due.
TEST(IncomingMime, MailBecomesBbsText) {
  // Must come before the conversions: the expected bytes and the charset name in kPlainHeader both
  // depend on the selected set.
  SelectBbsCharset("CP437");
  struct Case {
    const char* What;
    std::string Mail, Want;
    bool Warns;
  };
  // Some literals are split, as in "\xE1" "e", because a hex escape takes every hex digit that
  // follows and would swallow the e. As a worked case, "=C3=BC" is the UTF-8 for u umlaut, which
  // is byte 81 in CP437. In the last case the encoded CR, LF and control byte each turn into a
  // blank, so the subject stays one line.
  const Case cases[] = {
      {"plain ASCII is left alone", "From: a@b\r\nSubject: hi\r\n\r\nbody\r\n", "From: a@b\r\nSubject: hi\r\n\r\nbody\r\n",
       false},
      {"encoded subject and From",
       "From: =?ISO-8859-1?Q?J=FCrgen?= <j@x>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\nhi\r\n",
       "From: J\x81rgen <j@x>\r\nSubject: Gr\x81\xE1" "e\r\n\r\nhi\r\n", false},
      {"UTF-8 body with box drawing",
       "Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x95\x94\xE2\x95\x90\r\n",
       std::string("Subject: x\r\n") + kPlainHeader + "\r\n\x84\x94\x81 \xC9\xCD\r\n", false},
      {"quoted-printable, soft breaks joined",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "Gr=C3=BC=C3=9Fe, a soft=\r\nly joined line\r\n",
       std::string(kPlainHeader) + "\r\nGr\x81\xE1" "e, a softly joined line\r\n", false},
      {"base64 ISO-8859-15 euro",
       "Content-Type: text/plain; charset=iso-8859-15\r\nContent-Transfer-Encoding: base64\r\n\r\nMTAgpA==\r\n",
       std::string(kPlainHeader) + "\r\n10 EUR\r\n", false},
      {"base64 garbage kept readable",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n%%%% not base64 !!\r\n",
       std::string(kPlainHeader) + "\r\n%%%% not base64 !!\r\n", true},
      {"bare = in quoted-printable",
       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na = b\r\n",
       std::string(kPlainHeader) + "\r\na = b\r\n", true},
      {"unknown charset",
       "Content-Type: text/plain; charset=x-martian\r\n\r\n\xC3\xA4\r\n", std::string(kPlainHeader) + "\r\n\x84\r\n",
       true},
      {"windows-1252 undeclared",
       "Subject: q\r\n\r\n\x93hello\x94\r\n", "Subject: q\r\n" + std::string(kPlainHeader) + "\r\n\"hello\"\r\n", false},
      {"KOI8-R body",
       "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\r\n", std::string(kPlainHeader) + "\r\n???\r\n",
       false},
      {"multipart/alternative keeps the plain part",
       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\npreamble\r\n--b1\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\nplain \xC3\xA4\r\n--b1\r\nContent-Type: text/html\r\n\r\n"
       "<p>html</p>\r\n--b1--\r\n",
       std::string(kPlainHeader) + "\r\nplain \x84\r\n", false},
      {"HTML only is rendered",
       "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>One &amp; two</p><p>Link "
       "<a href=\"http://x.org/\">here</a></p></body></html>\r\n",
       std::string(kPlainHeader) + "\r\nOne & two\r\n\r\nLink here <http://x.org/>\r\n", false},
      {"encoded subject with an attachment",
       "Subject: =?utf-8?q?=C3=A4?=\r\nContent-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
       "Content-Type: text/plain; charset=iso-8859-2\r\n\r\n\xA3\xF3" "dz\r\n--zz\r\n"
       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--zz--\r\n",
       "Subject: \x84\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\n" + std::string(kPlainHeader) +
           "\r\nL\xA2" "dz\r\n--zz\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
           "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--zz--\r\n",
       false},
      {"no header injection through an encoded word",
       "Subject: =?utf-8?q?a=0D=0AX-Evil:_1=01?=\r\n\r\nb\r\n", "Subject: a  X-Evil: 1 \r\n\r\nb\r\n", false},
  };
  for (const Case& c : cases) {
    const IncomingConversion got = ConvertIncomingMail(c.Mail);
    EXPECT_EQ(VisibleBytes(got.Text), VisibleBytes(c.Want)) << c.What;
    // Only whether a warning came is compared, not its wording. The first one is added to the
    // failure text, and the empty() test keeps Warnings[0] from being read when there is none.
    EXPECT_EQ(!got.Warnings.empty(), c.Warns) << c.What << (got.Warnings.empty() ? "" : ": " + got.Warnings[0]);
  }
}

// A conversion that cannot finish within what a message may hold (here
// bare line feeds that would each gain a CR) keeps the mail whole as it came.
TEST(IncomingMime, ConversionThatWouldNotFitKeepsTheOriginal) {
  // Selected again so that this test also works when run alone or in another order.
  SelectBbsCharset("CP437");
  // The two bytes C3 A4 matter: a pure ASCII body would be returned by NeedsNoWork before any
  // conversion. The 3 << 20 line feeds are 3,145,728 bytes and would double to 6,291,456 with
  // their CRs, so the test relies on kMessageTextLimit being lower than that.
  const std::string mail = "Subject: big\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n\xC3\xA4" +
                           std::string(3 << 20, '\n');
  const IncomingConversion got = ConvertIncomingMail(mail);
  EXPECT_FALSE(got.Changed);
  EXPECT_EQ(got.Text, mail);
  // Exactly one warning also shows that the charset conversion itself had nothing to report.
  // ASSERT stops the test here, since the next line reads element 0.
  ASSERT_EQ(got.Warnings.size(), 1u);
  EXPECT_NE(got.Warnings[0].find("kept as it came"), std::string::npos) << got.Warnings[0];
}

}  // namespace
