// The process-wide socket functions: thin pass-throughs to the BSD socket
// calls that record the calling thread's error number, plus name lookups and
// error texts. Every socket call of qormail, qorserv and qormon goes through
// here, except the close of a held socket, which SocketHandle makes. (The
// stand-in node in tools/, a test program playing the BBS node, uses its
// inherited socket directly, as the real node does.)
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

// "Would block": the error of a receive, send or accept on a non-blocking
// socket that has nothing to do right now.
constexpr int kSockWouldBlock = EWOULDBLOCK;
// A host name that cannot be resolved (the resolver has no errno of its own).
constexpr int kSockHostNotFound = 11001;
// The result of SockResolve for a name that cannot be resolved.
constexpr uint32_t kSockNoAddress = 0xFFFFFFFFu;

void SockInit();
// Error number of the calling thread's last socket call; 0 after a call that succeeded.
int SockErrorNo();
// Records code as the calling thread's last socket error (for the lookups).
void SockSetErrorNo(int code);
std::string SockErrorText(int code);  // at most 255 characters
void SockSetBlocking(int socket, bool blocking);

// First IPv4 address of the host in network byte order, or kSockNoAddress.
uint32_t SockResolve(const std::string& name);
// Official name of the host at address (network byte order), or "Hostname not found".
std::string SockHostByAddress(uint32_t address);
// This machine's host name; "amnesiac" when the stack reports none.
std::string SockLocalHostName();

// Pass-throughs: each returns what the call returns and records its error.
int SockSocket(int family, int type, int protocol);
int SockConnect(int socket, const sockaddr_in& address);
int SockBind(int socket, const sockaddr_in& address);
int SockListen(int socket, int backlog);
int SockAccept(int socket, sockaddr_in* address, socklen_t* length);
// Never raises SIGPIPE: a send to a closed peer fails with EPIPE.
int SockSend(int socket, const void* data, int length, int flags);
int SockRecv(int socket, void* data, int length, int flags);
int SockShutdown(int socket, int how);
int SockClose(int socket);
int SockSetOption(int socket, int level, int option, const void* value, socklen_t length);
// True when the socket is readable now (data, end of stream or error pending).
bool SockReadable(int socket);
// Waits at most milliseconds for the socket to become readable; true when it is.
bool SockWaitReadable(int socket, int milliseconds);
// Waits at most milliseconds for room to send; true when there is.
bool SockWaitWritable(int socket, int milliseconds);
int SockGetHostName(char* name, int length);
uint32_t SockInetAddr(const std::string& dotted);  // kSockNoAddress when not dotted
uint16_t SockHtons(uint16_t value);
