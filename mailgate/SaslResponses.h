// The client's side of the SASL mechanisms the mail clients use: PLAIN
// (RFC 4616, one base64 text of "\0user\0password") and LOGIN (user name
// and password, each base64 on its own, EncodeBase64 of text/). These texts
// hold the password: they go to the server only, never to a log line or the
// debug hook.
#pragma once

#include <string>

std::string SaslPlainResponse(const std::string& User, const std::string& Password);
