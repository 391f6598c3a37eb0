#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace taiv::test
{

/** A stream that reports more bytes than it holds (as a file of /sys does:
    4096 for a line) and, believing its size, counts itself exhausted only
    there: a reader that trusts isExhausted() asks it for the rest for ever. */
class ShortStream : public juce::InputStream
{
public:
    ShortStream (const void* data, size_t numBytes, juce::int64 reportedSize)
        : held (data, numBytes), reported (reportedSize)
    {
    }

    juce::int64 getTotalLength() override { return reported; }
    bool isExhausted() override { return position >= reported; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, reported, p);
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numBytes, (juce::int64) held.getSize() - position);

        if (n > 0)
            std::memcpy (dest, static_cast<const char*> (held.getData()) + position, (size_t) n);

        position += juce::jmax (0, n);
        return n;
    }

private:
    const juce::MemoryBlock held;
    const juce::int64 reported;
    juce::int64 position = 0;
};

} // namespace taiv::test
