/*
 * Runs a raw message through the MIME decoder and replaces it by the decoded text.
 * DecodeAttachments writes the message to a work file in a fresh directory, decodes it with a
 * tDecMime, takes text and results from that handler, then removes file and directory.
 * DecodedTextOf decodes from memory in TextOnly mode to get the text without storing files.
 * RemoveStaleWorkDirectories clears up after runs that ended before their own removal step.
 */
#include "mailgate/DecodeAttachments.h"

#include <exception>
#include <sstream>
#include <string_view>
#include <vector>

#include "mailgate/DecMime.h"
#include "mailgate/DiskTrouble.h"
#include "mailgate/FileAreaDatabase.h"
#include "mailgate/MailText.h"
#include "platform/DirectorySearch.h"
#include "platform/Environment.h"
#include "platform/ExclusiveNewFile.h"
#include "platform/FileSystem.h"
#include "runtime/Config.h"
#include "runtime/SystemLog.h"

namespace {

constexpr unsigned kWorkFilePerms = 0600;  // a whole private mail

std::string Undecoded(int32_t fileArea, const std::string& why) {
  LogEntry('!', why + ": message imported without decoding its attachments (file area " +
                    std::to_string(fileArea) + ")");
  return {};
}

// Writes text into a new work directory; the work file's path, or empty.
std::string WriteWorkFile(std::string_view text, std::string& workDir, int& error) {
  // RemoveStaleWorkDirectories picks its base the same way; the two must stay alike, or leftovers
  // would not be found.
  std::string base = GetEnvironment("TEMP");
  if (base.empty()) base = ConfigurationLoaded() ? SemaphoreDirectory() : std::string();
  workDir = base.empty() ? std::string() : MakeFreshTempDirectory(base, kWorkDirectorySeq);
  if (workDir.empty()) {
    error = 3;
    return {};
  }
  const std::string path = AddSeparator(workDir) + kAttachmentWorkFile;
  ExclusiveNewFile file;
  error = file.Create(path, kWorkFilePerms);
  if (error == 0) {
    file.Write(text.data(), text.size());
    error = file.Close(ExclusiveNewFile::Durability::Scratch);
    if (error == 0) return path;
    // Reached only after Create succeeded, so the file removed is the one made here.
    RemoveFile(path);
  }
  RemoveDirectory(workDir);
  workDir.clear();
  return {};
}

}  // namespace

void RemoveStaleWorkDirectories() {
  std::string base = GetEnvironment("TEMP");
  if (base.empty()) base = ConfigurationLoaded() ? SemaphoreDirectory() : std::string();
  if (base.empty()) return;
  base = AddSeparator(base);
  const std::string suffix = "." + std::to_string(kWorkDirectorySeq);
  DirectorySearch search;
  SearchEntry entry;
  std::vector<std::string> stale;
  for (int r = search.First(base + "*", kAttrDirectory | kAttrHidden, entry); r == 0; r = search.Next(entry)) {
    const std::string& n = entry.Name;
    // Accepts eight digits and the suffix, such as 01234567.999: 8 + 4 = 12 characters, with the
    // first non-digit at position 8.
    if (!(entry.Attr & kAttrDirectory) || n.size() != 8 + suffix.size() ||
        n.compare(8, std::string::npos, suffix) != 0 || n.find_first_not_of("0123456789") != 8)
      continue;
    // Collected first and removed afterwards, so the removals do not disturb the running search.
    stale.push_back(base + n);
  }
  // Only a work directory that holds nothing but the work file is ours.
  for (const std::string& dir : stale) {
    std::vector<std::string> inside;
    DirectorySearch look;
    for (int r = look.First(AddSeparator(dir) + "*", kAttrAnyEntry, entry); r == 0; r = look.Next(entry))
      inside.push_back(entry.Name);
    // An empty directory qualifies too: a run can end before its work file is made or after it is
    // removed.
    if (inside.size() > 1 || (inside.size() == 1 && inside[0] != kAttachmentWorkFile)) continue;
    if (!inside.empty()) RemoveFile(AddSeparator(dir) + kAttachmentWorkFile);
    if (RemoveDirectory(dir) == 0) LogEntry('>', "Removed the work directory " + dir + " of an interrupted toss");
  }
}

std::string DecodedTextOf(const std::string& Text, int32_t FileArea) {
  FilesRecord area;
  // These checks match those in DecodeAttachments, which leaves the text as it came in the same
  // cases.
  if (!ReadFileArea(FileArea, area)) return Text;
  const std::string dir = FileAreaDirectory(area);
  if (dir.empty() || !IsDirectory(dir)) return Text;
  tDecMime handler(area, dir, std::string(), tDecMime::Mode::TextOnly);
  TMimeDecode decoder;
  handler.Connect(decoder);
  std::istringstream in{std::string(TextOf(Text))};
  // An exception ends the decoding but keeps the text so far, as DecodeAttachments does, so a
  // broken message is treated alike by both.
  try {
    decoder.DecodeMessageStream(in);
  } catch (const std::exception&) {
  }
  return std::move(handler.Output());
}

DecodedAttachments DecodeAttachments(std::string& Text, int32_t FileArea) {
  FilesRecord area;
  if (!ReadFileArea(FileArea, area)) {
    Undecoded(FileArea, "No file area " + std::to_string(FileArea) + " in files.ra");
    return {};
  }
  const std::string dir = FileAreaDirectory(area);
  if (dir.empty() || !IsDirectory(dir)) {
    Undecoded(FileArea, "The directory \"" + dir + "\" of file area " + std::to_string(FileArea) + " is missing");
    return {};
  }

  // A view into Text, so Text must stay unchanged until the work file is written. The decoder then
  // reads the file, which leaves Text free to be replaced.
  std::string_view raw = TextOf(Text);
  std::string workDir;
  int error = 0;
  // Taken before the work file is tried: a disk failure noted later holds the message back, while
  // another cause lets it through undecoded.
  const uint64_t mark = DiskFailureMark();
  const std::string workFile = WriteWorkFile(raw, workDir, error);
  if (workFile.empty()) {
    if (DiskFailedSince(mark)) {
      // A full disk: the message waits in the spool with its attachments.
      DecodedAttachments refused;
      refused.DiskRefused = true;
      return refused;
    }
    Undecoded(FileArea, "No work file for the MIME decoder (error " + std::to_string(error) + ")");
    return {};
  }

  DecodedAttachments result;
  {
    // Without a configuration the attachment path is empty: files still reach the area, but no
    // attachment directory is made and Stored stays false.
    tDecMime handler(area, dir, ConfigurationLoaded() ? Config().AttachPath.Get() : std::string());
    AttachmentJournal* journal = AttachmentJournal::Current();
    // With no key the journal is left out, and attachments are written directly under their final
    // names.
    if (journal && !journal->Key().empty()) handler.UseJournal(journal);
    TMimeDecode decoder;
    handler.Connect(decoder);
    try {
      decoder.DecodeMessageFile(workFile);
    } catch (const std::exception&) {
      // What was decoded so far stays.
    }
    // An exception can leave an attachment open. Closing it may still change the flags and the
    // directory, so this comes before they are read.
    handler.Finish();
    Text = std::move(handler.Output());
    result.Stored = handler.AttachmentFlag();
    result.DiskRefused = handler.StoreFailed();
    result.Directory = handler.AttachmentDirectory();
  }
  RemoveFile(workFile);
  RemoveDirectory(workDir);
  return result;
}
