// fdbdump: lists the database of one file area as text, read with the
// suite's own record layouts (so what it shows is what the BBS finds).
//
//   fdbdump FILEBASE AREA     FILEBASE holds the hdr/, idx/ and txt/ folders
//
// Output, every line ending in a line feed:
//
//   database FILEBASE AREA
//   headers N                194-byte headers (a torn last one is not counted)
//   index N                  41-byte index records
//   text N                   bytes of the text file
//
// then for every header, in file order:
//
//   entry N
//   name: NAME               the header's name (at most 12 characters)
//   longname: NAME           the full name from the text file, only when there is one
//   size: BYTES
//   uploader: NAME
//   uploaded: MM-DD-YY HH:II:SS
//   filedate: MM-DD-YY HH:II:SS
//   index: ok | differs | missing   its index record against the header
//   end
//
// Bytes below 32 and above 126 and the backslash are written as \xNN and \\.
// Exit codes: 0 listed, 1 the header file could not be read, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mailgate/FileAreaDatabase.h"
#include "runtime/Dates.h"
#include "runtime/EscapedText.h"
#include "runtime/PathSeparator.h"

namespace {

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string Stamp(uint32_t packed) { return PackedDateText(packed) + " " + PackedTimeText(packed); }

int Usage() {
  std::fprintf(stderr, "usage: fdbdump FILEBASE AREA\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  char* end = nullptr;
  long area = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || area < 1 || area > 65535) return Usage();
  const std::string base = AddSeparator(argv[1]);
  const std::string n = std::to_string(area);
  std::string hdr, idx, txt;
  if (!ReadWhole(base + "hdr/fdb" + n + ".hdr", hdr)) {
    std::fprintf(stderr, "fdbdump: cannot read %shdr/fdb%s.hdr\n", base.c_str(), n.c_str());
    return 1;
  }
  ReadWhole(base + "idx/fdb" + n + ".idx", idx);
  ReadWhole(base + "txt/fdb" + n + ".txt", txt);

  const size_t headers = hdr.size() / sizeof(FilesHdrRecord), indexed = idx.size() / sizeof(FilesIdxRecord);
  std::printf("database %s %ld\n", EscapeBytes(argv[1]).c_str(), area);
  std::printf("headers %zu\nindex %zu\ntext %zu\n", headers, indexed, txt.size());
  for (size_t i = 0; i < headers; ++i) {
    FilesHdrRecord h;
    std::memcpy(&h, hdr.data() + i * sizeof h, sizeof h);
    std::printf("entry %zu\n", i + 1);
    std::printf("name: %s\n", EscapeBytes(h.Name.Get()).c_str());
    int32_t at = h.LongNameOffset.Get();
    if (at > 0 && size_t(at) < txt.size()) std::printf("longname: %s\n", EscapeBytes(txt.c_str() + at).c_str());
    std::printf("size: %u\n", h.Size.Get());
    std::printf("uploader: %s\n", EscapeBytes(h.Uploader.Get()).c_str());
    std::printf("uploaded: %s\n", Stamp(h.UploadDate.Get()).c_str());
    std::printf("filedate: %s\n", Stamp(h.FileDate.Get()).c_str());
    const char* state = "missing";
    if (i < indexed) {
      FilesIdxRecord want = MakeFileIndex(h);
      state = std::memcmp(&want, idx.data() + i * sizeof want, sizeof want) == 0 ? "ok" : "differs";
    }
    std::printf("index: %s\nend\n", state);
  }
  return 0;
}
