// tHudsonMessageBase: the message-base operations over one board of the
// Hudson base (HudsonRecords.h gives the files). Message numbers are shared
// by all boards. Writers serialise on a lock of msginfo.bbs bytes 406 and
// 407; they append text blocks, header, receiver and finally the index
// record, which makes the message exist, and write the counters of
// msginfo.bbs back before they unlock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson/HudsonRecords.h"
#include "msgbase/MessageBase.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"

// Gives one board of a shared Hudson base the general message-base interface, with a cursor, one
// header and one text buffer held in State. Setters and getters work on that header in memory;
// ReadHeader fills it, and WriteMessage or RewriteHeader stores it. SetBasePath must come before
// OpenBase, which loads the counters the other operations rely on. LockBase reloads the counters
// and repairs the files, and UnlockBase writes the counters back, so changes to them belong
// between the two.
class tHudsonMessageBase : public tMessageBase {
 public:
  tHudsonMessageBase();
  ~tHudsonMessageBase() override;

  // Releases the lock and the files without writing the counters, as CloseBase does; counter
  // changes not yet passed through UnlockBase are lost.
  void Destroy() override;
  // Takes three digits of board number followed by the directory: "007/bbs/msg" is board 7 in
  // /bbs/msg/. Anything but three digits gives board 0, which is refused later and not here.
  void SetBasePath(const std::string& path) override;
  // Creates the set when no file exists or a creation was cut off, and returns kErrHudsonFileSet
  // for a set with data and a gap. On any error all files are released again, so IsOpen is then
  // false.
  int32_t OpenBase() override;
  int32_t CloseBase() override;
  // Both limits are ignored. Existing files are left as they are, and msginfo.bbs is made last.
  int32_t CreateBase(int32_t maxMsgs, int32_t keepDays) override;
  bool BaseExists() override;
  // Does not nest: a second call returns true at once, and a single UnlockBase ends the lock.
  bool LockBase() override;
  // Returns true when no lock is held. The counters are written before the region is freed, so
  // that the next writer reads the new ones.
  bool UnlockBase() override;
  int32_t GetLastError() override { return LastError; }
  int32_t SyncToDisk() override;  // the file system of the base's directory

  void SetDestAddress(const NetAddress& addr) override;
  void SetOrigAddress(const NetAddress& addr) override;
  void SetFromName(const std::string& name) override { State.Header.WhoFrom = name; }
  void SetToName(const std::string& name) override { State.Header.WhoTo = name; }
  void SetSubject(const std::string& subject) override { State.Header.Subject = subject; }
  // The cast keeps the low 16 bits: 65537 is stored as 1. The two reply setters below do the same.
  void SetCost(int32_t cost) override { State.Header.Cost = uint16_t(cost); }
  void SetReplyTo(int32_t msgNum) override { State.Header.ReplyTo = uint16_t(msgNum); }
  void SetFirstReply(int32_t msgNum) override { State.Header.SeeAlso = uint16_t(msgNum); }
  void SetDateText(const std::string& date) override;
  void SetTimeText(const std::string& time) override;
  void SetLocal(bool on) override { SetBit(State.Header.MsgAttr, kHudsonMsgLocal, on); }
  void SetReceived(bool on) override { SetBit(State.Header.MsgAttr, kHudsonMsgReceived, on); }
  void SetPrivate(bool on) override { SetBit(State.Header.MsgAttr, kHudsonMsgPrivate, on); }
  void SetCrash(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetCrash, on); }
  void SetKillSent(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetKillSent, on); }
  void SetSent(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetSent, on); }
  void SetFileAttach(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetFileAttach, on); }
  void SetReceiptRequest(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetReceiptReq, on); }
  void SetAuditRequest(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetAuditReq, on); }
  void SetReturnReceipt(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetReturnReceipt, on); }
  void SetFileRequest(bool on) override { SetBit(State.Header.NetAttr, kHudsonNetFileRequest, on); }

  void AddChar(char c) override;
  int32_t WriteMessage() override;

  char NextTextChar() override;
  // A negative position counts as ended, so NextTextChar need not be called for it;
  // SetTextPosition accepts any value.
  bool TextEnded() override { return State.TextPosition < 0 || State.TextPosition >= int32_t(State.Text.size()); }

  std::string GetFromName() override { return State.Header.WhoFrom.Get(); }
  std::string GetToName() override { return State.Header.WhoTo.Get(); }
  std::string GetSubject() override { return State.Header.Subject.Get(); }
  int32_t GetCost() override { return State.Header.Cost.Get(); }
  std::string GetDateText() override { return State.Header.PostDate.Get(); }
  std::string GetTimeText() override { return State.Header.PostTime.Get(); }
  int32_t GetReplyTo() override { return State.Header.ReplyTo.Get(); }
  int32_t GetFirstReply() override { return State.Header.SeeAlso.Get(); }
  // The number under the cursor, not the one in the header, so it is valid after a seek without
  // ReadHeader.
  int32_t GetMessageNumber() override { return State.Target; }
  void GetOrigAddress(NetAddress& addr) override;
  void GetDestAddress(NetAddress& addr) override;
  bool IsLocal() override { return (State.Header.MsgAttr & kHudsonMsgLocal) != 0; }
  bool IsCrash() override { return (State.Header.NetAttr & kHudsonNetCrash) != 0; }
  bool IsKillSent() override { return (State.Header.NetAttr & kHudsonNetKillSent) != 0; }
  bool IsSent() override { return (State.Header.NetAttr & kHudsonNetSent) != 0; }
  bool IsFileAttach() override { return (State.Header.NetAttr & kHudsonNetFileAttach) != 0; }
  bool IsReceiptRequest() override { return (State.Header.NetAttr & kHudsonNetReceiptReq) != 0; }
  bool IsAuditRequest() override { return (State.Header.NetAttr & kHudsonNetAuditReq) != 0; }
  bool IsReturnReceipt() override { return (State.Header.NetAttr & kHudsonNetReturnReceipt) != 0; }
  bool IsFileRequest() override { return (State.Header.NetAttr & kHudsonNetFileRequest) != 0; }
  bool IsReceived() override { return (State.Header.MsgAttr & kHudsonMsgReceived) != 0; }
  bool IsPrivate() override { return (State.Header.MsgAttr & kHudsonMsgPrivate) != 0; }
  bool IsDeleted() override { return (State.Header.MsgAttr & kHudsonMsgDeleted) != 0; }

  void SetPosition(int32_t msgNum) override;
  void ReadHeader() override;
  void StartText() override;
  void NewMessage() override;
  void SeekFrom(int32_t msgNum) override;
  void SeekNext() override;
  void SeekPrevious() override;
  // Navigation and the receiver search share this flag; starting one overwrites the result of the
  // other.
  bool Found() override { return State.Found; }
  void FindToUserFirst(const std::string& name, const std::string& handle) override;
  void FindToUserNext() override;
  bool ToUserFound() override { return State.Found; }
  int32_t GetHighestNumber() override;

  void SetMailType(uint8_t mailType) override { State.MailType = mailType; }
  // Comes from the loaded header, not from the path, so ReadHeader must run first.
  int32_t GetBoard() override { return State.Header.Board; }
  void RewriteHeader() override;
  void DeleteMessage() override;
  void SetExportPending(bool on) override { State.ExportPending = on; }
  // Gives 0 for a closed base or a board outside the range, and otherwise rereads the counters
  // unless the lock is held.
  int32_t GetActiveCount() override;
  int32_t GetLastRead(int32_t userNum, uint32_t userCrc) override;
  void SetLastRead(int32_t userNum, int32_t value, uint32_t userCrc) override;
  int32_t GetTextPosition() override { return State.TextPosition; }
  void SetTextPosition(int32_t pos) override { State.TextPosition = pos; }
  bool IsNetmail() override { return (State.Header.MsgAttr & kHudsonMsgNetmail) != 0; }
  void SetNetmail(bool on) override { SetBit(State.Header.MsgAttr, kHudsonMsgNetmail, on); }

  // Last error of navigation and reading.
  int32_t LastError = 0;
  // How long LockBase waits for another writer (twenty waits of a second).
  LockRetry LockWait;
  // The msginfo.bbs record as last loaded.
  const HudsonInfoRecord& Info() const { return State.Info; }
  // Record number (0-based) of the current message.
  int32_t RecordNumber() const { return State.Record; }

 private:
  // The order must match the kFiles table, which is indexed with these values. kInfo must stay 0,
  // as the loops over the data files start at 1, and kFileCount must stay last, being the size of
  // the array.
  enum FileSlot { kInfo, kIndex, kToIndex, kHeader, kText, kFileCount };

  struct HudsonState {
    std::string Directory;                      // base directory, separator at the end
    int32_t Board = 0;                          // 1..200; anything else is refused
    std::array<std::unique_ptr<tFile>, kFileCount> Files;
    // While this is true the counters in memory are newer than the file, so RefreshInfo must not
    // reload them.
    bool Locked = false;
    HudsonMessageHeader Header{};               // current or composed message
    HudsonInfoRecord Info{};                    // counters as last loaded
    int32_t Record = -1;                        // current record number
    int32_t Target = 0;                         // number under the cursor
    bool Found = false;
    // Record r is found at Window[r - WindowStart].
    std::vector<HudsonIndexRecord> Window;      // up to 250 msgidx.bbs records
    int32_t WindowStart = 0;                    // record number of Window[0]
    std::string Text;                           // composed text, or the text being read
    int32_t TextPosition = 0;
    bool TextEndsWithReturn = true;
    bool TextCutLogged = false;
    uint8_t MailType = kMailTypeLocal;
    bool ExportPending = false;
    std::string SearchName;                     // upper-cased, at most 35
    std::string SearchHandle;
  };

  // Changes one bit and keeps the others: 0x48 with bit 0x08 switched off gives 0x40.
  static void SetBit(uint8_t& byte, uint8_t bit, bool on) { byte = uint8_t(on ? (byte | bit) : (byte & ~bit)); }
  std::string FileName(const char* name) const;
  // One slot is enough to test, because OpenBase either keeps all five files or releases all of
  // them.
  bool IsOpen() const { return State.Files[kInfo] != nullptr; }
  bool BoardValid() const { return State.Board >= 1 && State.Board <= kHudsonBoards; }
  // Needs an open base; the slot is dereferenced without a check.
  tFile& File(FileSlot slot) { return *State.Files[slot]; }

  // Files and counters (HudsonBase.cpp).
  int FileSetState();
  bool CreationInterrupted();
  void RemoveCreationLeftovers();
  void ReleaseFiles();
  // Replaces State.Info only after a whole record was read, so a failed read leaves the earlier
  // counters in place.
  int32_t ReadInfo();
  // Writes the entire record, counters of all boards included; without the lock it would undo what
  // another writer has just stored.
  int32_t WriteInfo();
  // Only cuts, never extends: with 5 index records, 6 headers become 5, while 4 headers stay 4.
  int32_t RepairTail();
  // Changes only the copy in memory and needs it fresh from ReadInfo. It stops at the first number
  // the counters already cover, so a whole base costs a single read.
  void CountUncommitted();
  void RefreshInfo();
  int64_t Records(FileSlot slot);

  // Navigation (HudsonRead.cpp).
  bool IndexAt(int32_t record, HudsonIndexRecord& rec);
  void AddPointKludge(const char* keyword, uint16_t point);

  // Writing (HudsonWrite.cpp).
  void AnnounceExport(const char* listName, uint32_t record);

  HudsonState State;
};
