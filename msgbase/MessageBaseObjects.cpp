// The routines that hand out message-base objects by typed path, and the
// attribute bit test of the area records.
#include <cctype>
#include <new>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "msgbase/jam/JamMessageBase.h"
#include "msgbase/MessageAreas.h"
#include "msgbase/squish/SquishMessageBase.h"

namespace {
// Longest path kept after the format letter; NewMessageBase cuts anything beyond it without
// reporting an error.
constexpr size_t kMaxTypedPathRest = 128;
}

// Bits count from 0 at the low end, so 0x81 has bits 0 and 7 set. A bit number outside 0..7 reads
// as false instead of shifting by a bad amount.
bool ReadBit(uint8_t value, int bit) { return bit >= 0 && bit < 8 && ((value >> bit) & 1) != 0; }

// The first character picks the class in either case, and the rest becomes the base path. An
// object already in base is released first, so base is null whenever the result is false. Nothing
// is opened here.
bool NewMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath) {
  base.reset();
  if (typedPath.empty()) return false;
  std::string rest = typedPath.substr(1, kMaxTypedPathRest);
  switch (std::toupper(static_cast<unsigned char>(typedPath[0]))) {
    case 'J':
      base.reset(new (std::nothrow) tJamMessageBase());
      if (!base) return false;  // no memory
      break;
    case 'S':
      base.reset(new (std::nothrow) tSquishMessageBase());
      if (!base) return false;
      break;
    case 'H':
      base.reset(new (std::nothrow) tHudsonMessageBase());
      if (!base) return false;
      break;
    default:
      return false;
  }
  base->SetBasePath(rest);
  return true;
}

// Destroy must run while the object still exists, hence before the reset. A null base is accepted.
bool FreeMessageBase(std::unique_ptr<tMessageBase>& base) {
  if (base) {
    base->Destroy();
    base.reset();
  }
  return true;
}

bool OpenMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath) {
  if (!NewMessageBase(base, typedPath)) return false;
  if (base->OpenBase() != 0) {
    FreeMessageBase(base);
    return false;
  }
  return true;
}

bool OpenOrCreateMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath) {
  if (!NewMessageBase(base, typedPath)) return false;
  // An existing base is left as it is; OpenBase below decides the result, whether or not a base
  // was just created.
  if (!base->BaseExists()) base->CreateBase(200, 10);
  if (base->OpenBase() != 0) {
    base->CloseBase();
    FreeMessageBase(base);
    return false;
  }
  return true;
}

// The object is freed even when CloseBase fails, so the caller cannot try again. A null base gives
// false.
bool CloseMessageBase(std::unique_ptr<tMessageBase>& base) {
  if (!base) return false;
  bool closed = base->CloseBase() == 0;
  FreeMessageBase(base);
  return closed;
}
