// Case conversion of names and search keys, and the name CRC built on it.
// Letters are ASCII plus the code-page-437 pairs the BBS folds (0x83 is left
// alone on purpose: the BBS has no capital for it).
#pragma once

#include <cstdint>
#include <string>

char UpCase437(char c);
char LowCase437(char c);
std::string UpperCase437(const std::string& s);
std::string LowerCase437(const std::string& s);

// CRC-32, reflected IEEE 802.3 polynomial, initial value all ones and no final
// inversion, over the bytes as given.
uint32_t Crc32Raw(const std::string& bytes);
// The name CRCs: JAM hashes the lower-case form, the user index, passwords
// and the file database the upper-case form.
inline uint32_t LowerNameCrc(const std::string& name) { return Crc32Raw(LowerCase437(name)); }
inline uint32_t UpperNameCrc(const std::string& name) { return Crc32Raw(UpperCase437(name)); }
