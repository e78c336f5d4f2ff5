#pragma once

#include <cstddef>

namespace Rtl {

// Copies `size` bytes into memory that will not be read again soon (a list's store under a
// flood). Large copies bypass the cache: an ordinary copy first reads every destination line
// in, which on fresh memory costs about three times the copy itself. Small ones are an
// ordinary memcpy, as are all of them where the processor has no streaming stores.
void CopyIntoStore(char *to, const char *from, std::size_t size);

} // namespace Rtl
