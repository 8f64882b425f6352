// The scrolling list of the console: a framed window of lines drawn by the
// caller, moved with the cursor keys, searched by typing, with "more"
// markers on the bottom border when lines are hidden above or below.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

struct ListBrowserSpec {
  int X1 = 1, Y1 = 1, X2 = 80, Y2 = 25;  // the box; lines on rows Y1+1 .. Y2-1
  std::string Title;
  std::string Help;                      // shown on the help line
  std::vector<int> Columns;              // widths of up to nine columns; 0 takes the text whole
  int FirstX = 2;                        // column of each line's first cell
  std::function<int()> Count;            // number of lines
  // Fills the column texts of Line (1-based) shown on Row.
  std::function<void(int Line, int Row, std::vector<std::string>& Texts)> ItemText;
  // Each key; returns a new current line or -1.
  std::function<int(int Line, int Key)> KeyHandler;
  std::function<void(int Line, int Scan)> ExtKeyHandler;
  // The search text typed so far; returns the line to move to, or -1 to
  // empty the search text.
  std::function<int(const std::string& Search)> SearchHandler;
  // Enter on a line; the screen is saved before and restored after.
  std::function<void(int Row, int Line)> SelectHandler;
  std::function<bool(int Key)> ExitCheck;   // true ends the browser
  std::function<bool()> EmptyHandler;       // with no lines: true shows one anyway
  bool Marking = false;                     // Space marks and unmarks lines
  int RefreshKey = -1;                      // a synthetic key that only redraws the lines
  size_t SearchLimit = 80;                  // most characters of the search text
};

struct ListBrowserState {
  int Current = 1;       // the highlighted line
  int Top = 1;           // the first line shown
  std::string Search;    // typed search text
  std::set<int> Marked;  // lines marked with Space
};

// Runs the list until ExitCheck says so; returns the last key.
int ListBrowser(const ListBrowserSpec& Spec, ListBrowserState& State);
// The "more" marker for the bottom border ("" when nothing is hidden).
std::string MoreMarker(bool HiddenAbove, bool HiddenBelow);
