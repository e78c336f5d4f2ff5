#include "seams/StoreRegion.h"

// Windows counts address space against the commit limit once its pages may be written, so a
// span of tens of gigabytes cannot be set aside the way Linux maps one without reserving it.
// The list's store takes its blocks one by one instead, and a receive lands in a buffer the
// store keeps for it.
std::unique_ptr<StoreRegion> StoreRegion::Reserve(std::size_t, std::size_t)
{
    return nullptr;
}
