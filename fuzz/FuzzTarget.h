#pragma once

#include "tests/support/PrivateTempFolder.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

/** One fuzz target is one file in fuzz/targets/: a function that takes any
    bytes and a function that makes seed inputs with the project's own writers,
    registered with TAIV_FUZZ_TARGET. The same file builds the libFuzzer program
    of the target and joins the replay program that the tests run. */
namespace juce
{
// JUCE's message loop of each platform; not declared in a header.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace taiv::fuzz
{

/** Receives the seed inputs of a target: a file name and its bytes. */
using SeedSink = std::function<void (const juce::String& name, const juce::MemoryBlock& bytes)>;

struct Target
{
    const char* name;
    int (*run) (const uint8_t* data, size_t size);
    void (*writeSeeds) (const SeedSink& sink);
};

/** The targets linked into this program. */
inline std::vector<Target>& getTargets()
{
    static std::vector<Target> targets;
    return targets;
}

struct Registration
{
    explicit Registration (const Target& t) { getTargets().push_back (t); }
};

/** A folder of this process for the files a target writes; removed at exit. */
inline const juce::File& getPrivateFolder()
{
    static const taiv::test::PrivateTempFolder folder ("taiv_fuzz");
    return folder.get();
}

/** Writes an input where a reader expects a file, in place: JUCE's
    replaceWithData writes a temporary file and renames it, which costs more
    than the reads of a small input. */
inline bool writeInputFile (const juce::File& f, const uint8_t* data, size_t size)
{
    std::ofstream out (std::filesystem::u8path (f.getFullPathName().toStdString()), std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    out.close();
    return ! out.fail();
}

/** Removes a folder and what it holds without JUCE's per-file checks for
    links and attributes, which cost more than what the input wrote there. */
inline void removeFolder (const juce::File& f)
{
    std::error_code ignored;
    std::filesystem::remove_all (std::filesystem::u8path (f.getFullPathName().toStdString()), ignored);
}

/** What targets keep between inputs is released by these, last made first,
    when the replay program ends (a fuzzer never returns from its loop). */
inline std::vector<std::function<void()>>& getShutdownCalls()
{
    static std::vector<std::function<void()>> calls;
    return calls;
}

/** JUCE with the calling thread as its message thread, made once and kept
    until the shutdown calls run. HOME points
    into the private folder first, so that the product's data folder of a run
    is its own and the user's settings are never touched. */
inline void initialiseJuce()
{
    static auto* juce = []
    {
        taiv::test::useAsHome (getPrivateFolder().getChildFile ("home"));
        auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        getShutdownCalls().push_back ([initialiser] { delete initialiser; });
        return initialiser;
    }();

    juce::ignoreUnused (juce);
}

/** Delivers what an input posted to the message thread. A fuzzer runs no
    message loop: without this the posted updates of every input pile up in
    the queue, so memory grows run by run and each input looks like a leak,
    which costs a full leak scan. They run here as the product runs them,
    after the call that posted them, so no input leaves work to the next. */
inline void deliverPostedMessages()
{
    // Without JUCE's run loop the dispatch would wait for one for ever.
    initialiseJuce();

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

} // namespace taiv::fuzz

#if TAIV_FUZZ_LIBFUZZER
 #define TAIV_FUZZ_ENTRY(run) \
    extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size) { return run (data, size); }
#else
 #define TAIV_FUZZ_ENTRY(run)
#endif

#define TAIV_FUZZ_TARGET(name, run, writeSeeds) \
    static const taiv::fuzz::Registration fuzzTargetRegistration { { name, run, writeSeeds } }; \
    TAIV_FUZZ_ENTRY (run)
