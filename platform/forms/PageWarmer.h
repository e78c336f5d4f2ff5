#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Helper threads that fault the pages of a region in a little ahead of the one writer that fills
// it from the front. Keeping a flood is mostly the system handing over fresh pages (zeroed, and
// on a virtual machine often fetched back from the host first); done on other cores, the
// writer's copy finds them ready. The helpers start only once a list holds 1 MiB, so a small
// conversation never pays for them, and once the list is long they go no further ahead than a
// sixteenth of what is written, so the pages made ready but not yet used stay a small share of
// the memory kept.
class PageWarmer
{
public:
    // Makes a span of the region usable before the helpers touch it (where the system asks for
    // that, as Windows does: committed memory); false when the system has no memory for it.
    using Prepare = std::function<bool(char *from, std::size_t size)>;

    // The helpers start once this much has been written.
    static constexpr std::size_t StartAfter = std::size_t(1) << 20;

    PageWarmer(char *base, std::size_t size, Prepare prepare = {});
    ~PageWarmer(); // the helpers stop: the region may go
    PageWarmer(const PageWarmer &) = delete;
    PageWarmer &operator=(const PageWarmer &) = delete;

    // The writer reached `end`; returns how far it must get before it need report again.
    std::size_t Reached(std::size_t end);

private:
    void help();
    static std::size_t ahead(std::size_t written);

    char *base_;
    std::size_t size_;
    Prepare prepare_;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> nextChunk_{0};
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> helpers_;
};
