// The node list and its commands.
#include "monitor/NodeList.h"

#include "console/ColourScheme.h"
#include "console/Dialogs.h"
#include "console/Keys.h"
#include "console/ListBrowser.h"
#include "console/Screen.h"
#include "monitor/AttachSession.h"
#include "monitor/MessageEditor.h"
#include "monitor/NodeDrops.h"
#include "runtime/Config.h"
#include "runtime/ErrorText.h"
#include "runtime/NameCase.h"

namespace {

// Shows the records of useron.bbs in a list browser and runs the Alt commands on the highlighted
// line. The browser owns the key loop and calls back for the count, the texts, the commands and
// the search. Between keys the idle hook calls TimedRefresh, which redraws the statistics and
// queues kRefreshKey for the browser. ListMode ties these together: it is true only while the list
// itself waits for keys, and CommandMode lowers it for as long as a command runs.
constexpr int kAltT = 20, kAltM = 50, kAltD = 32, kAltP = 25, kAltS = 31;
constexpr int kForceDownNoticeMs = 1500;

const char* const kHelp = "ALT: T - Attach  M - Send message  D - Shut down  P - Specify port  S - Server";

// A command runs outside node-list mode, so that no refresh key reaches its dialogs.
class CommandMode {
 public:
  explicit CommandMode(MonitorSession& S) : Session(S) { Session.ListMode = false; }
  // The timer starts afresh, so a dialog that stayed open longer than three seconds is not
  // followed by an immediate refresh.
  ~CommandMode() {
    Session.ListMode = true;
    StartTimer(Session.RefreshTimer, SecondsToTicks(kRefreshSeconds));
  }

 private:
  MonitorSession& Session;
};

void AttachToNode(MonitorSession& S, int Node) {
  SavedScreen saved;
  SaveScreen(saved);
  FillScreen(Scheme().NormalAttr, ' ');
  ShowNotice(" NOTICE ", "Contacting node " + std::to_string(Node), 1, KeepScreen::No);
  if (!Attach(S.Client, Node, S.Server, S.ListMode))
    ShowNotice(" ERROR ", "Unable to contact node " + std::to_string(Node), 0, KeepScreen::No);
  RestoreScreen(saved);
}

void SendMessage(int Node) {
  SavedScreen saved;
  SaveScreen(saved);
  MessageEditor editor;
  editor.FrameAttr = 25;
  editor.TextAttr = 23;
  if (editor.OpenEditor(2, 2, kScreenColumns - 1, kScreenRows - 1, MessageEditor::Frame::Drawn)) {
    int line = 1, column = 1;
    editor.EditText(line, column);
    // An untouched editor closes without the question, and nothing is written unless the answer is
    // yes.
    if (editor.Modified &&
        YesNo("Send this message (Y/n)? " + std::string(1, char(176)), DefaultAnswer::Yes))
      if (int error = AppendNodeMessage(SemaphoreDirectory(), Node, editor.Lines); error != 0)
        ShowNotice(" ERROR ", "Unable to send the message to node " + std::to_string(Node) + ": " + ErrorText(error), 0,
                   KeepScreen::No);
    editor.CloseEditor(line, column);
  }
  RestoreScreen(saved);
}

// Writes the force-down file with the errorlevel typed, "0" if the default is kept. An emptied
// field is not caught here: RequestForceDown turns it down with error 87, which appears as the
// error notice.
void ForceDown(int Node) {
  std::string level = "0";
  if (InputBox(level, "Errorlevel: ", 3, 0, 3, InputKind::DigitsOnly, InputEcho::Plain) == kKeyEsc) return;
  if (int error = RequestForceDown(SemaphoreDirectory(), Node, level); error != 0) {
    ShowNotice(" ERROR ", "Unable to force node " + std::to_string(Node) + " down: " + ErrorText(error), 0,
               KeepScreen::No);
    return;
  }
  ShowNotice(" NOTICE ", "Force down command sent ", kForceDownNoticeMs, KeepScreen::Yes);
}

void SetStartPort(MonitorClient& Client) {
  std::string port = std::to_string(Client.StartPort);
  if (InputBox(port, "TCP/IP start port: ", 5, 0, 5, InputKind::DigitsOnly, InputEcho::Plain) == kKeyEsc)
    return;
  // Five digits at most keep std::stoi within int, and the empty text, on which it would throw,
  // becomes 0. The port range is not checked here, so 99999 is stored as typed.
  Client.StartPort = port.empty() ? 0 : std::stoi(port);
}

void SetServer(std::string& Server) {
  InputBox(Server, "TCP/IP server: ", 45, 0, 45, InputKind::AnyText, InputEcho::Plain);
}

void NodeCommand(MonitorSession& S, int Node, int Scan) {
  // Covers the whole switch, so a scan code without a command also restarts the refresh timer.
  CommandMode mode(S);
  switch (Scan) {
    case kAltT: AttachToNode(S, Node); break;
    case kAltM: SendMessage(Node); break;
    case kAltD: ForceDown(Node); break;
    case kAltP: SetStartPort(S.Client); break;
    case kAltS: SetServer(S.Server); break;
    default: break;
  }
}

}  // namespace

void DrawStatisticsBox(const MonitorSession& S) {
  const ColourScheme& c = Scheme();
  {
    AutoShowOff off;
    DrawBox(3, 18, 78, 22, c.FrameAttr, c.BoxStyle, FrameFill::Clear, " Total ");
    const std::vector<std::string> lines = StatisticsLines(ReadCallStatistics(S.SystemPath));
    // The text starts at column 5 and is cut to 72 characters, so it ends at column 76 at the
    // latest and cannot overwrite the frame at column 78. The three lines fill rows 19 to 21,
    // between the borders on 18 and 22.
    for (size_t i = 0; i < lines.size(); ++i) WriteAt(5, 19 + int(i), c.NormalAttr, lines[i].substr(0, 72));
  }
  if (c.AutoShow) ShowScreen();
}

void TimedRefresh(MonitorSession& S) {
  // With a real key waiting nothing is queued and the timer is left expired, so the refresh is
  // tried again on the next idle call and does not mix with typing.
  if (!S.ListMode || !TimerExpired(S.RefreshTimer) || KeyPending()) return;
  DrawStatisticsBox(S);
  PushKey(kRefreshKey);
  StartTimer(S.RefreshTimer, SecondsToTicks(kRefreshSeconds));
}

// Returns the record number, which is the list line, and not the node number: a match in record 3
// gives 3 even if that node is 300. Records with node number 0 are passed over. An empty search
// matches the first record that has a node number.
int FindNodeByName(UseronFile& Useron, const std::string& Search) {
  const std::string wanted = UpperCase437(Search);
  for (int n = 1, count = Useron.Count(); n <= count; ++n) {
    const UseronRecord r = Useron.Read(n);
    if (UseronNodeNumber(r) != 0 && UpperCase437(r.Name.Get()).compare(0, wanted.size(), wanted) == 0) return n;
  }
  return -1;
}

void RunNodeList(MonitorSession& S) {
  HideCursor();
  SavedScreen saved;
  SaveScreen(saved);
  S.Useron.Open(S.SystemPath);
  // Drawn once by hand, because the timed refresh first comes three seconds after the list starts.
  DrawStatisticsBox(S);

  ListBrowserSpec spec;
  spec.X1 = 3, spec.Y1 = 4, spec.X2 = 78, spec.Y2 = 16;
  spec.Title = " Nodes available ";
  spec.Help = kHelp;
  spec.Columns.assign(std::begin(kNodeColumnWidths), std::end(kNodeColumnWidths));
  spec.FirstX = 4;
  spec.Count = [&S] { return S.Useron.Count(); };
  spec.ItemText = [&S](int Line, int, std::vector<std::string>& Texts) {
    Texts = NodeLineColumns(S.Useron.Read(Line), Line);
  };
  spec.ExtKeyHandler = [&S](int Line, int Scan) { NodeCommand(S, Line, Scan); };
  spec.SearchHandler = [&S](const std::string& Search) { return FindNodeByName(S.Useron, Search); };
  spec.ExitCheck = [](int Key) { return Key == kKeyEsc; };
  spec.RefreshKey = kRefreshKey;
  // A search text longer than the 29 characters of the user column is of no use to the list.
  spec.SearchLimit = size_t(kNodeColumnWidths[1]);

  ListBrowserState state;
  S.ListMode = true;
  StartTimer(S.RefreshTimer, SecondsToTicks(kRefreshSeconds));
  ListBrowser(spec, state);
  // Lowered before the file is closed, so the idle hook queues no more refresh keys once the
  // browser has returned.
  S.ListMode = false;
  S.Useron.Close();
  RestoreScreen(saved);
}
