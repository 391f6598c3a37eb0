#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace taiv::platform
{

/** What a shared library's dynamic section asks of the loader. */
struct LibraryNeeds
{
    /** The libraries it needs (DT_NEEDED), as named, in their order. */
    juce::StringArray needed;

    /** The folders of its run path (DT_RUNPATH, else the older DT_RPATH) as
        written, "$ORIGIN" unexpanded and empty entries left out. */
    juce::StringArray runPath;
};

/** The most libraries and the longest name readLibraryNeeds() takes: a real
    library stays far below both, and they bound what a file can make it hold. */
constexpr int maxNeededLibraries = 1024;
constexpr std::size_t maxLibraryNameBytes = 32 * 1024;

/** Reads the needs of an ELF file (either class, either byte order) from its
    bytes alone: nothing is loaded and no file is touched. Bytes that are no
    ELF file, tables that reach past the end of the bytes, a string table that
    no loaded segment holds and names past the bounds above fail with a
    message, and `result` is then empty. A file without a dynamic section
    needs nothing. */
juce::Result readLibraryNeeds (const void* data, std::size_t size, LibraryNeeds& result);

} // namespace taiv::platform
