// The plain socket as a connection's byte source.
#include "net/ByteSource.h"
#include "net/SocketFunctions.h"

bool SocketByteSource::Readable() { return SockReadable(Socket.Get()); }

int SocketByteSource::Receive(char* Buffer, int Length) { return SockRecv(Socket.Get(), Buffer, Length, 0); }
