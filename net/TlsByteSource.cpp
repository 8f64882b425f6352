// TLS as the line input's byte source.
#include "net/TlsByteSource.h"

#include "net/SocketFunctions.h"

bool TlsByteSource::Readable() { return Stream->HasBuffered() || SockReadable(Socket.Get()); }

int TlsByteSource::Receive(char* Buffer, int Length) { return Stream->Receive(Buffer, Length); }
