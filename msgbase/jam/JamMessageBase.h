// tJamMessageBase: the message-base operations over a JAM base (JamRecords.h
// gives the files). Writers serialise on a one-byte lock of .jhr byte 0 and
// only ever append (text, header, index record) before the base header is
// written back, so readers that do not lock always see whole messages.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "msgbase/jam/JamRecords.h"
#include "runtime/CachedFile.h"
#include "msgbase/MessageBase.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"

static_assert(kErrJamDamaged == kErrBaseDamaged);

class tJamMessageBase : public tMessageBase {
 public:
  tJamMessageBase();
  ~tJamMessageBase() override;

  void Destroy() override;
  void SetBasePath(const std::string& path) override;
  int32_t OpenBase() override;
  int32_t CloseBase() override;
  int32_t CreateBase(int32_t maxMsgs, int32_t keepDays) override;
  bool BaseExists() override;
  bool LockBase() override;
  bool UnlockBase() override;

  void SetDestAddress(const NetAddress& addr) override { State.DestAddress = addr; }
  void SetOrigAddress(const NetAddress& addr) override { State.OrigAddress = addr; }
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetCost(int32_t cost) override { Header().Cost = uint32_t(cost); }
  void SetReplyTo(int32_t msgNum) override { Header().ReplyTo = uint32_t(msgNum); }
  void SetFirstReply(int32_t msgNum) override { Header().Reply1st = uint32_t(msgNum); }
  void SetDateText(const std::string& date) override;
  void SetTimeText(const std::string& time) override;
  void SetLocal(bool on) override { SetAttribute(kJamAttrLocal, on); }
  void SetReceived(bool on) override { SetAttribute(kJamAttrRead, on); }
  void SetPrivate(bool on) override { SetAttribute(kJamAttrPrivate, on); }
  void SetCrash(bool on) override { SetAttribute(kJamAttrCrash, on); }
  void SetKillSent(bool on) override { SetAttribute(kJamAttrKillSent, on); }
  void SetSent(bool on) override { SetAttribute(kJamAttrSent, on); }
  void SetFileAttach(bool on) override { SetAttribute(kJamAttrFileAttach, on); }
  void SetReceiptRequest(bool on) override { SetAttribute(kJamAttrReceiptReq, on); }
  void SetAuditRequest(bool on) override { SetAttribute(kJamAttrConfirmReq, on); }
  void SetReturnReceipt(bool) override {}
  void SetFileRequest(bool on) override { SetAttribute(kJamAttrFileRequest, on); }

  void AddText(const std::string& text) override;
  void AddChar(char c) override;
  void AddKludgeLine(const std::string& line) override;
  int32_t WriteMessage() override;

  char NextTextChar() override;
  bool TextEnded() override;
  std::string ReadLine(int32_t maxLen) override;  // the shared reader over direct calls
  void ReadLineOnto(std::string& Text, int32_t maxLen) override;
  void BeginReadBatch() override;
  void EndReadBatch() override;
  int32_t GetLastError() override { return LastError; }
  int32_t SyncToDisk() override;  // fsync of .jdt, .jhr and .jdx
  bool StaysCurrentWhileOpen() override { return true; }

  std::string GetFromName() override { return State.FromName; }
  std::string GetToName() override { return State.ToName; }
  std::string GetSubject() override { return State.Subject; }
  int32_t GetCost() override { return int32_t(Header().Cost.Get()); }
  std::string GetDateText() override { return State.DateText; }
  std::string GetTimeText() override { return State.TimeText; }
  int32_t GetReplyTo() override { return int32_t(Header().ReplyTo.Get()); }
  int32_t GetFirstReply() override { return int32_t(Header().Reply1st.Get()); }
  int32_t GetNextReply() override { return int32_t(Header().ReplyNext.Get()); }
  void SetNextReply(int32_t msgNum) override { Header().ReplyNext = uint32_t(msgNum); }
  int32_t GetMessageNumber() override { return int32_t(Header().MessageNumber.Get()); }
  void GetOrigAddress(NetAddress& addr) override { addr = State.OrigAddress; }
  void GetDestAddress(NetAddress& addr) override { addr = State.DestAddress; }
  bool IsLocal() override { return HasAttribute(kJamAttrLocal); }
  bool IsCrash() override { return HasAttribute(kJamAttrCrash); }
  bool IsKillSent() override { return HasAttribute(kJamAttrKillSent); }
  bool IsSent() override { return HasAttribute(kJamAttrSent); }
  bool IsFileAttach() override { return HasAttribute(kJamAttrFileAttach); }
  bool IsReceiptRequest() override { return HasAttribute(kJamAttrReceiptReq); }
  bool IsAuditRequest() override { return HasAttribute(kJamAttrConfirmReq); }
  bool IsReturnReceipt() override { return false; }
  bool IsFileRequest() override { return HasAttribute(kJamAttrFileRequest); }
  bool IsReceived() override { return HasAttribute(kJamAttrRead); }
  bool IsPrivate() override { return HasAttribute(kJamAttrPrivate); }
  bool IsDeleted() override { return HasAttribute(kJamAttrDeleted); }
  bool IsExportPending() override { return true; }

  int32_t GetPosition() override { return GetMessageNumber(); }
  void SetPosition(int32_t msgNum) override {
    State.Cursor = msgNum;
    Cache.Peeked = {};
  }
  void ReadHeader() override;
  void StartText() override;
  void NewMessage() override;
  void SeekFrom(int32_t msgNum) override;
  void SeekNext() override;
  void SeekPrevious() override;
  bool Found() override;
  void FindToUserFirst(const std::string& name, const std::string& handle) override;
  void FindToUserNext() override;
  bool ToUserFound() override { return Found(); }
  int32_t GetHighestNumber() override;

  void SetMailType(uint8_t mailType) override { State.MailType = mailType; }
  int32_t GetBoard() override { return 0; }
  void RewriteHeader() override;
  void DeleteMessage() override;
  void SetExportPending(bool) override {}
  // The stored count, or, when a killed writer left it short, the live
  // messages counted from the files (JamConsistency.cpp).
  int32_t GetActiveCount() override;
  int32_t GetLastRead(int32_t userNum, uint32_t userCrc) override;
  void SetLastRead(int32_t userNum, int32_t value, uint32_t userCrc) override;
  int32_t GetTextPosition() override { return State.TextPosition; }
  void SetTextPosition(int32_t pos) override { State.TextPosition = pos; }
  bool IsNetmail() override { return HasAttribute(kJamAttrTypeNet); }
  void SetNetmail(bool on) override { SetAttribute(kJamAttrTypeNet, on); }

  // Private to JAM: appends "<base path> <number>" to an export list in the
  // export directory (nothing when none is set).
  virtual void AnnounceExport(const std::string& fileName, int32_t messageNumber);

  // Last I/O error of navigation and reading; kErrJamDamaged for a header
  // that is not a JAM header.
  int32_t LastError = 0;
  // How long LockBase waits for another writer (twenty waits of a second).
  LockRetry LockWait;
  // The base header as last loaded (current only while the lock is held).
  const JamBaseHeader& BaseHeader() const { return State.BaseHeader; }

 private:
  struct JamState {
    std::unique_ptr<tFile> HeaderFile;      // .jhr
    std::unique_ptr<tFile> TextFile;        // .jdt
    std::unique_ptr<tFile> IndexFile;       // .jdx
    std::string BasePath;                   // base name without extension, at most 124
    JamBaseHeader BaseHeader{};             // copy of the first 1024 bytes of .jhr
    NetAddress DestAddress{};
    NetAddress OrigAddress{};
    std::string FromName;                   // at most 65
    std::string ToName;                     // at most 65
    std::string Subject;                    // at most 100
    std::string DateText;                   // "MM-DD-YY"
    std::string TimeText;                   // "HH:II"
    int32_t Cursor = 0;                     // current message number
    std::string SearchName;                 // at most 35
    std::string SearchHandle;               // at most 35
    uint32_t SearchNameCrc = 0;
    uint32_t SearchHandleCrc = 0;
    int32_t TextPosition = 0;               // negative: inside the rebuilt kludge lines
    int32_t TextEnd = -1;                   // last text byte of the current message
    int32_t ComposedOut = 0;                // composed characters moved out of TextBuffer
    uint8_t MailType = kMailTypeLocal;
    std::unique_ptr<tFile> SpillFile;       // composed text beyond kMessageTextBytes
    int32_t LockCount = 0;
    std::string KludgeText;                 // kludge lines rebuilt from subfields, CR after each
  };

  // What reading keeps of the three files so that a reader going on reads
  // each part once (the news server's article path lives on it). The bytes
  // are in the buffers below; this says which part of which file they hold.
  // Forget drops it all, whenever the files may hold other bytes than were
  // read: other files opened, the lock taken or given back, a message
  // composed into TextBuffer or written.
  struct ReadCaches {
    static constexpr int32_t kNoWindow = -10;  // start of a window that holds nothing
    struct Window {
      int32_t Start = kNoWindow;
      int32_t Length = 0;
      bool Holds(int64_t at) const { return at >= Start && at < int64_t(Start) + Length; }
    };
    Window Index;  // IndexBuffer: index records from record Index.Start
    Window Text;   // TextBuffer: .jdt bytes from offset Text.Start
    // The header navigation last read to see whether to skip a message, for
    // the ReadHeader that comes straight after it: each header is read once.
    // Good for that one ReadHeader only; a move drops it.
    struct Peek {
      int64_t Offset = -1;  // .jhr offset of PeekedHeader; -1 none
      int32_t Bytes = 0;
    } Peeked;
    // In a read batch: the part of .jhr in HeaderBlock. Dropped when a
    // batch begins and ends as well.
    struct Block {
      int64_t Start = -1;
      int32_t Length = 0;
      bool Cut = false;  // shorter than asked for: .jhr ended there
    } HeaderBlock;
    // File sizes last seen (the files only grow while a base keeps them).
    int64_t HeaderFileSize = 0;  // .jhr, by navigation
    int64_t IndexRecords = -1;   // .jdx records; -1 to count again
    int64_t TextFileSize = 0;    // .jdt, by StartText
    void Forget() { *this = ReadCaches{}; }
  };

  JamMessageHeader& Header() { return FixedHeader; }
  uint32_t SubfieldLength() { return Header().SubfieldLen.Get(); }
  void SetAttribute(uint32_t bit, bool on);
  bool HasAttribute(uint32_t bit) { return (Header().Attribute.Get() & bit) != 0; }

  std::string FileName(const char* extension) const { return State.BasePath + extension; }
  // The files as opened, to tell when another program has replaced them.
  struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  void RememberHeldFiles();
  bool HeldFilesStillNamed();
  std::array<FileIdentity, 3> HeldFiles{};  // .jhr, .jdt, .jdx
  FileStamp HeldDirectory;                  // the base's directory when last seen with them
  bool HeldDirectoryKnown = false;
  void ReleaseFiles();
  int32_t ReadBaseHeader();
  int32_t WriteBaseHeader();

  // Under the lock (JamConsistency.cpp): mends a count left short by a
  // write cut short, and tells whether the files agree well enough to
  // append (empty) or what is wrong.
  void RepairActiveCount();
  bool CountLiveMessages(uint32_t stored, uint32_t& live);
  std::string CheckBeforeAppend();
  void RememberChecked();
  bool SameAsChecked();
  // The sizes of the three files, taken once when the lock is taken and kept
  // up to date by the write that holds it.
  struct FileSizes {
    int64_t IndexRecords = 0;
    int64_t HeaderBytes = 0;
    int64_t TextBytes = 0;
  };
  void TakeSizes();
  FileSizes Sizes;

  // Index window.
  bool LoadIndex(int32_t msgNum, JamIndexRecord& rec);
  // Reads up to count records of F from record start into buf for one of the
  // read windows; gives the number read and keeps a real read error (not the
  // plain end of the file) in LastError.
  int32_t FillWindow(tFile& F, int32_t start, void* buf, int32_t count);
  int32_t IndexRecordCount();
  int32_t HighestReaching(int64_t msgNum);
  bool MessageSkipped(int32_t msgNum);
  int32_t ReadHeaderAt(int32_t offset, int32_t& bytesRead);
  // count bytes of .jhr at offset into buf (got: how many); in a read batch
  // through the kept block. 0 or the error, kErrReadNothing for none at all.
  int32_t ReadHeaderBytes(int64_t offset, uint8_t* buf, int32_t count, int32_t& got);

  // Composing.
  void AddSubfield(uint16_t loId, const std::string& text);
  int32_t SpillText();
  int32_t AppendText(int64_t& written);
  int32_t CopySpillFile(int64_t& written);
  void DiscardSpillFile();

  // Reading.
  struct DirectText;  // the text for the shared line reader (WrappedLine.h) without virtual calls
  void ParseSubfields(int32_t available);
  // Bytes of the whole subfields among the first claimed ones in the buffer.
  size_t WholeSubfieldBytes(uint32_t claimed) const;
  void AddKludgeText(std::string_view Keyword, std::string_view Text);

  // The header buffer: fixed part and up to 4000 bytes of subfields.
  JamMessageHeader FixedHeader{};
  std::array<uint8_t, kJamMaxSubfields> Subfields{};
  std::array<JamIndexRecord, kJamIndexWindow> IndexBuffer{};
  std::array<char, std::max(kJamTextBufferSize, kJamTextReadAhead)> TextBuffer{};
  JamState State;
  int32_t SpillError = 0;             // composed text that could not be spilled
  std::string ComposedText;           // composed text before TextBuffer while it fits in memory
  ReadCaches Cache;
  // The first read of a header takes this much; longer subfields are read after it.
  static constexpr int32_t kHeaderFirstRead = 1024;
  std::array<uint8_t, kJamHeaderBufferSize> PeekedHeader{};  // see ReadCaches::Peeked
  // In a read batch: the part of .jhr last read (ReadCaches::HeaderBlock). A
  // reader going straight on through the headers gets kHeaderBlockSize at a time.
  static constexpr int32_t kHeaderBlockSize = 16384;
  bool InReadBatch = false;
  std::vector<uint8_t> HeaderBlock;
  int32_t TextStart = 0;             // .jdt offset of the current text (StartText)
  int64_t LoadedHeaderOffset = -1;   // .jhr offset the header buffer came from; -1 none
  bool DamageReported = false;       // the refusal of a damaged base was logged
  bool CountVerified = false;        // RepairActiveCount ran to its end under this lock
  struct {                           // the count GetActiveCount made last, and of what
    int64_t IndexRecords = -1, HeaderBytes = -1;
    uint32_t ModCounter = 0, Stored = 0, Live = 0;
  } Counted;
};
