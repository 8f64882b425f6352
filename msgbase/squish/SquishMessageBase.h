// tSquishMessageBase: the message-base operations over a Squish base
// (SquishRecords.h gives the files). Messages are addressed by their position
// in the index (1 = oldest); message numbers are the identifiers the base
// hands out. Kludges travel in the frame's control information: AddKludgeLine
// and the byte-1 lines that open a composed text are stored there, and
// reading delivers them as kludge lines ahead of the text. Writers serialise
// on a one-byte lock of .sqd byte 0; while it is
// held the base header and index in memory are authoritative and go back to
// disk on unlock, the index first, so the header (the commit) never counts a
// message whose index entry is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/MessageBase.h"
#include "msgbase/squish/SquishRecords.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"

class tSquishMessageBase : public tMessageBase {
 public:
  tSquishMessageBase();
  ~tSquishMessageBase() override;

  void Destroy() override;
  void SetBasePath(const std::string& path) override;
  int32_t OpenBase() override;
  int32_t CloseBase() override;
  int32_t CreateBase(int32_t maxMsgs, int32_t keepDays) override;
  bool BaseExists() override;
  bool LockBase() override;
  bool UnlockBase() override;
  int32_t GetLastError() override { return LastError; }
  int32_t SyncToDisk() override;  // the file system of the base's directory

  void SetDestAddress(const NetAddress& addr) override { State.Message.Dest = addr; }
  void SetOrigAddress(const NetAddress& addr) override { State.Message.Orig = addr; }
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(int32_t) override {}
  void SetReplyTo(int32_t msgNum) override { State.Message.ReplyTo = uint32_t(msgNum); }
  void SetFirstReply(int32_t msgNum) override { State.Message.Replies[0] = uint32_t(msgNum); }
  void SetDateText(const std::string& date) override { State.DateText = date.substr(0, 8); }
  void SetTimeText(const std::string& time) override { State.TimeText = time.substr(0, 5); }
  void SetLocal(bool on) override { SetAttribute(kSquishAttrLocal, on); }
  void SetReceived(bool on) override { SetAttribute(kSquishAttrRead, on); }
  void SetPrivate(bool on) override { SetAttribute(kSquishAttrPrivate, on); }
  void SetCrash(bool on) override { SetAttribute(kSquishAttrCrash, on); }
  void SetKillSent(bool on) override { SetAttribute(kSquishAttrKillSent, on); }
  void SetSent(bool on) override { SetAttribute(kSquishAttrSent, on); }
  void SetFileAttach(bool on) override { SetAttribute(kSquishAttrFileAttach, on); }
  void SetReceiptRequest(bool on) override { SetAttribute(kSquishAttrReceiptReq, on); }
  void SetAuditRequest(bool on) override { SetAttribute(kSquishAttrAuditReq, on); }
  void SetReturnReceipt(bool on) override { SetAttribute(kSquishAttrReturnReceipt, on); }
  void SetFileRequest(bool on) override { SetAttribute(kSquishAttrFileRequest, on); }

  void AddChar(char c) override;
  void AddKludgeLine(const std::string& line) override;
  int32_t WriteMessage() override;

  char NextTextChar() override;
  bool TextEnded() override;

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  std::string GetDateText() override { return State.DateText; }
  std::string GetTimeText() override { return State.TimeText; }
  int32_t GetReplyTo() override { return int32_t(State.Message.ReplyTo.Get()); }
  int32_t GetFirstReply() override { return int32_t(State.Message.Replies[0].Get()); }
  int32_t GetMessageNumber() override;
  void GetOrigAddress(NetAddress& addr) override { addr = State.Message.Orig; }
  void GetDestAddress(NetAddress& addr) override { addr = State.Message.Dest; }
  bool IsLocal() override { return HasAttribute(kSquishAttrLocal); }
  bool IsCrash() override { return HasAttribute(kSquishAttrCrash); }
  bool IsKillSent() override { return HasAttribute(kSquishAttrKillSent); }
  bool IsSent() override { return HasAttribute(kSquishAttrSent); }
  bool IsFileAttach() override { return HasAttribute(kSquishAttrFileAttach); }
  bool IsReceiptRequest() override { return HasAttribute(kSquishAttrReceiptReq); }
  bool IsAuditRequest() override { return HasAttribute(kSquishAttrAuditReq); }
  bool IsReturnReceipt() override { return HasAttribute(kSquishAttrReturnReceipt); }
  bool IsFileRequest() override { return HasAttribute(kSquishAttrFileRequest); }
  bool IsReceived() override { return HasAttribute(kSquishAttrRead); }
  bool IsPrivate() override { return HasAttribute(kSquishAttrPrivate); }
  bool IsDeleted() override { return false; }
  bool IsExportPending() override { return !HasAttribute(kSquishAttrScanned); }

  void SetPosition(int32_t msgNum) override;
  void ReadHeader() override;
  void StartText() override;
  void NewMessage() override;
  void SeekFrom(int32_t msgNum) override;
  void SeekNext() override;
  void SeekPrevious() override;
  bool Found() override { return GetMessageNumber() >= 0; }
  void FindToUserFirst(const std::string& name, const std::string& handle) override;
  void FindToUserNext() override;
  bool ToUserFound() override { return Found(); }
  int32_t GetHighestNumber() override;

  void SetMailType(uint8_t) override {}
  void RewriteHeader() override;
  void DeleteMessage() override;
  void SetExportPending(bool on) override { SetAttribute(kSquishAttrScanned, !on); }
  int32_t GetActiveCount() override;
  int32_t GetLastRead(int32_t userNum, uint32_t userCrc) override;
  void SetLastRead(int32_t userNum, int32_t value, uint32_t userCrc) override;
  int32_t GetDisplayNumber() override { return State.Cursor; }
  int32_t GetTextPosition() override { return State.TextPosition; }
  void SetTextPosition(int32_t pos) override { State.TextPosition = pos; }

  // Last I/O error of navigation and reading; kErrSquishDamaged for a frame
  // that is not the message its index entry names.
  int32_t LastError = 0;
  // How long LockBase waits for another writer (twenty waits of a second).
  LockRetry LockWait;
  // The base header as last loaded (current only while the lock is held).
  const SquishBaseHeader& BaseHeader() const { return State.Header; }
  // Number of index entries held in memory.
  int32_t IndexCount() const { return int32_t(State.Index.size()); }

 private:
  // One free frame remembered for reuse.
  struct FreeFrame {
    uint32_t Offset;
    uint32_t Length;
  };

  struct SquishState {
    std::string BasePath;                   // full path without extension
    std::string Text;                       // composed text, or the text being read (kludge lines first)
    std::string Control;                    // composed control information: byte 1 before each kludge
    std::unique_ptr<tFile> DataFile;        // .sqd
    std::unique_ptr<tFile> IndexFile;       // .sqi
    SquishBaseHeader Header{};              // copy of the base header
    int32_t HeaderLength = kSquishCreatedHeaderLength;  // bytes of it on disk
    int32_t FrameHeaderSize = kSquishFrameHeaderSize;
    bool Locked = false;
    bool FreeListLoaded = false;
    std::vector<SquishIndexEntry> Index;    // sized from the file
    size_t IndexDirtyFrom = SIZE_MAX;       // first entry changed since loading
    size_t IndexEntriesOnDisk = 0;          // entries the file held when loaded
    uint32_t HighestIndexedFrame = 0;       // largest frame offset in the index
    std::vector<FreeFrame> FreeList;        // free chain as walked, at most 500
    uint32_t FreeListContinues = 0;         // NextFrame after the last one remembered
    SquishFrameHeader Frame{};              // frame of the current message
    SquishMessageHeader Message{};          // header of the current or composed message
    int32_t TextLength = 0;                 // bytes of Text that may be read
    int32_t TextPosition = 0;
    std::string DateText;                   // "MM-DD-YY"
    std::string TimeText;                   // "HH:II"
    int32_t Cursor = 0;                     // index position, 1 = oldest
    uint32_t FrameOffset = 0;               // frame the message header came from; 0 none
    std::string SearchName;                 // upper-cased, at most 35
    std::string SearchHandle;
    uint32_t SearchNameHash = 0;
    uint32_t SearchHandleHash = 0;
    bool TextCutLogged = false;
    // What the files looked like when the index in memory was last known to
    // equal .sqi: the base header (every committed change alters it), and the
    // size and change time of .sqi. While all three are the same, the index
    // need not be read again.
    bool IndexKnown = false;
    SquishBaseHeader KnownHeader{};
    int64_t KnownIndexSize = -1;
    int64_t KnownIndexChange = -1;
  };

  void SetAttribute(uint32_t bit, bool on);
  bool HasAttribute(uint32_t bit) const { return (State.Message.Attribute.Get() & bit) != 0; }
  std::string FileName(const char* extension) const;
  bool RoomForText(size_t more);
  bool IsOpen() const { return State.DataFile && State.IndexFile; }

  // Files, base header and index (SquishBase.cpp).
  void ReleaseFiles();
  int32_t ReadBaseHeader();
  int32_t WriteBaseHeader();
  int32_t LoadIndex();
  int32_t WriteIndex();
  void RepairHeaderFromIndex();
  int32_t Reload();
  void RememberIndex();
  bool IndexUnchanged();

  // Frames (SquishFrames.cpp).
  bool ReadFrameHeader(uint32_t offset, SquishFrameHeader& frame);
  int32_t WriteFrameLink(uint32_t offset, bool next, uint32_t value);
  int32_t WriteFrameHeader(uint32_t offset, const SquishFrameHeader& frame);
  bool InIndex(uint32_t offset) const;
  void LoadFreeList();
  bool TakeFreeFrame(uint32_t needed, uint32_t& offset, uint32_t& length);
  int32_t RemoveAt(size_t position);

  SquishState State;
};
