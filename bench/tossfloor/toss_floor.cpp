// toss_floor: the least work a toss can do per message, as a yardstick for
// qormail -T. It reads an incoming spool ("email_in.qor" layout: a 521-byte
// record, then TextSize bytes of text with its zero byte) and appends every
// message to one JAM base, written from the published JAM layout (base
// header 1024 bytes; fixed message header 76 bytes plus subfields; 8-byte
// index records), not from the suite's writer. Per message it opens the
// three files, locks byte 0 of .jhr, reads the base header, appends the
// text, the header and the index record, rewrites the base header, unlocks
// and closes, as any JAM writer sharing a base with others must.
//
//   toss_floor <spool file> <base path without extension>
//
// The base is created when missing. Prints the message count and seconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Crc32Lower(const std::string& s) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

void AddSubfield(std::vector<uint8_t>& out, uint16_t id, const std::string& text) {
  uint8_t head[8] = {uint8_t(id), uint8_t(id >> 8), 0, 0};
  Put32(head + 4, uint32_t(text.size()));
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), text.begin(), text.end());
}

bool WriteAll(int fd, const void* p, size_t n, off_t at) {
  return pwrite(fd, p, n, at) == ssize_t(n);
}

int OpenBase(const std::string& base, const char* ext) {
  return open((base + ext).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

bool CreateBaseIfMissing(const std::string& base) {
  struct stat st;
  if (stat((base + ".jhr").c_str(), &st) == 0) return true;
  uint8_t header[1024] = {'J', 'A', 'M', 0};
  Put32(header + 4, uint32_t(time(nullptr)));
  Put32(header + 16, 0xFFFFFFFF);  // no password
  Put32(header + 20, 1);           // first message number
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) close(OpenBase(base, ext));
  int fd = OpenBase(base, ".jhr");
  bool ok = fd >= 0 && WriteAll(fd, header, sizeof header, 0);
  if (fd >= 0) close(fd);
  return ok;
}

// The header value of a field of the mail (rest of the line after "Name:").
std::string Field(const std::string& head, const char* name) {
  size_t at = 0, len = std::strlen(name);
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    if (end - at >= len && strncasecmp(head.data() + at, name, len) == 0) {
      size_t b = at + len;
      while (b < end && head[b] == ' ') ++b;
      return head.substr(b, end - b);
    }
    at = end + 2;
  }
  return {};
}

bool AppendMessage(const std::string& base, const std::string& to, const std::string& mail) {
  size_t split = mail.find("\r\n\r\n");
  std::string head = mail.substr(0, split);
  std::string body = split == std::string::npos ? std::string() : mail.substr(split + 4);
  std::string text;  // FTN text: CR line ends
  text.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i)
    if (!(body[i] == '\n' && i > 0 && body[i - 1] == '\r')) text += body[i];

  int jhr = OpenBase(base, ".jhr"), jdt = OpenBase(base, ".jdt"), jdx = OpenBase(base, ".jdx");
  bool ok = jhr >= 0 && jdt >= 0 && jdx >= 0;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ok = ok && fcntl(jhr, F_OFD_SETLKW, &lock) == 0;
  uint8_t baseHeader[1024];
  ok = ok && pread(jhr, baseHeader, sizeof baseHeader, 0) == ssize_t(sizeof baseHeader);
  struct stat hs, ts, xs;
  ok = ok && fstat(jhr, &hs) == 0 && fstat(jdt, &ts) == 0 && fstat(jdx, &xs) == 0;
  if (ok) {
    uint32_t baseMsgNum = Get32(baseHeader + 20);
    uint32_t number = baseMsgNum + uint32_t(xs.st_size / 8);
    std::vector<uint8_t> subfields;
    AddSubfield(subfields, 4, "2:280/5 " + std::to_string(number));  // MSGID
    AddSubfield(subfields, 3, to);
    AddSubfield(subfields, 2, Field(head, "From:"));
    AddSubfield(subfields, 6, Field(head, "Subject:"));
    std::vector<uint8_t> header(76, 0);
    std::memcpy(header.data(), "JAM", 4);
    header[4] = 1;                                           // Revision
    Put32(header.data() + 8, uint32_t(subfields.size()));    // SubfieldLen
    Put32(header.data() + 16, 0xFFFFFFFF);                   // MsgIdCrc
    Put32(header.data() + 20, 0xFFFFFFFF);                   // ReplyCrc
    Put32(header.data() + 36, uint32_t(time(nullptr)));      // DateWritten
    Put32(header.data() + 44, uint32_t(time(nullptr)));      // DateProcessed
    Put32(header.data() + 48, number);                       // MessageNumber
    Put32(header.data() + 52, 0x00800005);                   // local, private, type local
    Put32(header.data() + 60, uint32_t(ts.st_size));         // TxtOffset
    Put32(header.data() + 64, uint32_t(text.size()));        // TxtLen
    Put32(header.data() + 68, 0xFFFFFFFF);                   // PasswordCrc
    header.insert(header.end(), subfields.begin(), subfields.end());
    uint8_t index[8];
    Put32(index, Crc32Lower(to));
    Put32(index + 4, uint32_t(hs.st_size));
    ok = WriteAll(jdt, text.data(), text.size(), ts.st_size) &&
         WriteAll(jhr, header.data(), header.size(), hs.st_size) &&
         WriteAll(jdx, index, sizeof index, xs.st_size);
    Put32(baseHeader + 8, Get32(baseHeader + 8) + 1);    // ModCounter
    Put32(baseHeader + 12, Get32(baseHeader + 12) + 1);  // ActiveMsgs
    ok = ok && WriteAll(jhr, baseHeader, sizeof baseHeader, 0);
  }
  lock.l_type = F_UNLCK;
  if (jhr >= 0) fcntl(jhr, F_OFD_SETLK, &lock);
  for (int fd : {jhr, jdt, jdx})
    if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: toss_floor <spool file> <JAM base path>\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  std::string base = argv[2];
  if (!CreateBaseIfMissing(base)) {
    std::perror(argv[2]);
    return 1;
  }
  int spool = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (spool < 0) {
    std::perror(argv[1]);
    return 1;
  }
  long count = 0;
  off_t pos = 0;
  uint8_t rec[521];
  std::string mail;
  while (pread(spool, rec, sizeof rec, pos) == ssize_t(sizeof rec)) {
    int32_t size = int32_t(Get32(rec + 109));
    if (size < 1) break;
    mail.resize(size_t(size));
    if (pread(spool, mail.data(), mail.size(), pos + 521) != ssize_t(mail.size())) break;
    mail.resize(std::strlen(mail.c_str()));
    std::string to(reinterpret_cast<const char*>(rec + 1), rec[0] > 100 ? 100 : rec[0]);
    if (!AppendMessage(base, to, mail)) {
      std::perror("append");
      return 1;
    }
    ++count;
    pos += 521 + size;
  }
  close(spool);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld messages in %.3f s\n", count, seconds);
  return 0;
}
