// tSMTPclient: the SMTP dialogue.
#include "mailgate/SmtpClient.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "mailgate/OutgoingMime.h"
#include "net/SocketFunctions.h"
#include "platform/Clock.h"

namespace {

constexpr int32_t kServiceClosing = 421;
constexpr int32_t kAuthenticationRequired = 530;
constexpr int32_t kEncryptionRequired = 538;
constexpr int kMaxReplyLines = 1000;

// The first word of a reply line (words end at blanks, tabs, ";" and the
// "-" of a continued reply) as a number; 0 when it is none.
int32_t ReplyCode(const std::string& line) {
  size_t start = line.find_first_not_of(" \t;");
  if (start == std::string::npos) return 0;
  size_t end = line.find_first_of(" \t;-", start);
  if (end == std::string::npos) end = line.size();
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(line.data() + start, line.data() + end, value);
  // The whole word must be a number that fits int32_t: "250ok" gives 0, and so does "-250", where
  // the leading hyphen leaves an empty word.
  if (ec != std::errc() || ptr != line.data() + end) return 0;
  return value;
}

// A continued reply line: three digits and a hyphen.
bool Continued(const std::string& line) {
  return line.size() >= 4 && line[3] == '-' && ReplyCode(line) != 0;
}

bool IsControlOrBlank(unsigned char c) { return c <= 32 || c == 127; }

// The text of a display name before "<": a quoted string, or words without
// the characters that end or structure an address.
bool DisplayNameOK(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  if (b == std::string_view::npos) return true;
  s = s.substr(b, e - b + 1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string_view inner = s.substr(1, s.size() - 2);
    return inner.find('"') == std::string_view::npos && inner.find('\\') == std::string_view::npos;
  }
  return s.find_first_of("()<>[]:;@\\,\"") == std::string_view::npos;
}

}  // namespace

bool tSMTPclient::WaitForReplyLine(uint64_t Deadline) {
  std::string S;
  for (;;) {
    if (RecvStrLn(S, InputMode::Peek)) return true;
    // The last line may arrive together with the close, after the peek above found nothing, so one
    // more peek decides before the reply is given up.
    if (!ConnectionAlive()) return RecvStrLn(S, InputMode::Peek);
    if (MonotonicMilliseconds() >= Deadline) return false;
    WaitForData(10);
  }
}

bool tSMTPclient::CheckReply(int32_t& Code, std::initializer_list<int32_t> Expected) {
  Code = 0;
  ReplyMissing = false;
  // A whole reply within the wait, and of a sane length: a server that
  // keeps sending continued lines gets no further than one that is silent.
  const uint64_t deadline = MonotonicMilliseconds() + uint64_t(ReplyWaitMs);
  std::string line;
  int lines = 0;
  do {
    if (++lines > kMaxReplyLines || !WaitForReplyLine(deadline) || !RecvStrLn(line, InputMode::Take)) {
      ReplyMissing = true;
      return false;
    }
    LastReply = line;
    if (ReplyLines) ReplyLines->push_back(line);
  } while (Continued(line));
  Code = ReplyCode(line);
  for (int32_t e : Expected)
    if (Code == e) {
      LastCode = Code;
      return true;
    }
  return false;
}

void tSMTPclient::DrainReplies(bool Wait) {
  if (Wait)
    for (int i = 0; i < 40 && !SockDataAvailable() && ConnectionAlive(); ++i) WaitForData(100);
  std::string S;
  while (SockDataAvailable() && ConnectionAlive()) {
    if (!RecvStrLn(S, InputMode::Take)) break;  // no whole line there yet
    if (Wait) break;
  }
}

bool tSMTPclient::Command(const std::string& Line, std::initializer_list<int32_t> Expected) {
  SendStrLn(Line);
  int32_t code = 0;
  bool ok = CheckReply(code, Expected);
  // Lines beyond the reply just judged would otherwise be taken as the answer to the next command.
  if (!ReplyMissing) DrainReplies(false);
  return ok;
}

bool tSMTPclient::Helo(const std::string& Domain) {
  // EHLO, so that its keywords (8BITMIME) are known for this message; the
  // session stays one greeting per message.
  if (Ehlo(Domain)) {
    Extended = false;
    FirstInSession = false;  // this greeting is the message's own
    return true;
  }
  // A server of the old kind refuses EHLO as a command it does not know.
  if (ReplyMissing || ReplyCode(LastReply) < 500) return false;
  return Command("HELO " + Domain, {250});
}

bool tSMTPclient::MailFrom(const std::string& Address, bool EightBitBody) {
  return Command("MAIL FROM:<" + Address + ">" + (EightBitBody ? " BODY=8BITMIME" : ""), {250});
}

bool tSMTPclient::RcptTo(const std::string& Address) { return Command("RCPT TO:<" + Address + ">", {250, 251}); }

bool tSMTPclient::Quit() { return Command("QUIT", {221}); }

bool tSMTPclient::SendAll(std::string_view Bytes) {
  size_t position = 0;
  uint64_t stallEnd = MonotonicMilliseconds() + uint64_t(ReplyWaitMs);
  while (position < Bytes.size()) {
    int chunk = int(std::min<size_t>(Bytes.size() - position, 1 << 20));
    int sent = SendSome(Bytes.data() + position, chunk);
    if (sent > 0) {
      position += size_t(sent);
      stallEnd = MonotonicMilliseconds() + uint64_t(ReplyWaitMs);
      continue;
    }
    int e = SockErrorNo();
    if (e > 0 && e != kSockWouldBlock) return false;
    if (MonotonicMilliseconds() >= stallEnd) return false;
    SockWaitWritable(SockHandle.Get(), 100);
  }
  Debug('>', std::string(Bytes.substr(0, 253)) + "\r\n");
  return true;
}

bool tSMTPclient::SendData(std::string_view Text) {
  if (SockDataAvailable()) FlushInput();
  SendStrLn("DATA");
  int32_t code = 0;
  if (!CheckReply(code, {354})) return false;

  // Every line whole, CR LF at its end, a "." in front of one that begins
  // with "."; a CR, an LF or CR LF ends a line. Sent in one stream with the
  // final ".".
  std::string data;
  data.reserve(Text.size() + Text.size() / 32 + 8);
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    // A text line "." goes out as "..", so it cannot end the message early.
    if (end > pos && Text[pos] == '.') data += '.';
    data.append(Text.substr(pos, end - pos));
    data += "\r\n";
    pos = end;
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    // A CR LF pair is skipped as one line end, while a lone CR or LF counts by itself:
    // "a\rb\nc\r\nd" becomes four lines, and "\n\r" is two line ends.
    if (pos < Text.size() && Text[pos] == '\n' && (pos == end || Text[end] == '\r')) ++pos;
  }
  // The loop has closed the last line with CR LF even when the text did not, so this "." stands
  // alone on its line.
  data += ".\r\n";
  if (!SendAll(data)) {
    // The 354 left ReplyMissing false; unless it is set here, Failed() would quote that reply as a
    // refusal.
    ReplyMissing = true;
    return false;
  }
  return CheckReply(code, {250});
}

SmtpOutcome tSMTPclient::Failed() {
  if (ReplyMissing || ReplyCode(LastReply) == kServiceClosing) return SmtpOutcome::Lost;
  if (ReplyCode(LastReply) == kAuthenticationRequired || ReplyCode(LastReply) == kEncryptionRequired) {
    Reason = "the server wants a login or TLS first: \"" + LastReply.substr(0, 200) + "\"";
    return SmtpOutcome::Unauthorized;
  }
  Reason = "the server replied \"" + LastReply.substr(0, 200) + "\"";
  return SmtpOutcome::Refused;
}

SmtpOutcome tSMTPclient::SendOneMessage(int32_t& Stage, std::string_view Text, const std::string& HeloDomain) {
  Reason.clear();
  LastReply.clear();
  Stage = kStageHelo;
  if (Extended) {
    // One session for all messages: the transaction of the one before is reset.
    if (!std::exchange(FirstInSession, false) && !Command("RSET", {250})) {
      SmtpOutcome o = Failed();
      return o == SmtpOutcome::Refused ? SmtpOutcome::HeloRefused : o;
    }
  } else if (!std::exchange(FirstInSession, false) && !Helo(HeloDomain)) {
    // The session's own EHLO greets its first message; every later one
    // (and every one where that EHLO was refused) gets a greeting of its own.
    SmtpOutcome o = Failed();
    return o == SmtpOutcome::Refused ? SmtpOutcome::HeloRefused : o;
  }

  Stage = kStageMailFrom;
  std::string from, to, why;
  std::string fromLine = GetHeaderLine(Text, "From:");
  if (!EnvelopeAddress(std::string_view(fromLine).substr(std::min<size_t>(5, fromLine.size())), from, why)) {
    Reason = "sender address refused: " + why;
    return SmtpOutcome::Refused;
  }
  std::string toLine = GetHeaderLine(Text, "To:");
  if (!EnvelopeAddress(std::string_view(toLine).substr(std::min<size_t>(3, toLine.size())), to, why)) {
    Stage = kStageRcptTo;
    Reason = "recipient address refused: " + why;
    return SmtpOutcome::Refused;
  }
  // The transfer encoding the server can take: 8bit where it offers
  // 8BITMIME, quoted-printable elsewhere.
  const TransportText transport = PrepareForTransport(Text, Offers("8BITMIME"));
  if (!MailFrom(from, transport.EightBitBody)) return Failed();

  Stage = kStageRcptTo;
  if (!RcptTo(to)) return Failed();

  Stage = kStageData;
  if (!SendData(transport.Text)) return Failed();
  return SmtpOutcome::Sent;
}

std::string GetHeaderLine(std::string_view Text, std::string_view Name) {
  size_t pos = 0;
  for (int pieces = 0; pos < Text.size() && Text[pos] != '\0' && pieces < 6000; ++pieces) {
    // The explicit length 3 puts the zero byte into the set; a plain literal would end in front of
    // it.
    size_t end = Text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(pos, end - pos);
    if (line.empty()) break;
    // Only the start of the line is compared, with ASCII letters folded, so Name has to bring its
    // colon: "To" would also match "Topic:".
    bool match = line.size() >= Name.size();
    for (size_t i = 0; match && i < Name.size(); ++i) {
      char a = line[i], b = Name[i];
      if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
      match = a == b;
    }
    if (match) return std::string(line);
    pos = end;
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
  }
  return {};
}

std::string ExtractAddress(std::string_view S) {
  size_t gt = S.find('>');
  if (gt == std::string_view::npos) return std::string(S);
  size_t lt = S.find('<');
  std::string_view inner = lt != std::string_view::npos && lt < gt ? S.substr(lt + 1, gt - lt - 1) : S.substr(0, gt);
  size_t b = inner.find_first_not_of(' '), e = inner.find_last_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(inner.substr(b, e - b + 1));
}

bool EnvelopeAddress(std::string_view Value, std::string& Address, std::string& Why) {
  Address.clear();
  size_t lt = Value.find('<');
  std::string candidate;
  if (lt != std::string_view::npos) {
    size_t gt = Value.find('>', lt);
    size_t rest = gt == std::string_view::npos ? gt : Value.find_first_not_of(" \t", gt + 1);
    if (gt == std::string_view::npos || rest != std::string_view::npos || Value.find('<', lt + 1) < gt) {
      Why = "no single address in angle brackets at the end";
      return false;
    }
    if (!DisplayNameOK(Value.substr(0, lt))) {
      Why = "the text before the address is no name";
      return false;
    }
    // Cutting at lt matters when a quoted name holds a ">": from "a>b" <x@y> the whole value would
    // yield "a instead of x@y.
    candidate = ExtractAddress(Value.substr(lt));
  } else {
    size_t b = Value.find_first_not_of(" \t"), e = Value.find_last_not_of(" \t");
    if (b != std::string_view::npos) candidate = std::string(Value.substr(b, e - b + 1));
  }
  if (candidate.empty()) {
    Why = "empty address";
    return false;
  }
  for (char c : candidate)
    if (IsControlOrBlank(static_cast<unsigned char>(c)) || c == '<' || c == '>') {
      Why = "control characters, blanks or brackets in the address";
      return false;
    }
  Address = candidate;
  return true;
}

std::string HeloName(const std::string& Domain) {
  if (!Domain.empty()) return Domain;
  return SockLocalHostName();
}
