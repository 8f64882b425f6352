// An article a reader posts: its header values and, in a private temporary
// file (created exclusively, without a name in the directory), the lines
// that become the BBS message's text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/MessageSize.h"

// The most extra header lines kept; further ones are dropped.
inline constexpr size_t kMaxExtraHeaders = 200;

class PostedArticle {
 public:
  PostedArticle() = default;
  ~PostedArticle();
  PostedArticle(const PostedArticle&) = delete;
  PostedArticle& operator=(const PostedArticle&) = delete;

  // One header line (before the empty line); sets a known header or keeps it as an extra one.
  void AddHeaderLine(const std::string& Line);
  // The header has ended: the defaults are filled in and the text file opened
  // in Directory (with the extra header lines). Convert turns a Latin-1
  // text into the BBS's set.
  template <typename ConvertIn>
  void EndHeader(const std::string& Directory, ConvertIn Convert) {
    FillDefaults();
    Convert(From);
    Convert(Subject);
    Missing = From.empty() || Subject.empty() || Newsgroups.empty();
    if (!Missing) OpenText(Directory);
  }
  // One body line, after the dot-unstuffing, already converted.
  void AddBodyLine(const std::string& Line);
  // Counts received bytes; false once the article is over the limit.
  bool CountBytes(size_t Bytes);

  // The stored text lines, in order (reads the temporary file).
  bool ReadText(std::vector<std::string>& Lines) const;

  std::string Subject, MessageId, Date, Newsgroups, NewsReader, From;
  std::vector<std::string> ExtraHeaders;
  bool Missing = true;    // From, Subject or Newsgroups empty, or no text file
  bool Oversize = false;  // over kMessageTextLimit: read to its end and refused

 private:
  void FillDefaults();
  void OpenText(const std::string& Directory);
  void Write(const std::string& Line);
  int TextFile = -1;
  size_t Bytes = 0;
};
