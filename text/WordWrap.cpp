#include "text/WordWrap.h"

std::vector<std::string> WrapLine(std::string_view line, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) width = 1;
  while (line.size() > width) {
    size_t cut = line.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) {
      // No blank in reach: a word longer than a line, cut where the line ends
      // (or at its end, when a blank follows it at once).
      cut = width;
      lines.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut);
    } else {
      lines.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut + 1);
    }
  }
  lines.emplace_back(line);
  return lines;
}
