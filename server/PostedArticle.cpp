#include "server/PostedArticle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "server/ArticleText.h"
#include "text/InternetText.h"
#include "text/TextPrefix.h"
#include "text/TextTrim.h"

namespace {

// A file only this session can reach: unnamed where the system allows it,
// otherwise created exclusively under a random name and unlinked at once.
int OpenPrivateFile(const std::string& Directory) {
  const std::string dir = Directory.empty() ? "." : Directory;
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/post-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

PostedArticle::~PostedArticle() {
  if (TextFile >= 0) ::close(TextFile);
}

void PostedArticle::AddHeaderLine(const std::string& Line) {
  struct Known {
    const char* Prefix;
    std::string PostedArticle::*Field;
  };
  static const Known kKnown[] = {
      {"Subject:", &PostedArticle::Subject},         {"Message-ID:", &PostedArticle::MessageId},
      {"Date:", &PostedArticle::Date},               {"Newsgroups: ", &PostedArticle::Newsgroups},
      {"X-News-Reader: ", &PostedArticle::NewsReader}, {"From:", &PostedArticle::From},
  };
  for (const Known& k : kKnown)
    if (StartsWithIgnoringCase(Line, k.Prefix)) {
      this->*k.Field = TrimBlanksAndTabs(Line.substr(std::string(k.Prefix).size()));
      return;
    }
  // Kept as kludge lines of our own making: nothing in them may start another.
  if (!Line.empty() && ExtraHeaders.size() < kMaxExtraHeaders) ExtraHeaders.push_back(FromTheMail(Line));
}

void PostedArticle::FillDefaults() {
  if (!MessageId.empty() && MessageId[0] == '<')
    MessageId = MessageId.size() >= 2 ? MessageId.substr(1, MessageId.size() - 2) : std::string();
  if (MessageId.empty()) MessageId = NewMessageId();
  if (NewsReader.empty()) NewsReader = "QorBBS news server";
}

void PostedArticle::OpenText(const std::string& Directory) {
  TextFile = OpenPrivateFile(Directory);
  if (TextFile < 0) {
    Missing = true;
    return;
  }
  for (const std::string& h : ExtraHeaders) Write("\x01" "RFC850-" + h);
}

void PostedArticle::Write(const std::string& Line) {
  if (TextFile < 0) return;
  std::string l = Line + "\r\n";
  size_t done = 0;
  while (done < l.size()) {
    ssize_t n = ::write(TextFile, l.data() + done, l.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Missing = true;  // a text that cannot be kept whole is not stored
      return;
    }
    done += size_t(n);
  }
}

void PostedArticle::AddBodyLine(const std::string& Line) {
  // A body line from a reader is text: byte 1 would make it a kludge line
  // (INTL, FMPT, MSGID ...) that re-routes or forges the message.
  if (!Missing && !Oversize) Write(FromTheMail(Line));
}

bool PostedArticle::CountBytes(size_t N) {
  Bytes += N;
  if (Bytes > kMessageTextLimit) Oversize = true;
  return !Oversize;
}

bool PostedArticle::ReadText(std::vector<std::string>& Lines) const {
  Lines.clear();
  if (TextFile < 0) return false;
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(TextFile, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, size_t(n));
    at += n;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return true;
}
