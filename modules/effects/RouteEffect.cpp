/*
 * Mixes channels into others within the same buffer, following the matrix's send connections. If
 * the matrix editor is open, peaks are measured before the mix for the sources and after it for
 * the destinations.
 */
#include "modules/effects/RouteEffect.h"

namespace taiv
{

RouteEffect::RouteEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();
}

void RouteEffect::renderWholeBuffer (juce::AudioBuffer<float>& buffer)
{
    auto& m = getMatrix();
    // Read once, so both level passes of a block agree even if the editor opens or closes in
    // between.
    const auto showLevels = m.isEditorShown();

    if (showLevels)
        writeLevels (buffer, true);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Sends run in ascending order on the live buffer, so with 0 to 1 and 1 to 2, channel 2 also
    // receives channel 0.
    for (int i = 0; i < juce::jmin (numChannels, m.getNumSourceChannels()); ++i)
    {
        const auto d = m.getSendForSourceChannel (i);

        // A destination the buffer does not have is skipped like one beyond the matrix.
        if (d == -1 || d >= m.getNumDestinationChannels() || ! juce::isPositiveAndBelow (d, numChannels))
            continue;

        buffer.addFrom (d, 0, buffer, i, 0, numSamples);
    }

    if (showLevels)
        writeLevels (buffer, false);
}

void RouteEffect::writeLevels (const juce::AudioBuffer<float>& buffer, bool source) noexcept
{
    auto& m = getMatrix();
    ReadWriteSpinLock::ScopedTryReadLock sl (m.getLock());

    if (! sl.ok())
        return;

    const auto count = source ? m.getNumSourceChannels() : m.getNumDestinationChannels();
    const auto clear = buffer.hasBeenCleared();

    for (int i = 0; i < juce::jmin (count, buffer.getNumChannels()); ++i)
    {
        // A buffer flagged as cleared has a peak of 0 without a scan.
        const auto peak = clear ? 0.0f : buffer.getMagnitude (i, 0, buffer.getNumSamples());
        m.setLevel (i, peak, source);
    }
}

} // namespace taiv
