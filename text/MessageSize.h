// The size of one message's text, the same for mail collected, mail sent,
// articles posted and texts composed for a message base: 5 MiB of text, and
// the zero byte that ends it in a message buffer.
#pragma once

#include <cstddef>

// Most text bytes a message may have.
inline constexpr size_t kMessageTextLimit = 5 * 1024 * 1024;
// A message buffer: the text and its terminating zero.
inline constexpr size_t kMessageTextBytes = kMessageTextLimit + 1;
