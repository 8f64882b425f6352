// The NNTP command processor of one reader's connection. It never touches
// a socket: the connection's loop hands it every received line (line end
// removed) and sends what it appends to Out, so each reply goes out whole
// in one write. Commands are found in one table {verb, handler, flags}: the
// flags name the checks the dispatcher makes before the handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "msgbase/MessageAreas.h"
#include "msgbase/MessageBase.h"
#include "server/ArticleText.h"
#include "server/CharacterMaps.h"
#include "server/NntpCapabilities.h"
#include "server/PostedArticle.h"
#include "server/PublishedAreas.h"
#include "userbase/UserRecords.h"

struct NntpSessionSettings {
  std::string IpAddress;             // the reader's dotted address, for the log
  bool LowLoad = false;              // pause after each article and overview line
  std::string Directory;             // allow lists and temporary files ("": current)
  int FailedLoginDelayMs = 1000;     // a wrong password is answered after this
  int MaxPostGroups = 25;            // distinct groups one post may name; more are answered 441
  std::function<void(int Ms)> Pause; // sleeps; empty: no pauses
  // Sends and empties a long reply's first part (XOVER of a whole group),
  // so a session never holds a whole group's overview; empty: kept whole.
  std::function<void(std::string& Out)> Flush;
  bool TlsAvailable = false;  // STARTTLS may be offered: the server has a certificate
  bool TlsActive = false;     // the connection runs in TLS (NNTPS, or after STARTTLS)
  bool AuthNeedsTls = false;  // AUTHINFO on a plain connection gets 483
};
inline constexpr size_t kFlushBytes = 64 * 1024;

class NntpSession {
 public:
  explicit NntpSession(NntpSessionSettings Settings);
  ~NntpSession();
  NntpSession(const NntpSession&) = delete;
  NntpSession& operator=(const NntpSession&) = delete;

  // The greeting (200).
  void Greet(std::string& Out);
  // One line from the reader, without its line end.
  void HandleLine(std::string Line, std::string& Out);
  // QUIT was given, or the selected group's base could not be opened.
  bool Ended() const { return Quit; }
  // The connection is gone: an article being posted is dropped.
  void ConnectionLost() { Posting.reset(); }

  bool IsAuthenticated() const { return Authenticated; }
  // STARTTLS was accepted (382 sent): the connection's loop discards every
  // line received after it, runs the handshake, and calls TlsStarted. Until
  // then the session takes no further line.
  bool TlsRequested() const { return StartTlsPending; }
  void TlsStarted();
  // The lines received together (a reader's pipelined commands) are a
  // batch. Within one, the selected group's headers are read once per block
  // (see tMessageBase::BeginReadBatch); at its end the reads counted are
  // written to nwsgroup.sta, so a reader that pipelines a whole group costs
  // one update of its record, not one per article.
  void BeginBatch();
  void EndBatch();

 private:
  // What the commands share, checked once by the dispatcher before the
  // handler runs, in this order; a failed check is the command's one reply.
  enum CommandFlag : uint8_t {
    kNeedsLogin = 1,       // an authenticated reader, else 480
    kNeedsGroup = 2,       // a selected group, else 412 (its base open, or never made)
    kNeedsReadAccess = 4,  // the reader may read the selected group, else 480 (after kNeedsGroup)
    kSecretLine = 8,       // the line holds a password: wiped once handled
    // A Message-ID argument ("<...>") is looked for in every group the
    // reader may read: the group checks are then left to the handler.
    kByIdAnywhere = 16,
  };
  // A handler gets the argument text and, with kNeedsGroup, the selected
  // group's base (null while the group's base was never made).
  using Handler = void (NntpSession::*)(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  struct Command {
    const char* Verb;
    Handler Run;
    uint8_t Flags;  // CommandFlag bits
  };
  static constexpr uint8_t kReads = kNeedsGroup | kNeedsReadAccess;  // the reading commands' checks
  static constexpr uint8_t kReadsById = kReads | kByIdAnywhere;      // ... taking a Message-ID as well
  static const Command kCommands[];
  // What one of the four article commands sends: its status line and the
  // parts that follow it.
  struct ArticleForm {
    const char* Code;       // the status code and its blank
    const char* Retrieved;  // the status line's end, after the number and id
    bool Head, Body;
    bool RefusesNoNumber;   // no article number: 423 before the read is counted
  };
  static const ArticleForm kWholeArticle, kArticleHead, kArticleBody, kArticleStatus;

  enum class GroupState { None, Empty, Open };

  void Reply(int Code, std::string& Out) const;
  void Log(char Type, const std::string& Text) const;
  void Sleep(int Ms) const;
  bool Admitted(uint8_t Flags, tMessageBase*& Base, std::string& Out);

  void DoArticle(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoHead(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoBody(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoStat(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoAuthinfo(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoStartTls(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoGroup(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoHelp(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoRefused(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoLast(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoNext(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoList(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoNewGroups(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoMode(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoPost(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoSlave(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoQuit(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoXover(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoCapabilities(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoDate(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoListGroup(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoOver(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoHdr(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoXhdr(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoXpat(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void DoNewNews(const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void SendArticle(const ArticleForm& Form, const std::string& Arguments, tMessageBase* Base, std::string& Out);
  void Move(bool Back, tMessageBase* Base, std::string& Out);

  // The overview commands (NntpOverview.cpp). What one of them sends for
  // an article: its overview line, one header's value, or the value when
  // it matches patterns.
  struct FieldRequest {
    enum Kind : uint8_t { Overview, Header, MatchingHeader } What = Overview;
    std::string Name;                  // the header or metadata name
    std::string Patterns;              // MatchingHeader: the wildmats, blank separated
    const char* Status = "";           // the reply's status line, CR LF included
    bool RefusesEmptyRange = false;    // no article in the range: 423 instead of an empty list
    const char* Absent = "";           // the value shown when the article has no such header
  };
  void SendFields(const FieldRequest& Request, const std::string& Where, tMessageBase* Base, std::string& Out);
  void SendHeader(const FieldRequest& Form, const std::string& Arguments, tMessageBase* Base, std::string& Out);
  bool AppendFields(const FieldRequest& Request, tMessageBase& Base, int32_t Number, std::string_view Group,
                    bool Sysop, std::string& Out);
  bool ParseRange(const std::string& Text, int32_t& From, int32_t& To) const;

  // An article found by its Message-ID in a group the reader may read.
  struct ArticleFound {
    tMessageBase* Base = nullptr;  // positioned on the article, its header read
    int32_t Number = 0;
    MessageAreaRecord Area{};
    MessageAreaExtRecord Ext{};
    bool InSelectedGroup = false;
  };
  bool FindAnywhere(const std::string& Id, ArticleFound& Found);
  bool MayRead(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext) const;
  bool SelectGroup(const std::string& Name, int32_t& Count, std::string& Out);
  void CountArticleRead(std::string_view Group);
  CapabilityState Capabilities() const;
  enum class PostingChance { Possible, AfterLogin, Never };
  PostingChance PostingChanceNow() const;
  void NoteBadCommand(const std::string& Verb);

  bool CheckUser();
  void SaveCounts();
  GroupState CheckGroup(std::string& Out);
  bool ReadAllowed(std::string& Out);
  bool IsSysop() const;
  bool OpenCachedBase(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext, bool Create);
  void CloseCachedBase();
  bool BaseMissing(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext) const;

  void ConvertPostedHeader(std::string& S);
  void AddPostedLine(std::string& Line);
  void PostLine(std::string Line, std::string& Out);
  void FinishPost(std::string& Out);
  enum class PostResult { Unknown, Stored, Refused };
  PostResult PostToGroup(const std::string& Group, int& RefusalCode);
  bool StorePost(const MessageAreaRecord& Area, const MessageAreaExtRecord& Ext);

  NntpSessionSettings Settings;
  std::string UserName, Password;
  UserRecord User{};
  int32_t UserIndex = -1;
  bool Authenticated = false;
  bool StartTlsPending = false;  // 382 sent, the handshake not yet done
  MessageAreaRecord SelectedArea{};
  MessageAreaExtRecord SelectedExt{};
  int32_t CurrentArticle = 0, LowArticle = 0, HighArticle = 0;
  bool Quit = false;
  std::unique_ptr<tMessageBase> CachedBase;
  MessageAreaRecord CachedArea{};
  CharacterMaps Maps;
  ArticleIdCache Ids;
  // Message-IDs of the other groups, and the base of the one last searched.
  std::map<int32_t, ArticleIdCache> OtherIds;
  std::unique_ptr<tMessageBase> OtherBase;
  int32_t OtherArea = 0;
  std::string FieldScratch;  // room for the overview fields' work
  int32_t BadCommands = 0;   // commands not recognised; the first is logged, the count at the end
  ArticleScan Scan;  // the article being sent, kept for its room
  std::unique_ptr<PostedArticle> Posting;
  bool PostBody = false;
  bool InBatch = false;
  std::string UnsavedReadsGroup;  // reads counted, not written yet (SaveCounts)
  int32_t UnsavedReads = 0;
};
