// The sanitizer reports each faulty line once. A conversion inside JUCE (a
// var's operator int, its double-to-text) is one line for every caller in the
// engine, so a discovery run would see one of the many callers. With
// TAIV_SWEEP_EVERY_CALLER=1 a build that lets reports go on (TAIV_SANITIZE_RECOVER)
// also prints the stack of each new caller of a float-to-int or signed overflow,
// with the sweep's call in progress.
#if defined(__SANITIZE_ADDRESS__)

#include "tests/scripting/hostile/HostileSweep.h"

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <set>
#include <vector>

namespace
{
bool everyCaller()
{
    static const bool on = std::getenv ("TAIV_SWEEP_EVERY_CALLER") != nullptr;
    return on;
}

void reportNewCaller (const char* kind)
{
    if (! everyCaller())
        return;

    static std::mutex lock;
    static std::set<std::vector<void*>> seen;

    void* frames[10];
    const int n = ::backtrace (frames, 10);
    std::vector<void*> key (frames + (n > 2 ? 2 : 0), frames + n);

    const std::lock_guard<std::mutex> sl (lock);

    if (! seen.insert (key).second)
        return;

    std::fprintf (stderr, "[ub-caller] %s during %s\n", kind, taiv::test::hostile::getCallInProgress());
    __sanitizer_print_stack_trace();
}

template <typename Fn>
Fn real (const char* name)
{
    return reinterpret_cast<Fn> (::dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C"
{
void __ubsan_handle_float_cast_overflow (void* data, void* from)
{
    static const auto f = real<void (*) (void*, void*)> ("__ubsan_handle_float_cast_overflow");
    reportNewCaller ("float-cast-overflow");
    f (data, from);
}

void __ubsan_handle_add_overflow (void* data, void* lhs, void* rhs)
{
    static const auto f = real<void (*) (void*, void*, void*)> ("__ubsan_handle_add_overflow");
    reportNewCaller ("signed-integer-overflow");
    f (data, lhs, rhs);
}

void __ubsan_handle_sub_overflow (void* data, void* lhs, void* rhs)
{
    static const auto f = real<void (*) (void*, void*, void*)> ("__ubsan_handle_sub_overflow");
    reportNewCaller ("signed-integer-overflow");
    f (data, lhs, rhs);
}

void __ubsan_handle_mul_overflow (void* data, void* lhs, void* rhs)
{
    static const auto f = real<void (*) (void*, void*, void*)> ("__ubsan_handle_mul_overflow");
    reportNewCaller ("signed-integer-overflow");
    f (data, lhs, rhs);
}

void __ubsan_handle_negate_overflow (void* data, void* value)
{
    static const auto f = real<void (*) (void*, void*)> ("__ubsan_handle_negate_overflow");
    reportNewCaller ("signed-integer-overflow");
    f (data, value);
}
}

#endif
