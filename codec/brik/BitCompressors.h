#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace brik
{

/** The number of bits a run of samples needs: 0 for silence, 1 for runs of
    0 and 1 only, else the smallest k with every |x| < 2^(k-1), at most 16. */
juce::uint8 requiredBitDepth (const juce::int16* samples, int numSamples) noexcept;

/** The packers that store runs of 16-bit samples at a fixed bit width; the
    only place where the stored form of sample values is defined. Packers hold
    no state and never allocate, so any thread may use them. */
struct BitCompressors
{
    struct Base
    {
        virtual ~Base() = default;
        virtual int getBitWidth() const noexcept = 0;
        /** Writes exactly packedSize (n) bytes, padding included. */
        virtual bool pack (juce::uint8* destination, const juce::int16* source, int n) const noexcept = 0;
        virtual bool unpack (juce::int16* destination, const juce::uint8* source, int n) const noexcept = 0;
        virtual int packedSize (int n) const noexcept = 0;
    };

    struct ZeroBit;
    struct OneBit;
    struct TwoBit;
    struct FourBit;
    struct SixBit;
    struct EightBit;
    struct TenBit;
    struct TwelveBit;
    struct FourteenBit;
    struct SixteenBit;

    /** One packer per required bit depth 0..16; each encoder and decoder owns one. */
    class Collection
    {
    public:
        Collection();
        ~Collection();

        /** The packer for a depth (or, equally, for a stored width); null above 16. */
        const Base* get (int depth) const noexcept
        {
            return juce::isPositiveAndBelow (depth, (int) packers.size()) ? packers[(size_t) depth].get() : nullptr;
        }

        const Base* operator[] (int depth) const noexcept { return get (depth); }

    private:
        std::array<std::unique_ptr<Base>, 17> packers;
    };
};

} // namespace brik
