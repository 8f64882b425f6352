// Fuzz target: one input is one JAM base. The reader must not crash, hang
// or touch memory outside its buffers whatever the files hold; with bit 1 of
// the mode byte it also writes, rewrites and deletes over the damaged base.
//
// Input: mode byte (bit 0: put a valid base header before the .jhr part;
// bit 1: also write), three 16-bit little-endian lengths for the .jhr, .jdx
// and .jlr parts, those parts, and the rest as .jdt.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "msgbase/jam/JamMessageBase.h"

using fuzzinput::ReadAll;
using fuzzinput::Take16;
using fuzzinput::WriteFile;

namespace {

const char* const kFiles[] = {"base.jhr", "base.jdx", "base.jlr", "base.jdt", nullptr};

// What a reader going through the base sees: numbers, header fields, the
// last error and the text lines. A read batch over files nobody changes
// must see exactly what plain reads see.
std::string WhatAReaderSees(tJamMessageBase& jam) {
  std::string seen;
  int steps = 0;
  for (jam.SeekFrom(1); jam.Found() && steps < 1000; jam.SeekNext(), ++steps) {
    jam.ReadHeader();
    seen += std::to_string(jam.GetMessageNumber()) + "|" + jam.GetFromName() + "|" + jam.GetToName() + "|" +
            jam.GetSubject() + "|" + jam.GetDateText() + std::to_string(jam.LastError) + "|";
    jam.StartText();
    for (int lines = 0; !jam.TextEnded() && lines < 10000; ++lines) jam.ReadLineOnto(seen, 79), seen += '\n';
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  size_t jhrLen = Take16(data, size), jdxLen = Take16(data, size), jlrLen = Take16(data, size);
  jhrLen = std::min(jhrLen, size);
  const uint8_t* jhr = data;
  data += jhrLen, size -= jhrLen;
  jdxLen = std::min(jdxLen, size);
  const uint8_t* jdx = data;
  data += jdxLen, size -= jdxLen;
  jlrLen = std::min(jlrLen, size);
  const uint8_t* jlr = data;
  data += jlrLen, size -= jlrLen;

  const std::string base = std::string(fuzzinput::WorkDir("jamfuzz", kFiles)) + "/base";
  std::string header;
  if (mode & 1) {
    header.assign(1024, '\0');
    std::memcpy(header.data(), "JAM", 4);
    header[16] = header[17] = header[18] = header[19] = char(0xFF);
    header[20] = 1;
  }
  header.append(reinterpret_cast<const char*>(jhr), jhrLen);
  WriteFile(base + ".jhr", reinterpret_cast<const uint8_t*>(header.data()), header.size());
  WriteFile(base + ".jdx", jdx, jdxLen);
  WriteFile(base + ".jlr", jlr, jlrLen);
  WriteFile(base + ".jdt", data, size);

  tJamMessageBase jam;
  jam.SetBasePath(base);
  jam.LockWait = LockRetry{1, 0};
  if (jam.OpenBase() != 0) return 0;
  ReadAll(jam, 1000);
  const std::string plain = WhatAReaderSees(jam);
  jam.BeginReadBatch();
  const std::string batched = WhatAReaderSees(jam);
  jam.EndReadBatch();
  if (batched != plain) std::abort();
  if (mode & 2) {
    jam.SetMailType(kMailTypeLocal);
    jam.NewMessage();
    jam.SetToName("All");
    jam.AddKludgeLine("\x01MSGID: 1:2/3 12345678");
    jam.AddLine("fuzz");
    jam.WriteMessage();
    jam.SeekFrom(1);
    if (jam.Found()) {
      jam.ReadHeader();
      jam.SetSent(true);
      jam.RewriteHeader();
      jam.DeleteMessage();
    }
    jam.SetLastRead(1, 5, 0x12345678);
    ReadAll(jam, 1000);
  }
  jam.CloseBase();
  return 0;
}
