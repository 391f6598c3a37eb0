#include "tests/support/CountingAllocator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <malloc.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TAIV_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAIV_SANITIZER_OWNS_MALLOC 1
#endif

#ifndef TAIV_SANITIZER_OWNS_MALLOC
 #define TAIV_SANITIZER_OWNS_MALLOC 0
#endif

namespace taiv::test
{

namespace
{
// Plain pointer, constant-initialised and in the program's own static block:
// malloc may run before any constructor, and reading it must never allocate.
__attribute__ ((tls_model ("initial-exec"))) thread_local ScopedAllocationCounter* activeCounter = nullptr;
__attribute__ ((tls_model ("initial-exec"))) thread_local bool fillingBlocks = false;

// Set while a stack is taken: the unwinder's own heap calls are not the
// caller's, and must not take a stack in turn.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool takingStack = false;

// The unwinder loads its library and takes from the heap at its first use:
// once here, before any counter, so that a stack taken later takes nothing.
[[maybe_unused]] const int unwinderLoaded = []
{
    void* frames[2];
    return ::backtrace (frames, 2);
}();

extern "C" char** environ;

/** addr2line's lines for these offsets of a module: two a frame (function,
    then file and line). Empty where it cannot be run. */
std::vector<std::string> linesFromAddr2line (const std::string& module, const std::vector<std::string>& offsets)
{
    int out[2];

    if (::pipe (out) != 0)
        return {};

    std::vector<std::string> words { "addr2line", "-f", "-C", "-e", module };
    words.insert (words.end(), offsets.begin(), offsets.end());
    std::vector<char*> argv;

    for (auto& w : words)
        argv.push_back (w.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, out[0]);
    pid_t child = 0;
    const auto spawned = ::posix_spawnp (&child, "addr2line", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);

    std::string text;
    char chunk[4096];

    for (ssize_t n; spawned && (n = ::read (out[0], chunk, sizeof (chunk))) > 0;)
        text.append (chunk, (size_t) n);

    ::close (out[0]);
    int status = 0;

    if (! spawned || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return {};

    std::vector<std::string> lines;

    for (size_t start = 0, end; start < text.size(); start = end + 1)
    {
        end = text.find ('\n', start);

        if (end == std::string::npos)
            end = text.size();

        lines.push_back (text.substr (start, end - start));
    }

    return lines;
}
} // namespace

/** The bytes of a block as the allocator that owns malloc sized it. */
std::size_t blockSize (const void* block) noexcept;

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous (activeCounter)
{
    activeCounter = this;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    activeCounter = previous;
}

void ScopedAllocationCounter::reset() noexcept
{
    numAllocations = numDeallocations = largestAllocation = bytesAllocated = 0;
    numFirstCallFrames = 0;
    bytesHeld = mostBytesHeld = 0;
}

bool ScopedAllocationCounter::keepsStacks() noexcept
{
    // A sanitizer counts from a hook inside its own allocator, where the
    // unwinder (which it intercepts) must not be called.
    return ! TAIV_SANITIZER_OWNS_MALLOC;
}

void ScopedAllocationCounter::keepStack (bool isFree) noexcept
{
    if (! keepsStacks() || numAllocations + numDeallocations != 0)
        return;

    takingStack = true;
    numFirstCallFrames = ::backtrace (firstCallFrames, maxFrames);
    firstCallWasFree = isFree;
    takingStack = false;
}

std::string ScopedAllocationCounter::describeFirstHeapCall() const
{
    if (numFirstCallFrames <= 0)
        return {};

    struct Frame
    {
        std::string module, offset, text;
    };

    // Each frame's module and its offset there (the program and its
    // libraries are placed anywhere in memory); one return address points
    // past its call, so the call's own line is a byte before.
    std::vector<Frame> frames;
    std::map<std::string, std::vector<size_t>> framesOfModule;

    for (int i = 0; i < numFirstCallFrames; ++i)
    {
        Dl_info info {};
        const auto address = reinterpret_cast<std::uintptr_t> (firstCallFrames[i]);
        Frame f;

        if (::dladdr (firstCallFrames[i], &info) != 0 && info.dli_fname != nullptr)
        {
            char offset[32];
            std::snprintf (offset, sizeof (offset), "0x%zx", (size_t) (address - 1 - reinterpret_cast<std::uintptr_t> (info.dli_fbase)));
            f.module = info.dli_fname;
            f.offset = offset;

            if (info.dli_sname != nullptr)
            {
                int status = -1;
                char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                f.text = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
                std::free (demangled);
            }

            framesOfModule[f.module].push_back (frames.size());
        }

        frames.push_back (f);
    }

    // The program's own frames named from its line tables.
    for (const auto& [module, indices] : framesOfModule)
    {
        std::vector<std::string> offsets;

        for (auto i : indices)
            offsets.push_back (frames[i].offset);

        const auto lines = linesFromAddr2line (module, offsets);

        if (lines.size() < 2 * indices.size())
            continue;

        for (size_t k = 0; k < indices.size(); ++k)
            if (lines[2 * k] != "??")
                frames[indices[k]].text = lines[2 * k] + " at " + lines[2 * k + 1];
    }

    std::string description = firstCallWasFree ? "the first heap call, a free:\n" : "the first heap call, an allocation:\n";

    for (const auto& f : frames)
        description += "    " + (f.text.empty() ? "?" : f.text) + " (" + (f.module.empty() ? "?" : f.module) + " +" + f.offset + ")\n";

    return description;
}

void ScopedAllocationCounter::hold (std::ptrdiff_t bytes) noexcept
{
    bytesHeld += bytes;

    if (bytesHeld > mostBytesHeld)
        mostBytesHeld = bytesHeld;
}

void ScopedAllocationCounter::countBlock (const void* block, bool handedOut) noexcept
{
    if (auto* c = activeCounter; c != nullptr && block != nullptr)
    {
        const auto size = (std::ptrdiff_t) blockSize (block);
        c->hold (handedOut ? size : -size);
    }
}

std::size_t ScopedAllocationCounter::sizeOfBlockWhileCounting (const void* block) noexcept
{
    return activeCounter != nullptr && block != nullptr ? blockSize (block) : 0;
}

void ScopedAllocationCounter::countResize (std::size_t oldSize, const void* result) noexcept
{
    if (auto* c = activeCounter)
        c->hold ((std::ptrdiff_t) (result != nullptr ? blockSize (result) : 0) - (std::ptrdiff_t) oldSize);
}

size_t ScopedAllocationCounter::getNumAllocations() const noexcept
{
    return numAllocations;
}

size_t ScopedAllocationCounter::getNumDeallocations() const noexcept
{
    return numDeallocations;
}

void ScopedAllocationCounter::countAllocation (std::size_t bytes) noexcept
{
    if (auto* c = activeCounter; c != nullptr && ! takingStack)
    {
        c->keepStack (false);
        ++c->numAllocations;
        c->bytesAllocated += bytes;

        if (bytes > c->largestAllocation)
            c->largestAllocation = bytes;
    }
}

size_t ScopedAllocationCounter::getLargestAllocation() const noexcept
{
    return largestAllocation;
}

size_t ScopedAllocationCounter::getNumBytesAllocated() const noexcept
{
    return bytesAllocated;
}

void ScopedAllocationCounter::countDeallocation() noexcept
{
    if (auto* c = activeCounter; c != nullptr && ! takingStack)
    {
        c->keepStack (true);
        ++c->numDeallocations;
    }
}

ScopedHeapFill::ScopedHeapFill() noexcept
    : previous (fillingBlocks)
{
    fillingBlocks = true;
}

ScopedHeapFill::~ScopedHeapFill() noexcept
{
    fillingBlocks = previous;
}

bool ScopedHeapFill::fillsBlocks() noexcept
{
    return ! TAIV_SANITIZER_OWNS_MALLOC;
}

void ScopedHeapFill::fill (void* block, std::size_t bytes) noexcept
{
    if (fillingBlocks && block != nullptr)
        __builtin_memset (block, 0xff, bytes);
}

} // namespace taiv::test

using taiv::test::ScopedAllocationCounter;
using taiv::test::ScopedHeapFill;

#if TAIV_SANITIZER_OWNS_MALLOC

// The sanitizer's allocator serves malloc and operator new alike and tells
// these hooks of every block it hands out or takes back.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

extern "C" std::size_t __sanitizer_get_allocated_size (const volatile void*);

// The free hook runs before the block goes: its size is still known.
std::size_t taiv::test::blockSize (const void* block) noexcept { return __sanitizer_get_allocated_size (block); }

namespace
{
void countMallocHook (const volatile void* p, std::size_t size)
{
    ScopedAllocationCounter::countAllocation (size);
    ScopedAllocationCounter::countBlock (const_cast<const void*> (p), true);
}

void countFreeHook (const volatile void* p)
{
    if (p != nullptr)
    {
        ScopedAllocationCounter::countDeallocation();
        ScopedAllocationCounter::countBlock (const_cast<const void*> (p), false);
    }
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countMallocHook, countFreeHook);
} // namespace

#else

// The program's malloc is the process's: every library calls it, the C++
// runtime's operator new and the C library itself included, once it is
// exported against the build's hidden default. Each forwards to glibc's own.
#define TAIV_EXPORTED __attribute__ ((visibility ("default")))

std::size_t taiv::test::blockSize (const void* block) noexcept { return ::malloc_usable_size (const_cast<void*> (block)); }

namespace
{
void* handedOut (void* block) noexcept
{
    ScopedAllocationCounter::countBlock (block, true);
    return block;
}
} // namespace

extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void* __libc_valloc (std::size_t) noexcept;
void* __libc_pvalloc (std::size_t) noexcept;
void __libc_free (void*) noexcept;

TAIV_EXPORTED void* malloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = handedOut (__libc_malloc (size));
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* calloc (std::size_t count, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return handedOut (__libc_calloc (count, size));
}

TAIV_EXPORTED void* realloc (void* p, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    const auto before = ScopedAllocationCounter::sizeOfBlockWhileCounting (p);
    auto* result = __libc_realloc (p, size);

    // A resize that fails leaves the block as it was.
    if (result != nullptr || size == 0)
        ScopedAllocationCounter::countResize (before, result);

    return result;
}

TAIV_EXPORTED void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
{
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }

    return realloc (p, count * size);
}

TAIV_EXPORTED void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = handedOut (__libc_memalign (alignment, size));
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        errno = EINVAL;
        return nullptr;
    }

    return memalign (alignment, size);
}

TAIV_EXPORTED int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;

    auto* p = memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

TAIV_EXPORTED void* valloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = handedOut (__libc_valloc (size));
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* pvalloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = handedOut (__libc_pvalloc (size));
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void free (void* p) noexcept
{
    if (p != nullptr)
    {
        ScopedAllocationCounter::countDeallocation();
        ScopedAllocationCounter::countBlock (p, false);
    }

    __libc_free (p);
}
}

#endif
