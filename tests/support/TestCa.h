// A certificate authority made for one test with the openssl program: its
// certificate, and server certificates it signs (for names and addresses of
// one's choosing, or expired), plus one from a CA nobody trusts. Files live
// in the given directory; the keys are made private (mode 600).
#pragma once

#include <string>

class TestCa {
 public:
  // Makes the CA in Dir ("ca.pem", "ca.key"); throws when openssl fails.
  explicit TestCa(const std::string& Dir);

  struct Issued {
    std::string Cert;  // PEM certificate file
    std::string Key;   // PEM key file
  };
  // A server certificate for the subjectAltName entries in San
  // ("DNS:localhost,IP:127.0.0.1,IP:::1"); Days -1 gives an expired one.
  Issued Issue(const std::string& Name, const std::string& San, int Days = 30) const;
  // The same, from a CA of its own that no test trusts.
  Issued IssueUntrusted(const std::string& Name, const std::string& San) const;

  const std::string& CaCert() const { return CaPem; }
  // SHA-256 fingerprint of a certificate file as openssl prints it (AA:BB:...).
  static std::string Fingerprint(const std::string& CertFile);

 private:
  std::string Dir;
  std::string CaPem;
  std::string CaKey;
};
