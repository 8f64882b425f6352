// The MIME decoder from a table of messages: each row is a raw message and
// the trace of events it must raise (header lines, part begins with their
// attachment names, delivered lines, inline blocks).
#include "mailgate/MimeDecode.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Walks over unsigned char so that 0xC3 prints as \xc3; a negative char would be widened to an int
// and print as ffffffc3. A backslash in the input is not escaped itself.
std::string Escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Every event as one line of text.
std::string Trace(const std::string& message) {
  // The events for the begin of a header and for part headers are not recorded, so a fault
  // confined to them does not show in a trace.
  std::string t;
  TMimeDecode d;
  d.OnHeaderLine = [&](TMimeDecode& s) { t += "H " + Escaped(s.CurrentLine()) + "\n"; };
  d.OnHeaderEnd = [&](TMimeDecode&) { t += "HE\n"; };
  d.OnPartBegin = [&](TMimeDecode& s) {
    // The encoding is added only for a part with an attachment name. A part without one therefore
    // gives "PB" and a trailing blank, which the expected traces must contain.
    t += "PB " + s.PartAttachmentName() + (s.PartAttachmentName().empty() ? "" : " " + s.PartTransferEncoding()) + "\n";
  };
  d.OnPartLine = [&](TMimeDecode&, const char* data, int32_t len) {
    // The length has to be used here, since decoded bytes may include zeros, as the attachment
    // with bytes 0, 1 and 2 does.
    t += "L " + Escaped(std::string_view(data, size_t(len))) + "\n";
  };
  d.OnPartEnd = [&](TMimeDecode&) { t += "PE\n"; };
  d.OnInlineDecodeBegin = [&](TMimeDecode&, const std::string& f) { t += "IB " + f + "\n"; };
  // Inline lines arrive still encoded, so the trace decodes them to make the expected text
  // readable.
  d.OnInlineDecodeLine = [&](TMimeDecode&, const char* l) { t += "IL " + Escaped(UuDecodeLine(l)) + "\n"; };
  d.OnInlineDecodeEnd = [&](TMimeDecode&, const std::string& f) { t += "IE " + f + "\n"; };
  std::istringstream in(message);
  d.DecodeMessageStream(in);
  return t;
}

// The boundary line is folded, which is why the traces show two blanks before "boundary". The
// value itself contains "=", so it also checks that a quoted parameter is split only at its first
// "=".
const char* const kMixedHead =
    "From: a@b\r\nContent-Type: multipart/mixed;\r\n boundary=\"===============123==\"\r\n\r\n";

// message is a std::string so that rows can be built by appending to kMixedHead; name is what a
// failed row prints.
struct Case {
  const char* name;
  std::string message;
  std::string trace;
};

// In multipart rows the first PB and PE belong to the preamble, even an empty one. A PE without a
// PB is a part that had no body line. The nested row shows two kinds: the multipart/alternative
// container, which goes from its header straight to "--inner", and the empty header read after
// "--inner--", which the next outer boundary closes. Epilogue text leaves no trace in the row that
// has it, because it is read in the part header state and those events are not recorded.
const Case kCases[] = {
    {"plain message, folded header joined, body unchanged",
     "From: a@b\r\nSubject: one\r\n\ttwo\r\n\r\nHello\r\n\r\n  indented\r\nlast",
     "H From: a@b\nH Subject: one  two\nHE\nPB \nL Hello\nL \nL   indented\nL last\nPE\n"},
    {"quoted-printable: soft breaks joined, bad escapes kept",
     "Content-Transfer-Encoding: quoted-printable\n\nexam=\nple =3D=ZZ caf=C3=A9\nnext=\n",
     "H Content-Transfer-Encoding: quoted-printable\nHE\nPB \nL example ==ZZ caf\\xc3\\xa9\nL next\nPE\n"
     },
    {"base64 lines, short last group decodes what is there",
     "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8g\r\nd29ybGQ=\r\nQUJDRA\r\nQQ\r\n",
     "H Content-Transfer-Encoding: base64\nHE\nPB \nL Hello \nL world\nL ABCD\nL A\nPE\n"},
    {"a single-part message can itself be an attachment",
     "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
     "Content-Disposition: attachment; filename=\"doc.pdf\"\r\n\r\nJVBERg==\r\n",
     "H Content-Type: application/pdf\nH Content-Transfer-Encoding: base64\n"
     "H Content-Disposition: attachment; filename=\"doc.pdf\"\nHE\nPB doc.pdf base64\nL %PDF\nPE\n"},
    {"multipart: preamble, text part, attachment, epilogue",
     std::string(kMixedHead) +
         "This is MIME.\r\n--===============123==\r\nContent-Type: text/plain\r\n\r\nBody text\r\n"
         "--===============123==\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"a b.bin\"\r\n\r\nAAEC\r\n--===============123==--\r\nepilogue\r\n",
     "H From: a@b\nH Content-Type: multipart/mixed;  boundary=\"===============123==\"\nHE\nPB \nL This is MIME.\nPE\n"
     "PB \nL Body text\nPE\nPB a b.bin base64\nL \\x00\\x01\\x02\nPE\n"},
    {"nested multipart/alternative inside multipart/mixed",
     std::string(kMixedHead) +
         "--===============123==\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
         "--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n--inner\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
         "--inner--\r\n\r\n--===============123==\r\nContent-Disposition: attachment; filename=x.txt\r\n\r\nfile\r\n"
         "--===============123==--\r\n",
     "H From: a@b\nH Content-Type: multipart/mixed;  boundary=\"===============123==\"\nHE\nPB \nPE\nPE\n"
     "PB \nL plain\nPE\nPB \nL <p>html</p>\nPE\nPE\nPB x.txt \nL file\nPE\n"},
    {"ordinary lines that begin with begin and end stay in the text",
     "\r\nBegin forwarded message:\r\nbegin with this\r\nend of story\r\nbegin 644\r\nend\r\nThe end\r\n",
     "HE\nPB \nL Begin forwarded message:\nL begin with this\nL end of story\nL begin 644\nL end\nL The end\nPE\n"},
    {"an inline uuencoded block is handed to the inline events",
     "\r\nSee the file:\r\nbegin 644 cat.txt\r\n#8V%T\r\n`\r\nend\r\nBye\r\n",
     "HE\nPB \nL See the file:\nIB cat.txt\nIL cat\nIL \nIE cat.txt\nL Bye\nPE\n"},
    {"an inline block its sender never closed ends with its part",
     "\r\nbegin 0644 a.bin\r\n!80``\r\n",
     "HE\nPB \nIB a.bin\nIL a\nIE a.bin\nPE\n"},
    {"x-uuencode part; a length larger than its line decodes what is there",
     std::string(kMixedHead) +
         "--===============123==\r\nContent-Transfer-Encoding: x-uuencode\r\n"
         "Content-Disposition: attachment; filename=\"u.txt\"\r\n\r\nnot yet\r\nbegin 600 u.txt\r\nM8V%T\r\n`\r\nend\r\n"
         "after\r\n--===============123==--\r\n",
     "H From: a@b\nH Content-Type: multipart/mixed;  boundary=\"===============123==\"\nHE\nPB \nPE\n"
     "PB u.txt x-uuencode\nL cat\nL \nPE\n"},
    {"file names: unquoted with parameters, RFC 2231, not first, content-type name",
     std::string(kMixedHead) +
         "--===============123==\r\nContent-Disposition: attachment; filename=plain.txt; size=3\r\n\r\nA\r\n"
         "--===============123==\r\nContent-Disposition: attachment;\r\n filename*=utf-8''caf%C3%A9%20menu.txt\r\n\r\nB\r\n"
         "--===============123==\r\nContent-Disposition: attachment; size=3; filename=\"second.txt\"\r\n\r\nC\r\n"
         "--===============123==\r\nContent-Disposition: attachment; filename*0=\"long\"; filename*1=\"name.txt\"\r\n\r\nD\r\n"
         "--===============123==\r\nContent-Type: application/zip; name=\"z.zip\"\r\n\r\nE\r\n"
         "--===============123==\r\nContent-Type: text/plain; name=\"t.txt\"\r\n\r\nF\r\n"
         "--===============123==--\r\n",
     "H From: a@b\nH Content-Type: multipart/mixed;  boundary=\"===============123==\"\nHE\nPB \nPE\n"
     "PB plain.txt \nL A\nPE\nPB caf\xc3\xa9 menu.txt \nL B\nPE\nPB second.txt \nL C\nPE\nPB longname.txt \nL D\nPE\n"
     "PB z.zip \nL E\nPE\nPB \nL F\nPE\n"},
    {"a folded part header line never becomes body",
     std::string(kMixedHead) +
         "--===============123==\r\nContent-Type: text/plain;\r\n\tcharset=\"us-ascii\"\r\n\r\ntext\r\n"
         "--===============123==--\r\n",
     "H From: a@b\nH Content-Type: multipart/mixed;  boundary=\"===============123==\"\nHE\nPB \nPE\nPB \nL text\nPE\n"},
};

TEST(MimeDecode, MessagesRaiseTheirEvents) {
  // Trace makes a new decoder for each row, so the rows do not depend on their order. EXPECT_EQ
  // lets the rest run after a mismatch.
  for (const Case& c : kCases) EXPECT_EQ(Trace(c.message), c.trace) << c.name;
}

TEST(MimeDecode, UuencodeBlocksAndLines) {
  // The refused lines break one rule apiece. "6448" fails because 8 is not octal and so no blank
  // follows the third digit; "begin  644" has a blank where the first digit belongs; "begin 644 "
  // has a blank but no name after it.
  struct Begin {
    const char* line;
    bool opens;
    const char* name;
  } begins[] = {{"begin 644 a.txt", true, "a.txt"},     {"begin 0755 my file.bin", true, "my file.bin"},
                {"begin 64 a.txt", false, ""},          {"begin 6448 a.txt", false, ""},
                {"begin 649 a.txt", false, ""},         {"begin 644", false, ""},
                {"begin 644 ", false, ""},              {"Begin 644 a.txt", false, ""},
                {"begin forwarded message", false, ""}, {"begin  644 a.txt", false, ""}};
  for (const Begin& b : begins) {
    std::string name;
    EXPECT_EQ(IsUuBeginLine(b.line, name), b.opens) << b.line;
    // The name is compared only for lines that open a block, since IsUuBeginLine does not set it
    // otherwise.
    if (b.opens) {
      EXPECT_EQ(name, b.name) << b.line;
    }
  }
  EXPECT_EQ(UuDecodeLine("#8V%T"), "cat");
  // "M" announces 45 bytes, but four characters follow and give three.
  EXPECT_EQ(UuDecodeLine("M8V%T"), "cat") << "count larger than the line";
  // The quote character is 34 and announces 34 - 32 = 2 bytes, so the "t" is left off.
  EXPECT_EQ(UuDecodeLine("\"8V%T"), "ca") << "count smaller than the groups";
  EXPECT_EQ(UuDecodeLine(""), "");
  EXPECT_EQ(UuDecodeLine("M"), "");
  // Leading blanks are skipped and the next blank ends the data, so "trailing" is not decoded.
  EXPECT_EQ(Base64DecodeLine("  SGk= trailing"), "Hi");
  // Six bits are too few for one byte.
  EXPECT_EQ(Base64DecodeLine("S"), "");
  // Padding closes its own group, and the second group is decoded as usual.
  EXPECT_EQ(Base64DecodeLine("SGk=SGk="), "HiHi");
}

// Checks which values a handler can read during a part line, and in which form. The header is
// written in mixed case because media type, character set, type name and encoding are expected
// lower-cased.
TEST(MimeDecode, StateDuringEvents) {
  std::string message = std::string(kMixedHead) +
                        "--===============123==\r\nContent-Type: Text/Plain; charset=ISO-8859-1; name=\"N.txt\"\r\n"
                        "Content-Transfer-Encoding: Quoted-Printable\r\n\r\nx\r\n--===============123==--\r\n";
  TMimeDecode d;
  std::string seen;
  // Each part line overwrites seen. The preamble is empty, so "x" is the only line and the result
  // is that of the one real part.
  d.OnPartLine = [&](TMimeDecode& s, const char*, int32_t) {
    seen = s.MessageMediaType() + "|" + s.MessageBoundary() + "|" + s.PartMediaType() + "|" + s.PartCharacterSet() +
           "|" + s.PartTypeName() + "|" + s.PartTransferEncoding() + "|" + std::to_string(s.PartCount());
  };
  std::istringstream in(message);
  d.DecodeMessageStream(in);
  // The boundary is reported with its two leading hyphens. The count is 1 because the preamble is
  // not counted.
  EXPECT_EQ(seen, "multipart/mixed|--===============123==|text/plain|iso-8859-1|n.txt|quoted-printable|1");
  // Read after the decoding: the fields stay until the next message resets them.
  EXPECT_EQ(d.Sender(), "a@b");
}

TEST(MimeDecode, AnEndlessLineIsOneLine) {
  // 5 MiB and more without a line feed, in a base64 body.
  std::string body(5 * 1024 * 1024 + 3, 'Q');
  // The message ends without a line feed, so the body line also depends on LineReader returning
  // its unfinished last line. It spans many 64 KiB blocks, which Next has to put together.
  std::string message = "Content-Transfer-Encoding: base64\n\n" + body;
  size_t bytes = 0, lines = 0;
  TMimeDecode d;
  // Only counts, so that the test does not hold a second copy of megabytes of decoded data.
  d.OnPartLine = [&](TMimeDecode&, const char*, int32_t len) {
    bytes += size_t(len);
    ++lines;
  };
  std::istringstream in(message);
  d.DecodeMessageStream(in);
  // A second event would mean that the line was split at a block edge.
  EXPECT_EQ(lines, 1u);
  // The body has 5242883 characters: 1310720 whole groups give 3932160 bytes, and the 3 characters
  // left over give 2 more, 3932162 in all.
  EXPECT_EQ(bytes, body.size() / 4 * 3 + 2);
}

}  // namespace
