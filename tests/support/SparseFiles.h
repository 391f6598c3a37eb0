#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace taiv::test
{

/** What the calling thread has read from files so far, by the kernel's count. */
inline juce::int64 bytesReadByThisThread()
{
    std::ifstream io ("/proc/thread-self/io");
    std::string key;
    long long value = 0;

    while (io >> key >> value)
        if (key == "rchar:")
            return (juce::int64) value;

    ADD_FAILURE() << "no count of the bytes read";
    return 0;
}

/** A file of `size` bytes that takes no room: a hole the system reads as
    zeros, after the bytes it starts with (if any). */
inline bool makeSparseFile (const juce::File& f, juce::int64 size, const void* start = nullptr, size_t startBytes = 0)
{
    f.deleteFile();

    {
        juce::FileOutputStream out (f);

        if (! out.openedOk() || (startBytes > 0 && ! out.write (start, startBytes)))
            return false;
    }

    return ::truncate (f.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}

} // namespace taiv::test
