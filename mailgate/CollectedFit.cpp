#include "mailgate/CollectedFit.h"

#include <string_view>
#include <vector>

#include "mailgate/ImportMessage.h"
#include "mailgate/MailText.h"
#include "msgbase/MessageAreas.h"
#include "text/WordWrap.h"

namespace {

// Lines the import makes of text (stops counting at the limit).
size_t ImportLines(std::string_view text) { return MapMessageText(text, "").Lines.size(); }

std::vector<std::string> NoteLines(const FitOutcome& f) {
  std::vector<std::string> note = {"", "** QorMAIL: this message was too long for the message base."};
  if (f.LinesShortened)
    note.push_back("** " + std::to_string(f.LinesShortened) + " line(s) over " + std::to_string(kLongLineLimit) +
                   " characters were cut short.");
  if (f.LinesDropped)
    note.push_back("** Its last " + std::to_string(f.LinesDropped) + " line(s) were left out.");
  return note;
}

// The note: an empty line, the first line, one line for each kind of cut.
constexpr size_t kNoteRoom = 4;

}  // namespace

bool MayReachImportLimit(std::string_view text) {
  // Every line the import makes takes at least two bytes of text (a piece
  // and its CR LF, or 35 characters of a kludge part): a short text fits.
  return text.size() / 2 + kNoteRoom >= kMaxImportLines;
}

bool AreaDecodesAttachments(int32_t area) {
  if (area < 1 || area > 0xFFFF) return false;
  MessageAreaExtRecord ext;
  return ReadMessageAreaExt(ext, uint16_t(area), AreaLookup::ByAreaNumber) && int32_t(ext.FileArea) != 0;
}

FitOutcome FitImportLimit(std::string& text) {
  FitOutcome f;
  if (!MayReachImportLimit(text) || ImportLines(text) < kMaxImportLines) return f;
  f.Cut = true;

  size_t bodyStart = text.find("\r\n\r\n");
  bodyStart = bodyStart == std::string::npos ? text.size() : bodyStart + 4;
  std::string head = text.substr(0, bodyStart);
  if (bodyStart == text.size() && (head.size() < 2 || head.compare(head.size() - 2, 2, "\r\n") != 0)) head += "\r\n";
  if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) head += "\r\n";

  // The body's lines, the long ones cut short.
  std::vector<std::string> lines;
  size_t pos = bodyStart;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.size() > kLongLineLimit) {
      line.resize(kLongLineLimit);
      ++f.LinesShortened;
    }
    lines.push_back(std::move(line));
    pos = end + 2;
  }

  // Whole lines, as many as the import takes with the note after them.
  const size_t headLines = ImportLines(head);
  const size_t noteLines = f.LinesShortened ? 4 : 3;  // lines dropped too, as good as always
  size_t budget = kMaxImportLines > headLines + noteLines ? kMaxImportLines - headLines - noteLines : 0;
  size_t keep = 0;
  for (size_t used = 0; keep < lines.size(); ++keep) {
    const size_t pieces = WrapLine(FromTheMail(lines[keep]), kLongestStoredLine).size();
    if (used + pieces > budget) break;
    used += pieces;
  }
  f.LinesDropped = lines.size() - keep;

  std::string out = head;
  for (size_t i = 0; i < keep; ++i) out += lines[i] + "\r\n";
  for (const std::string& n : NoteLines(f)) out += n + "\r\n";
  text = std::move(out);
  return f;
}
