// TMimeDecode: reads one Internet message line by line from a stream, keeps
// track of its header, multipart boundaries and each part's transfer
// encoding, decodes base64, quoted-printable and uuencoded lines, and reports
// everything through events. It never writes anything itself; the gateway's
// handler object (DecMime.h) turns the events into message text and files.
//
// Lines end at a line feed (a carriage return before it is dropped); a line
// may be of any length. While a header is read, folded lines arrive joined.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// One line of a uuencoded block: the byte count from its first character,
// then up to three bytes per group of four, never more than the line holds.
std::string UuDecodeLine(std::string_view line);
// Whether line opens a uuencoded block: "begin", a blank, three or four octal
// digits, a blank and a name; the name is set then.
bool IsUuBeginLine(std::string_view line, std::string& name);
// Groups of four base64 characters up to the end of the line or a blank; a
// short last group gives the bytes it holds.
std::string Base64DecodeLine(std::string_view line);

class TMimeDecode {
 public:
  using TNotifyEvent = std::function<void(TMimeDecode& Sender)>;
  using TMimeDecodePartLine = std::function<void(TMimeDecode& Sender, const char* Data, int32_t DataLen)>;
  using TInlineDecodeBegin = std::function<void(TMimeDecode& Sender, const std::string& Filename)>;
  using TInlineDecodeLine = std::function<void(TMimeDecode& Sender, const char* Line)>;
  using TInlineDecodeEnd = std::function<void(TMimeDecode& Sender, const std::string& Filename)>;

  TMimeDecode() = default;
  virtual ~TMimeDecode() = default;

  // Opens FileName as a read-only stream and decodes it; false when it
  // cannot be opened.
  bool DecodeMessageFile(const std::string& FileName);
  void DecodeMessageStream(std::istream& Stream);

  TNotifyEvent OnHeaderBegin, OnHeaderLine, OnHeaderEnd;
  TNotifyEvent OnPartHeaderBegin, OnPartHeaderLine, OnPartHeaderEnd;
  TNotifyEvent OnPartBegin;
  TMimeDecodePartLine OnPartLine;
  TNotifyEvent OnPartEnd;
  TInlineDecodeBegin OnInlineDecodeBegin;
  TInlineDecodeLine OnInlineDecodeLine;
  TInlineDecodeEnd OnInlineDecodeEnd;

  // State, readable by handlers during an event.
  const std::string& CurrentLine() const { return Line; }
  const std::string& MessageMediaType() const { return MsgMediaType; }
  const std::string& MessageTransferEncoding() const { return MsgTransferEncoding; }
  const std::string& MessageBoundary() const { return MsgBoundary; }
  const std::vector<std::string>& NestedBoundaries() const { return Nested; }
  const std::string& Sender() const { return From; }
  const std::string& Recipient() const { return To; }
  const std::string& Subject() const { return Subj; }
  const std::string& Date() const { return MsgDate; }
  const std::string& ReturnPath() const { return RetPath; }
  const std::string& MimeVersion() const { return MimeVer; }
  int32_t PartCount() const { return Parts; }
  const std::string& PartMediaType() const { return PMediaType; }
  const std::string& PartTransferEncoding() const { return PTransferEncoding; }
  const std::string& PartDispositionType() const { return PDisposition; }
  const std::string& PartTypeName() const { return PTypeName; }
  const std::string& PartCharacterSet() const { return PCharset; }
  const std::string& PartAttachmentName() const { return PAttachmentName; }
  const std::string& UuFileName() const { return UuName; }
  bool HeaderMode() const { return InHeader; }
  bool PartStarted() const { return Started; }

  enum class LineState { MessageHeader, SinglePartBody, Preamble, PartHeader, PartBody };
  LineState LineHandler() const { return State; }

 protected:
  virtual void TriggerHeaderBegin();
  virtual void TriggerHeaderLine();
  virtual void TriggerHeaderEnd();
  virtual void TriggerPartHeaderBegin();
  virtual void TriggerPartHeaderLine();
  virtual void TriggerPartHeaderEnd();
  virtual void TriggerPartBegin();
  virtual void TriggerPartLine(const char* Data, int32_t DataLen);
  virtual void TriggerPartEnd();
  void TriggerInlineDecodeBegin(const std::string& Filename);
  void TriggerInlineDecodeLine(const char* Text);
  void TriggerInlineDecodeEnd(const std::string& Filename);

 private:
  void Reset();
  void HandleLine();
  void MessageHeaderLine();
  void PreambleLine();
  void PartHeaderLine();
  void PartBodyLine();
  void SinglePartBodyLine();
  void StartPart();
  void FinishPart();
  bool IsBoundaryLine(bool allowClosing) const;
  void DecodeBodyLine(const std::string& encoding);
  void Deliver(const char* data, size_t size, bool uuPart);
  void FlushSoftBreaks();
  void ClearPartTexts();

  std::string Line;
  std::string MsgMediaType, MsgTransferEncoding, MsgBoundary;
  std::vector<std::string> Nested;
  std::string From, To, Subj, MsgDate, RetPath, MimeVer;
  // A single-part message may itself be an attachment: its own disposition.
  std::string MsgDisposition, MsgAttachmentName;
  int32_t Parts = 0;
  std::string PMediaType, PTransferEncoding, PDisposition, PTypeName, PCharset, PAttachmentName;
  std::string UuName;
  bool InHeader = true;
  bool Started = false;
  bool HeaderBegun = false;      // the current header has had its first line
  bool SingleBegun = false;      // the single-part body has raised its begin
  LineState State = LineState::MessageHeader;
  std::string SoftBroken;        // quoted-printable text waiting for its hard line end
  bool HaveSoftBroken = false;
};
