// The Internet address of a BBS user, for the "From:" of mail sent and of
// articles read: made from the BBS name and the FTN address.
//
// What a BBS name may hold never breaks the address line: control
// characters become blanks (which the sending side then refuses).
#pragma once

#include <string>

#include "runtime/NetAddress.h"

// The domain after the FTN part of a sender address made without -E
// (Name@pP.fF.nN.zZ.<domain>); QORMAIL_FTN_DOMAIN replaces it.
inline constexpr const char* kDefaultFtnDomain = "fidonet.org";
inline constexpr const char* kFtnDomainVariable = "QORMAIL_FTN_DOMAIN";
std::string FtnGatewayDomain();

// The sender address for a BBS name: the name itself when it holds "@",
// else the name with dots for blanks, lower case "@" Domain, or, without a
// domain, Name@pP.fF.nN.zZ.<FTN gateway domain>. Letters of code page 437
// become their ASCII base letters and other bytes that an address may not
// hold become "_", so a strict server takes it; control characters become
// blanks, which the sending side then refuses.
std::string MakeMailAddress(const std::string& Name, const std::string& Domain, const NetAddress& Orig);
