/*
 * Copies or appends text and replaces unwanted bytes one for one, so lengths stay the same.
 */
#include "text/InternetText.h"

namespace {

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

std::string HeaderText(std::string_view text) {
  std::string out;
  AppendHeaderText(text, out);
  return out;
}

void AppendHeaderText(std::string_view text, std::string& out) {
  // Cleaning starts at the old end, so CR LF pairs already in out survive.
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i)
    if (IsControl(static_cast<unsigned char>(out[i]))) out[i] = ' ';
}

void AppendLine(std::string_view Line, std::string& Text) {
  Text.append(Line);
  Text.append("\r\n");
}

std::string FromTheMail(std::string_view s) {
  std::string out(s);
  // LF is kept, so "a\r\nb" becomes "a \nb".
  for (char& c : out) {
    if (c == '\0' || c == '\r') c = ' ';
    else if (c == '\x01') c = '@';
  }
  return out;
}
