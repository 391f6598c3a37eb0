#pragma once

#include "modules/ModulatorSynth.h"
#include "core/util/CheckedNumber.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"

#include <cmath>
#include <utility>

namespace taiv::GeneratorHelpers
{

/** The controller's transposition of every voice start (a frequency ratio);
    1 without a controller. Audio thread safe: one atomic load. */
inline double getGlobalPitchFactor (const MainControllerBase* mc) noexcept
{
    return mc != nullptr ? mc->getGlobalPitchFactor() : 1.0;
}

/** Frequency in Hz of a note at concert pitch (note 69 = 440 Hz). */
inline double getFrequencyForNote (double noteNumber) noexcept { return 440.0 * std::pow (2.0, (noteNumber - 69.0) / 12.0); }

/** The fractional part of x in 0 .. 1, also for negative x. */
inline double wrapToUnit (double x) noexcept
{
    const auto t = (double) (juce::int64) x;
    return x >= 0.0 ? x - t : x + (1.0 - t);
}

/** Constant-power gains of a pan of -100 .. 100; a pan of exactly 0 gives 1 on
    both sides, so a centred signal keeps its level. */
inline std::pair<float, float> getPanGains (float pan) noexcept
{
    if (pan == 0.0f)
        return { 1.0f, 1.0f };

    const auto p = pan / 100.0f;
    const auto angle = p < -1.0f ? 0.0f : (juce::jmin (p, 1.0f) + 1.0f) * 3.1415927f * 0.25f;
    return { std::cos (angle) * 1.4142135f, std::sin (angle) * 1.4142135f };
}

/** Audio thread: every active voice effect of the voice's owner renders the
    voice over the range, timed for the debug log. */
inline void renderVoiceEffects (ModulatorSynthVoice& voice, int startSample, int numSamples)
{
    auto* owner = voice.getOwnerSynth();

    // Nothing to time without voice effects: most generators have none.
    if (owner == nullptr || owner->getEffectChain().isBypassed() || owner->getEffectChain().getVoiceEffects().isEmpty())
        return;

    std::optional<ScopedPerformanceWatch> watch;

    if (auto* mc = owner->getMainController())
        watch.emplace (mc->getDebugLogger(), owner, DebugLogger::VoiceEffectRendering);

    for (auto* fx : owner->getEffectChain().getVoiceEffects())
        if (! fx->isBypassed())
            fx->renderVoice (voice.getVoiceIndex(), voice.getVoiceBuffer(), startSample, numSamples);
}

/** The sound of generators that play every note, channel and velocity. */
struct SoundForEveryNote : public ModulatorSynthSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** Reads a state property as the generators restore them: missing reads as 0. */
inline float readStoredAttribute (const juce::ValueTree& v, const juce::Identifier& id)
{
    return checkedFloat (v.getProperty (id, false), 0.0f);
}

} // namespace taiv::GeneratorHelpers
