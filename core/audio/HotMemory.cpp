#include "core/audio/HotMemory.h"

#include "core/platform/Platform.h"

#include <array>
#include <mutex>
#include <vector>

// The address sanitizer checks only blocks of the global heap; the thread
// sanitizer sees the pool's own accesses, so it keeps the pool.
#if defined (__SANITIZE_ADDRESS__)
 #define TAIV_HOT_MEMORY_USES_HEAP 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define TAIV_HOT_MEMORY_USES_HEAP 1
 #endif
#endif

namespace taiv::HotMemory
{

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;
thread_local std::size_t releasesOnThisThread = 0;

#if ! TAIV_HOT_MEMORY_USES_HEAP
// Larger blocks (long scratch buffers) gain little from sharing a region.
constexpr std::size_t largestPooledSize = 16 * 1024;
constexpr std::size_t numSizes = largestPooledSize / alignment;

struct FreeBlock
{
    FreeBlock* next;
};

class Pool
{
public:
    void* take (std::size_t numBytes)
    {
        const auto rounded = roundUp (numBytes);
        const std::lock_guard<std::mutex> sl (lock);
        auto& head = freeBlocks[rounded / alignment - 1];

        if (head != nullptr)
        {
            auto* b = head;
            head = b->next;
            return b;
        }

        if (end - next < (std::ptrdiff_t) rounded && ! addRegion())
            throw std::bad_alloc();

        auto* b = next;
        next += rounded;
        return b;
    }

    void give (void* block, std::size_t numBytes) noexcept
    {
        const std::lock_guard<std::mutex> sl (lock);
        auto& head = freeBlocks[roundUp (numBytes) / alignment - 1];
        auto* b = static_cast<FreeBlock*> (block);
        b->next = head;
        head = b;
    }

private:
    static std::size_t roundUp (std::size_t n) noexcept
    {
        return n == 0 ? alignment : (n + alignment - 1) & ~(alignment - 1);
    }

    bool addRegion()
    {
        auto* region = static_cast<char*> (platform::allocateLargePageRegion (platform::largePageSize));

        if (region == nullptr)
            return false;

        // What is left of the previous region serves its sizes' next requests.
        while (end - next >= (std::ptrdiff_t) alignment)
        {
            const auto rest = std::min ((std::size_t) (end - next), largestPooledSize);
            auto* b = reinterpret_cast<FreeBlock*> (next);
            auto& head = freeBlocks[rest / alignment - 1];
            b->next = head;
            head = b;
            next += rest / alignment * alignment;
        }

        next = region;
        end = region + platform::largePageSize;
        return true;
    }

    std::mutex lock;
    std::array<FreeBlock*, numSizes> freeBlocks {};
    char* next = nullptr;
    char* end = nullptr;
};

// Never destroyed: blocks may be freed by static destructors after it would
// be. Made in place, so the first block taken leaves the global heap alone.
Pool& getPool()
{
    alignas (Pool) static unsigned char storage[sizeof (Pool)];
    static auto* pool = new (storage) Pool();
    return *pool;
}
#endif
} // namespace

// Only blocks of the pool are counted: the global heap's own operators see the rest.
void* allocate (std::size_t numBytes)
{
   #if ! TAIV_HOT_MEMORY_USES_HEAP
    if (numBytes <= largestPooledSize)
    {
        ++allocationsOnThisThread;
        return getPool().take (numBytes);
    }
   #endif

    return ::operator new (numBytes, std::align_val_t (alignment));
}

void release (void* block, std::size_t numBytes) noexcept
{
    if (block == nullptr)
        return;

   #if ! TAIV_HOT_MEMORY_USES_HEAP
    if (numBytes <= largestPooledSize)
    {
        ++releasesOnThisThread;
        return getPool().give (block, numBytes);
    }
   #endif

    ::operator delete (block, std::align_val_t (alignment));
}

bool isPooled() noexcept
{
   #if TAIV_HOT_MEMORY_USES_HEAP
    return false;
   #else
    return true;
   #endif
}

std::size_t getNumAllocationsOnThisThread() noexcept
{
    return allocationsOnThisThread;
}

std::size_t getNumReleasesOnThisThread() noexcept
{
    return releasesOnThisThread;
}

} // namespace taiv::HotMemory

// Read by the test support's allocation counter (a weak reference: test
// programs without the engine have no hot memory to count).
extern "C" std::size_t taiv_hot_memory_allocations_on_this_thread() noexcept
{
    return taiv::HotMemory::getNumAllocationsOnThisThread();
}

extern "C" std::size_t taiv_hot_memory_releases_on_this_thread() noexcept
{
    return taiv::HotMemory::getNumReleasesOnThisThread();
}
