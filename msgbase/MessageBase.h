// The abstract message base: every format (JAM, Squish, Hudson) implements
// these operations, and every caller reaches a base only through them. The
// virtual functions are declared in the BBS's slot order; formats override
// what they support, and the rest keep the defaults below.
//
// Message numbers, positions and counts are 32-bit signed; texts are byte
// strings of at most 255 code-page-437 characters; error codes are 0 for
// success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/NetAddress.h"

// Kind of a message being written: decides where it is announced for export.
enum : uint8_t {
  kMailTypeLocal = 0,
  kMailTypeEchomail = 1,
  kMailTypeNetmail = 2,
};

// Error code of a message base whose write lock could not be obtained.
constexpr int32_t kErrBaseLocked = 5;
// Error code of a base whose files do not hold what the format says (a
// record that is not one of the format's, cut short): reading the message
// fails with it, and a write refuses to add to such a base.
constexpr int32_t kErrBaseDamaged = 1000;

// The to-user search of every format compares at most this many characters
// of the name and the handle it is given.
constexpr size_t kMaxSearchName = 35;

class tMessageBase {
 public:
  tMessageBase() = default;
  virtual ~tMessageBase() = default;
  tMessageBase(const tMessageBase&) = delete;
  tMessageBase& operator=(const tMessageBase&) = delete;

  // True while reading when the last line returned by ReadLine ended because
  // of wrapping, not a carriage return; JAM also uses it while composing:
  // true when the text so far does not end with a carriage return.
  bool LineOpen = false;

  // --- Lifecycle and locking (slots 0-7) ---
  virtual void Destroy() {}                                     // 0
  virtual void SetBasePath(const std::string& path) = 0;        // 1
  virtual int32_t OpenBase() = 0;                               // 2
  virtual int32_t CloseBase() = 0;                              // 3
  virtual int32_t CreateBase(int32_t maxMsgs, int32_t keepDays) = 0;  // 4
  virtual bool BaseExists() = 0;                                // 5
  virtual bool LockBase() = 0;                                  // 6
  virtual bool UnlockBase() = 0;                                // 7

  // --- Header of the message being composed (slots 8-28) ---
  virtual void SetDestAddress(const NetAddress& addr) = 0;      // 8
  virtual void SetOrigAddress(const NetAddress& addr) = 0;      // 9
  virtual void SetFromName(const std::string& name) = 0;        // 10
  virtual void SetToName(const std::string& name) = 0;          // 11
  virtual void SetSubject(const std::string& subject) = 0;      // 12
  virtual void SetCost(int32_t cost) = 0;                       // 13
  virtual void SetReplyTo(int32_t msgNum) = 0;                  // 14
  virtual void SetFirstReply(int32_t msgNum) = 0;               // 15
  virtual void SetDateText(const std::string& date) = 0;        // 16 "MM-DD-YY"
  virtual void SetTimeText(const std::string& time) = 0;        // 17 "HH:II"
  virtual void SetLocal(bool on) = 0;                           // 18
  virtual void SetReceived(bool on) = 0;                        // 19
  virtual void SetPrivate(bool on) = 0;                         // 20
  virtual void SetCrash(bool on) = 0;                           // 21
  virtual void SetKillSent(bool on) = 0;                        // 22
  virtual void SetSent(bool on) = 0;                            // 23
  virtual void SetFileAttach(bool on) = 0;                      // 24
  virtual void SetReceiptRequest(bool on) = 0;                  // 25
  virtual void SetAuditRequest(bool on) = 0;                    // 26
  virtual void SetReturnReceipt(bool /*on*/) {}                 // 27
  virtual void SetFileRequest(bool on) = 0;                     // 28

  // --- Text of the message being composed (slots 29-33) ---
  virtual void AddText(const std::string& text);                // 29 AddChar for every character
  virtual void AddChar(char c) = 0;                             // 30
  virtual void AddLine(const std::string& text);                // 31 AddText, then carriage return
  virtual void AddKludgeLine(const std::string& line);          // 32 default: AddLine
  virtual int32_t WriteMessage() = 0;                           // 33

  // --- Reading the current message's text (slots 34-38) ---
  virtual char NextTextChar() = 0;                              // 34
  virtual bool TextEnded() = 0;                                 // 35
  virtual std::string ReadLine(int32_t maxLen);                 // 36 word-wrapped line
  virtual std::string ReadTextLine(int32_t maxLen);             // 37 skips kludge lines
  virtual bool LastLineWrapped() { return LineOpen; }           // 38

  // --- Header of the current message (slots 39-64) ---
  virtual std::string GetFromName() = 0;                        // 39
  virtual std::string GetToName() = 0;                          // 40
  virtual std::string GetSubject() = 0;                         // 41
  virtual int32_t GetCost() { return 0; }                       // 42
  virtual std::string GetDateText() = 0;                        // 43
  virtual std::string GetTimeText() = 0;                        // 44
  virtual int32_t GetReplyTo() = 0;                             // 45
  virtual int32_t GetFirstReply() = 0;                          // 46
  virtual int32_t GetNextReply() { return 0; }                  // 47
  virtual void SetNextReply(int32_t /*msgNum*/) {}              // 48
  virtual int32_t GetMessageNumber() = 0;                       // 49
  virtual void GetOrigAddress(NetAddress& addr) = 0;            // 50
  virtual void GetDestAddress(NetAddress& addr) = 0;            // 51
  virtual bool IsLocal() = 0;                                   // 52
  virtual bool IsCrash() = 0;                                   // 53
  virtual bool IsKillSent() = 0;                                // 54
  virtual bool IsSent() = 0;                                    // 55
  virtual bool IsFileAttach() = 0;                              // 56
  virtual bool IsReceiptRequest() = 0;                          // 57
  virtual bool IsAuditRequest() = 0;                            // 58
  virtual bool IsReturnReceipt() { return false; }              // 59
  virtual bool IsFileRequest() = 0;                             // 60
  virtual bool IsReceived() = 0;                                // 61
  virtual bool IsPrivate() = 0;                                 // 62
  virtual bool IsDeleted() = 0;                                 // 63
  virtual bool IsExportPending() { return true; }               // 64

  // --- Navigation (slots 65-77) ---
  virtual int32_t GetPosition() { return GetMessageNumber(); }  // 65
  virtual void SetPosition(int32_t msgNum) = 0;                 // 66
  virtual void ReadHeader() = 0;                                // 67
  virtual void StartText() = 0;                                 // 68
  virtual void NewMessage() = 0;                                // 69
  virtual void SeekFrom(int32_t msgNum) = 0;                    // 70
  virtual void SeekNext() = 0;                                  // 71
  virtual void SeekPrevious() = 0;                              // 72
  virtual bool Found() = 0;                                     // 73
  virtual void FindToUserFirst(const std::string& name, const std::string& handle) = 0;  // 74
  virtual void FindToUserNext() = 0;                            // 75
  virtual bool ToUserFound() = 0;                               // 76
  virtual int32_t GetHighestNumber() = 0;                       // 77

  // --- Miscellaneous (slots 78-91) ---
  virtual void SetMailType(uint8_t mailType) = 0;               // 78 kMailType*
  virtual int32_t GetBoard() { return 0; }                      // 79
  virtual void RewriteHeader() = 0;                             // 80
  virtual void DeleteMessage() = 0;                             // 81
  virtual void SetExportPending(bool /*on*/) {}                 // 82
  virtual int32_t GetActiveCount() = 0;                         // 83
  virtual int32_t GetLastRead(int32_t userNum, uint32_t userCrc) = 0;                  // 84
  virtual void SetLastRead(int32_t userNum, int32_t value, uint32_t userCrc) = 0;      // 85
  virtual int32_t GetDisplayNumber() { return GetMessageNumber(); }                    // 86
  virtual int32_t GetTextPosition() = 0;                        // 87
  virtual void SetTextPosition(int32_t pos) = 0;                // 88
  virtual int32_t GetHighestActiveNumber();                     // 89
  virtual bool IsNetmail() { return false; }                    // 90
  virtual void SetNetmail(bool /*on*/) {}                       // 91

  // --- Beyond the slots ---
  // ReadLine onto the end of Text: a reader of many lines gathers them in one
  // text, with no allocation or copy per line.
  virtual void ReadLineOnto(std::string& Text, int32_t maxLen);
  // A server answering requests that arrived together (a batch) may let the
  // base keep what it reads of the message headers from BeginReadBatch to
  // EndReadBatch: every request of the batch came before the first of those
  // reads, so none can tell. Any lock taken drops what was kept. Formats
  // that keep nothing ignore both.
  virtual void BeginReadBatch() {}
  virtual void EndReadBatch() {}
  // The error the last navigation or read of the current message met (an
  // I/O error, or kErrBaseDamaged); 0 when none.
  virtual int32_t GetLastError() { return 0; }
  // Forces what was written to the base onto the disk: its files, or the
  // whole file system they lie on. Needs only the path set, not an open
  // base; 0 or the error. Every format overrides it; the default is for
  // bases that keep nothing on disk.
  virtual int32_t SyncToDisk() { return 0; }
  // True when an open base notices at its next write that another program
  // has replaced its files, and opens the new ones: a writer of many
  // messages may then keep it open between them.
  virtual bool StaysCurrentWhileOpen() { return false; }
};

// Directory in which formats with export lists (echomail.jam, netmail.jam ...)
// announce written messages; empty (the default) means no announcements. Set
// once before writing (WriteWithRetry does), shared by all threads.
void SetExportDirectory(const std::string& dir);
std::string ExportDirectory();
