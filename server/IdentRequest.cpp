// IDENT request parsing and replies.
#include "server/IdentRequest.h"

#include <cstring>
#include <vector>

namespace {

constexpr char kSeparators[] = "\t ,;";
constexpr long kNotANumber = 0;
constexpr long kMaxPort = 65535;

// A whole word of digits as a number; anything else counts as 0. Numbers
// too long to matter are held at a value above every port.
long WordNumber(const std::string& Word) {
  if (Word.empty()) return kNotANumber;
  long n = 0;
  for (char c : Word) {
    if (c < '0' || c > '9') return kNotANumber;
    n = n * 10 + (c - '0');
    if (n > 10 * kMaxPort) n = 10 * kMaxPort;
  }
  return n;
}

// Digits echoed at most: any 64-bit number; an endless run of digits is
// no port number anyone asked about and is answered as 0.
constexpr size_t kMaxEchoedDigits = 20;

// The decimal text of a word WordNumber reads as a number, else "0".
std::string WordText(const std::string& Word) {
  if (Word.empty() || Word.find_first_not_of("0123456789") != std::string::npos) return "0";
  size_t first = Word.find_first_not_of('0');
  if (first == std::string::npos || Word.size() - first > kMaxEchoedDigits) return "0";
  return Word.substr(first);
}

}  // namespace

bool IdentRequest::Valid() const {
  return ServerPort >= 1 && ServerPort <= kMaxPort && ClientPort >= 1 && ClientPort <= kMaxPort;
}

IdentRequest ParseIdentRequest(const std::string& Line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : Line) {
    if (c != '\0' && std::strchr(kSeparators, c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (words.size() == 2) break;
    } else {
      word += c;
    }
  }
  if (!word.empty() && words.size() < 2) words.push_back(word);
  IdentRequest r;
  if (words.size() > 0) {
    r.ServerPort = WordNumber(words[0]);
    r.ServerText = WordText(words[0]);
  }
  if (words.size() > 1) {
    r.ClientPort = WordNumber(words[1]);
    r.ClientText = WordText(words[1]);
  }
  return r;
}

std::string IdentReply(const IdentRequest& Request) {
  std::string ports = Request.ServerText + ", " + Request.ClientText;
  if (!Request.Valid()) return ports + " : ERROR : INVALID-PORT";
  return ports + " : USERID : UNIX : QorBBS";
}
