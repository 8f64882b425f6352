// The pull-down menu: a framed window of items, one highlighted, moved with
// the cursor keys and chosen with Enter or an item's hot key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/Screen.h"

struct PullItem {
  std::string Text;   // the item's line, at most 35 characters
  char HotKey = 0;    // chooses the item directly; 0 for none
  int32_t Code = 0;   // returned when the item is chosen
  std::string Help;   // shown on the help line while highlighted; at most 80
  bool Visible = true;
  int Group = 1;      // 1..4, selects the pair of Offsets
  uint8_t Attr = 7;
};

struct PullMenu {
  int Current = 1;          // the highlighted item, from 1
  int X = 1, Y = 1;         // top-left corner of the frame
  std::vector<PullItem> Items;
  int Width = 10;           // the frame spans columns X to X + Width
  int Height = 1;           // item rows; the frame spans rows Y to Y + Height + 1
  bool Padded = false;      // one blank row and column inside the frame
  std::string Title;        // on the top border, at most 30 characters
  SavedScreen Saved;        // the screen under the menu while it is shown
  struct Offset { int Column = 0, Row = 0; } Offsets[4];
};

void InitMenu(PullMenu& Menu);
void SetMenuItem(PullItem& Item, const std::string& Text, int32_t Code, char HotKey,
                 const std::string& Help, int Group);
void ShowMenu(PullMenu& Menu);
// The chosen item's Code, or 0 for Escape; Key ends as 13 or 27.
int32_t MenuSelect(PullMenu& Menu, int& Key);
void CloseMenu(PullMenu& Menu);
