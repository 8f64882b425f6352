// The test CA, made by running openssl.
#include "tests/support/TestCa.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {
// Goes through the shell with all output dropped, so the exception's command text is the only clue
// to a failure. Callers insert paths unquoted, so these must hold no spaces.
void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string Output(const std::string& command) {
  // The exit status is not looked at; a failed command shows only as missing text, which
  // Fingerprint notices by the absent '='.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
  if (!p) throw std::runtime_error("failed: " + command);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p.get())) text.append(buf, n);
  return text;
}

// With -nodes the key is stored unencrypted, so openssl never stops to ask for a passphrase.
const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

void MakeCa(const std::string& dir, const std::string& stem, const std::string& name) {
  Run("openssl req -x509 " + std::string(kNewKey) + " -keyout " + dir + "/" + stem + ".key -out " +
      dir + "/" + stem + ".pem -days 30 -subj '/CN=" + name + "'");
  ::chmod((dir + "/" + stem + ".key").c_str(), 0600);
}

// Makes a key and a signing request, then has the CA called caStem sign it. The files are named
// after name, so a second certificate of the same name in dir replaces the first.
TestCa::Issued Sign(const std::string& dir, const std::string& caStem, const std::string& name,
                    const std::string& san, int days) {
  const std::string stem = dir + "/" + name;
  Run("openssl req " + std::string(kNewKey) + " -keyout " + stem + ".key -out " + stem +
      ".csr -subj '/CN=" + name + "'");
  std::FILE* ext = std::fopen((stem + ".ext").c_str(), "w");
  if (!ext) throw std::runtime_error("cannot write " + stem + ".ext");
  std::fprintf(ext, "subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
               san.c_str());
  // Closing flushes the buffered text, which openssl reads in the next step.
  std::fclose(ext);
  // The end date is now plus days, so -1 puts it a day in the past.
  Run("openssl x509 -req -in " + stem + ".csr -CA " + dir + "/" + caStem + ".pem -CAkey " + dir +
      "/" + caStem + ".key -CAcreateserial -days " + std::to_string(days) + " -extfile " + stem +
      ".ext -out " + stem + ".pem");
  ::chmod((stem + ".key").c_str(), 0600);
  return {stem + ".pem", stem + ".key"};
}
}  // namespace

// The two paths must match the stem "ca" given to MakeCa.
TestCa::TestCa(const std::string& dir) : Dir(dir), CaPem(dir + "/ca.pem"), CaKey(dir + "/ca.key") {
  MakeCa(Dir, "ca", "Qor Test CA");
}

TestCa::Issued TestCa::Issue(const std::string& Name, const std::string& San, int Days) const {
  return Sign(Dir, "ca", Name, San, Days);
}

// Each call makes the rogue CA anew, overwriting the previous one's files.
TestCa::Issued TestCa::IssueUntrusted(const std::string& Name, const std::string& San) const {
  MakeCa(Dir, "rogue-ca", "Rogue CA");
  return Sign(Dir, "rogue-ca", Name, San, 30);
}

std::string TestCa::Fingerprint(const std::string& CertFile) {
  std::string line = Output("openssl x509 -noout -fingerprint -sha256 -in " + CertFile);
  size_t eq = line.find('=');
  if (eq == std::string::npos) throw std::runtime_error("no fingerprint for " + CertFile);
  // Keeps what follows the '=': "sha256 Fingerprint=AA:BB" becomes "AA:BB".
  line = line.substr(eq + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
