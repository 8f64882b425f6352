// The attachment journal of a toss: a small text file beside the incoming
// spool ("email_in.att" for "email_in.qor") that records, before each step
// touches the disk, what the decoding of an entry makes, so that a run
// killed half-way never stores an attachment twice and leaves nothing
// behind. Every line is "<entry key> <step> ..." and reaches the disk
// before the step it announces:
//
//   K B <n> <dir>     the entry's files are made in file area n, directory <dir>
//   K L <i> <name>    attachment i is about to be linked under <name>
//   K S <i> <name>    attachment i is stored whole under <name>
//   K D <i>           attachment i is listed in the file database
//   K A <dir>         the attachment directory <dir> is about to be made
//
// An attachment is written to a work file of its own in the file area
// (".qor-K-i.part"), forced to disk and then linked under its free name, so
// no other file is ever replaced and a file under a final name is always
// whole. A retry of the same entry (same key: the spool record and its text)
// reuses what the journal says was stored, lists what is not listed yet
// and makes its attachment directory under the recorded name; once the
// entry is posted and marked delivered, its lines go. Lines of entries no
// longer in the spool are finished at the end of a whole toss: their stored
// files are listed, their work files and empty directories removed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mailgate/FileAreaRecords.h"
#include "mailgate/MailSpool.h"

// "email_in.qor" -> "email_in.att".
std::string AttachmentJournalName(const std::string& spoolName);
// The key of an entry: its record's name, area and number and its text.
std::string AttachmentEntryKey(const SpoolRecord& record, const std::string& text);

class AttachmentJournal {
 public:
  // Reads the journal (a torn last line is cut off) and becomes the
  // journal of this thread until it ends.
  explicit AttachmentJournal(std::string fileName);
  ~AttachmentJournal();
  AttachmentJournal(const AttachmentJournal&) = delete;
  AttachmentJournal& operator=(const AttachmentJournal&) = delete;

  static AttachmentJournal* Current();

  // The entry being decoded and posted; the steps below are recorded for it.
  void Begin(const std::string& key);
  const std::string& Key() const { return Entry; }

  // Appends a line for the current entry and forces it to disk; false when
  // it could not be written (the step must then not be taken).
  bool Record(const std::string& step);
  // What the journal holds for the current entry.
  std::string StoredName(int index) const;   // S, or empty
  std::string LinkingName(int index) const;  // the last L, or empty
  bool Listed(int index) const;              // D
  bool Begun() const;                        // B
  std::string AttachDirectory() const;       // the last A, or empty
  // The work file of attachment index of the current entry in areaDir.
  std::string PartFile(const std::string& areaDir, int index) const;

  // The current entry was posted and marked delivered: its lines go.
  void Done();
  // Finishes and drops every entry except the keys in keep: stored files
  // are listed, work files removed, attachment directories left empty
  // removed.
  void FinishOthers(const std::set<std::string>& keep);
  // Entries seen by this run (Begin).
  const std::set<std::string>& Seen() const { return SeenKeys; }

 private:
  struct Step {
    std::string Kind;
    int Index = -1;
    std::string Text;
  };
  const Step* Last(const std::string& key, const std::string& kind, int index) const;
  void Finish(const std::string& key);
  bool Rewrite();

  std::string FileName;
  std::map<std::string, std::vector<Step>> Entries;
  std::string Entry;
  std::set<std::string> SeenKeys;
  AttachmentJournal* Outer;
};
