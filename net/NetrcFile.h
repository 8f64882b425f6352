// Credentials from a netrc file ($NETRC, else ~/.netrc): the entry
// "machine HOST login NAME password PASS" (or the "default" entry) of the
// server a client talks to. A file that others than its owner can read is
// refused, as ftp and curl refuse it: a password there is no secret.
#pragma once

#include <string>
#include <string_view>

struct NetrcEntry {
  std::string Login;
  std::string Password;
};

enum class NetrcResult { Found, NotFound, NoFile, Refused };

// The entry for Host in Text. With a Login given, only an entry for that
// login (or one that names none) counts. The first "machine" that fits wins;
// "default" serves when none does.
bool FindNetrcEntry(std::string_view Text, const std::string& Host, const std::string& Login,
                    NetrcEntry& Out);

// $NETRC when set, else $HOME/.netrc; empty without either.
std::string NetrcPath();

// Reads Path and looks Host up. Refused (Error says why) when the file can
// be read or written by its group or others, or is not a regular file.
NetrcResult LookupNetrc(const std::string& Path, const std::string& Host, const std::string& Login,
                        NetrcEntry& Out, std::string& Error);
