// The bundle's own allocation functions. JUCE's VST3 wrapper copies a channel
// map (a small vector) on every block; through the C++ runtime's operator new
// that call runs on two more libraries' code pages, each a fresh translation
// after the host's thread has been in the kernel. Here the bundle's code calls
// the C library directly. They stay inside the bundle (the export list names only
// the VST3 entry points), and both families end in malloc and free, so memory
// crossing between the runtime and the bundle is freed correctly. Sanitizer
// builds keep the runtime's versions, which the sanitizers track by kind.

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TAIV_BUNDLE_KEEPS_RUNTIME_NEW 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAIV_BUNDLE_KEEPS_RUNTIME_NEW 1
#endif

#if ! TAIV_BUNDLE_KEEPS_RUNTIME_NEW

namespace
{
void* allocateOrThrow (std::size_t size)
{
    if (size == 0)
        size = 1;

    for (;;)
    {
        if (auto* p = std::malloc (size))
            return p;

        auto handler = std::get_new_handler();

        if (handler == nullptr)
            throw std::bad_alloc();

        handler();
    }
}

void* allocateOrNull (std::size_t size) noexcept
{
    try
    {
        return allocateOrThrow (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

#endif
