#include "StoreRegion.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<WarmRegion> WarmRegion::Reserve(std::size_t size, std::size_t alignment)
{
    // Address space only: pages are taken as they are touched. A system that counts every
    // mapping against its memory (strict overcommit) refuses, and the caller does without.
    const std::size_t mappingSize = size + alignment;
    void *mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // 4 KiB pages: huge pages measured no faster here, cold or warm, and a huge page's first
    // touch zeroes 2 MiB at once.
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    char *base = reinterpret_cast<char *>((start + alignment - 1) / alignment * alignment);
    return std::unique_ptr<WarmRegion>(
        new WarmRegion(static_cast<char *>(mapping), mappingSize, base, size));
}

// On Linux the list's store fills a region whose pages are faulted in ahead of it.
std::unique_ptr<StoreRegion> StoreRegion::Reserve(std::size_t size, std::size_t alignment)
{
    return WarmRegion::Reserve(size, alignment);
}

WarmRegion::WarmRegion(char *mapping, std::size_t mappingSize, char *base, std::size_t size)
    : StoreRegion(base, size), mapping_(mapping), mappingSize_(mappingSize),
      warmer_(std::make_unique<PageWarmer>(base, size))
{
}

WarmRegion::~WarmRegion()
{
    warmer_.reset(); // its helpers stop before the mapping goes
    munmap(mapping_, mappingSize_);
}
