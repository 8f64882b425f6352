/*
 * Turns BBS texts into Internet header values and fits a finished message to the server that will
 * take it. Header texts pass through HeaderUtf8 first, so quoting and encoding work on UTF-8
 * without line breaks. PrepareForTransport has only the finished text to go by and depends on
 * header lines worded as MimeHeaderLines writes them. Nothing is kept between calls but the
 * counter behind generated Message-IDs.
 */
#include "mailgate/OutgoingMime.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include "text/Charset.h"
#include "text/EncodedWords.h"
#include "text/TransferEncodings.h"

namespace {

constexpr size_t kLongestMailLine = 998;

// A line is measured up to its line feed, so the carriage return counts and the limit is one
// higher: 998 characters and a CR measure 999 and fit.
bool LinesFit(std::string_view body) {
  size_t from = 0;
  while (from < body.size()) {
    size_t end = body.find('\n', from);
    if (end == std::string_view::npos) end = body.size();
    if (end - from > kLongestMailLine + 1) return false;
    from = end + 1;
  }
  return true;
}

// Trailing hyphens are dropped, so a text without a letter or digit ends up empty, which
// MessageIdFromMsgid takes as absent.
std::string Label(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += plain ? c : '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace

std::string HeaderUtf8(std::string_view bbsText, std::string_view chrs) {
  std::string s = BbsToUtf8(bbsText, chrs);
  // Bytes of 128 and above belong to UTF-8 characters; without the cast a signed char would make
  // them negative and blank them.
  for (char& c : s)
    if ((uint8_t(c) < 32 && c != '\t') || c == 127) c = ' ';
  return s;
}

std::string DisplayName(std::string_view bbsName, std::string_view chrs) {
  std::string name = HeaderUtf8(bbsName, chrs);
  // A name holding "=?" is encoded although it is ASCII, since a reader could take it for an
  // encoded word.
  if (IsAsciiText(name) && name.find("=?") == std::string::npos) {
    for (char& c : name)
      if (c == '"') c = '\'';
    return "\"" + name + "\"";
  }
  return EncodeHeaderText(name);
}

std::string SubjectValue(std::string_view bbsSubject, std::string_view chrs) {
  return EncodeHeaderText(HeaderUtf8(bbsSubject, chrs));
}

std::string MessageIdFromMsgid(std::string_view msgidText, std::string_view host) {
  std::string origin, serial;
  const size_t blank = msgidText.find_first_of(" \t");
  if (blank != std::string_view::npos) {
    origin = Label(msgidText.substr(0, blank));
    serial = Label(msgidText.substr(msgidText.find_first_not_of(" \t", blank)));
  }
  const std::string at = host.empty() ? std::string("localhost") : std::string(host);
  if (!serial.empty()) return "<" + serial + (origin.empty() ? "" : "." + origin) + "@" + at + ">";
  static std::atomic<uint32_t> counter{0};
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Two calls within one microsecond differ by the counter, two processes by their process number.
  return "<" + std::to_string(now) + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "@" +
         at + ">";
}

std::string MimeHeaderLines(std::string_view utf8Text) {
  return std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") +
         (IsAsciiText(utf8Text) ? "us-ascii" : "utf-8") + "\r\n";
}

TransportText PrepareForTransport(std::string_view text, bool serverOffers8BitMime) {
  TransportText out;
  const size_t headerEnd = text.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) {
    out.Text = std::string(text);
    return out;
  }
  // The header keeps the CR LF of its last field, so another field can be appended directly; the
  // blank line belongs to neither view.
  const std::string_view header = text.substr(0, headerEnd + 2);
  const std::string_view body = text.substr(headerEnd + 4);
  auto hasField = [&](std::string_view name) {
    for (size_t at = 0; at < header.size();) {
      if (header.size() - at >= name.size() &&
          std::equal(name.begin(), name.end(), header.begin() + at,
                     [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
        return true;
      const size_t next = header.find("\r\n", at);
      if (next == std::string_view::npos) break;
      at = next + 2;
    }
    return false;
  };
  // A body that already has a transfer encoding must not be encoded or labelled a second time.
  if (!hasField("MIME-Version:") || hasField("Content-Transfer-Encoding:")) {
    out.Text = std::string(text);
    return out;
  }
  std::string encoding;
  std::string newBody;
  const bool fits = LinesFit(body);
  // Over-long lines rule out 7bit and 8bit alike: 1200 ASCII letters in one line go
  // quoted-printable even where the server offers 8BITMIME.
  if (IsAsciiText(body) && fits) {
    encoding = "7bit";
  } else if (serverOffers8BitMime && fits) {
    encoding = "8bit";
    out.EightBitBody = true;
  } else {
    encoding = "quoted-printable";
    newBody = EncodeQuotedPrintable(body);
  }
  out.Text.reserve(text.size() + text.size() / 8 + 64);
  // A disclaimer beyond ASCII may follow a text that was ASCII when spooled.
  const std::string ascii = "charset=us-ascii\r\n";
  const size_t label = IsAsciiText(body) ? std::string_view::npos : header.find(ascii);
  if (label != std::string_view::npos) {
    out.Text += header.substr(0, label);
    out.Text += "charset=utf-8\r\n";
    out.Text += header.substr(label + ascii.size());
  } else {
    out.Text += header;
  }
  out.Text += "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
  out.Text += encoding == "quoted-printable" ? std::string_view(newBody) : body;
  return out;
}
