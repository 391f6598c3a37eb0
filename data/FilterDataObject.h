#pragma once

#include "data/ComplexDataUIBase.h"

#include <array>

namespace taiv
{

/** The coefficients that filters publish for response displays: up to 255
    counted broadcasters, each with a normalised biquad (b0, b1, b2, a1, a2).
    Broadcasters come and go under the data lock's write side; publishing and
    reading take the read side, store relaxed atomics and never allocate, so a
    filter may publish from the audio thread. */
class FilterDataObject : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FilterDataObject>;

    static constexpr int maxEntries = 256;
    static constexpr int maxCountedEntries = 255;

    /** A filter that publishes coefficients. */
    class Broadcaster
    {
    public:
        virtual ~Broadcaster() { masterReference.clear(); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
    };

    /** b0, b1, b2, a1, a2 with a0 = 1. */
    using Coefficients = std::array<float, 5>;

    FilterDataObject() = default;
    ~FilterDataObject() override { masterReference.clear(); }

    /** Accepts any text and changes nothing. */
    bool setFromString (const juce::String&) override { return true; }
    juce::String getAsString() const override { return {}; }

    /** Adds an entry with zero coefficients; false when the broadcaster already has
        one or all counted entries are taken (a further one is refused). */
    bool addBroadcaster (Broadcaster* b);

    /** Moves the last counted entry into the removed one's place; nothing for a
        broadcaster without a counted entry. */
    void removeBroadcaster (Broadcaster* b);

    /** Stores the broadcaster's coefficients and, with a known sample rate, raises
        DisplayValue = rate: at once on the message thread, pending elsewhere. */
    void setCoefficients (Broadcaster* b, const Coefficients& c);

    /** Zeros outside 0 .. numEntries - 1. */
    Coefficients getCoefficients (int index) const;
    int getNumEntries() const;

    /** A new rate is stored and posted as a pending DisplayValue. */
    void setSampleRate (double newSampleRate);
    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    struct Entry
    {
        juce::WeakReference<Broadcaster> broadcaster;
        float coefficients[5] = {};
    };

    int findEntry (Broadcaster* b) const noexcept;

    std::atomic<double> sampleRate { -1.0 };
    std::array<Entry, maxEntries> entries;
    int numEntries = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FilterDataObject)
};

} // namespace taiv
