// File creation for JAM bases that never replaces an existing file: bases are
// shared, and another program may have created (and written) the file a
// moment ago.
#pragma once

#include <cstddef>
#include <string>

// Creates an empty file unless one exists already; 0 or an error code.
int CreateEmptyFileIfMissing(const std::string& name);
// Writes bytes to a fresh file beside name and links it into place, so that
// name appears with its content complete; an existing name is left alone.
int CreateFileWithContent(const std::string& name, const void* bytes, size_t count);
