/*
 * Mixes a click into the first two channels of the master buffer, following the position that a
 * connected player reports. connectTo() sets the player, also when a tree is restored, and
 * applyEffect() asks it once per block where it is. A new beat number starts the click's gain and
 * phase over, and later blocks carry on from that stored state. A stop forgets the last beat.
 */
#include "modules/effects/MidiMetronome.h"
#include "core/util/CheckedNumber.h"

#include "core/valuetree/NumericProperty.h"
#include "core/MainControllerBase.h"
#include "modules/ModuleTreeQueries.h"

namespace taiv
{

namespace
{
juce::Random& getSharedRandom()
{
    static juce::Random random;
    return random;
}
} // namespace

MidiMetronome::MidiMetronome (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();

    // The shared noise source is made here, never first on the audio thread:
    // making a static registers its destructor, which may allocate.
    getSharedRandom();
}

float MidiMetronome::getAttribute (int index) const
{
    switch (index)
    {
        case Enabled:     return enabled ? 1.0f : 0.0f;
        // The field holds a linear gain, the attribute decibels: 0.25 reads as about -12 dB. Zero
        // is caught first because its logarithm is minus infinity.
        case Volume:      return volume > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (volume)) : -100.0f;
        case NoiseAmount: return noiseAmount;
        default:          return 0.0f;
    }
}

float MidiMetronome::getDefaultValue (int index) const
{
    switch (index)
    {
        case Volume:      return -12.0f;
        case NoiseAmount: return 0.5f;
        default:          return 0.0f;
    }
}

void MidiMetronome::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Enabled:     enabled = newValue > 0.5f; break;
        // The inverse of getAttribute(): -12 dB becomes about 0.251, and -100 dB or less becomes
        // exact silence.
        case Volume:      volume = newValue > -100.0f ? std::pow (10.0f, newValue / 20.0f) : 0.0f; break;
        case NoiseAmount: noiseAmount = newValue; break;
        default:          break;
    }
}

void MidiMetronome::connectTo (Processor* p)
{
    // Both references come from one cast, so they are set or cleared together. A null module fails
    // the cast too.
    auto* source = dynamic_cast<MetronomeSource*> (p);
    playerModule = source != nullptr ? p : nullptr;
    player = source;
}

juce::ValueTree MidiMetronome::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("PlayerID", playerModule.get() != nullptr ? playerModule->getId() : juce::String(), nullptr);
    v.setProperty ("Enabled", (double) getAttribute (Enabled), nullptr);
    v.setProperty ("Volume", (double) getAttribute (Volume), nullptr);
    v.setProperty ("NoiseAmount", (double) getAttribute (NoiseAmount), nullptr);
    return v;
}

void MidiMetronome::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const auto id = v.getProperty ("PlayerID", juce::String()).toString();
    Processor* found = nullptr;

    if (id.isNotEmpty())
    {
        Processor* root = getMainController() != nullptr ? getMainController()->getMainSynthChain() : nullptr;

        if (root == nullptr)
        {
            root = this;

            while (root->getParent() != nullptr)
                root = root->getParent();
        }

        // The id is resolved once, here, so the player has to be in the tree already. An empty id
        // skips the search and disconnects.
        found = ModuleTreeQueries::getFirstProcessorWithId (root, id);
    }

    connectTo (found);
    sendPooledChangeMessage();

    setInternalAttribute (Enabled, checkedFloat (v.getProperty ("Enabled", 0.0), 0.0f));
    setInternalAttribute (Volume, checkedFloat (v.getProperty ("Volume", 0.0), 0.0f));
    setInternalAttribute (NoiseAmount, checkedFloat (v.getProperty ("NoiseAmount", 0.0), 0.0f));
}

void MidiMetronome::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    auto* source = player.get();

    if (! enabled || source == nullptr || playerModule.get() == nullptr)
        return;

    MetronomeSource::PlaybackInfo info;
    const auto hasSequence = source->getMetronomeInfo (info);

    if (hasSequence)
    {
        numerator = checkedInt (info.nominator, 4);
        denominator = checkedInt (info.denominator, 4);
    }

    if (! info.playing || ! hasSequence)
    {
        // With -1 stored, whichever beat playback resumes in counts as new and clicks at once.
        lastBeat = -1;
        phaseIncrement = 0.0;
        return;
    }

    const auto p = std::isnan (info.position) ? 0.0 : std::fmod (info.position, 1.0);
    // For example 6/8, 12 quarters long, at position 1.5: the fraction 0.5 makes six quarters,
    // times 8 * 0.25 is beat 12, and 12 % 6 == 0 accents it.
    beatPosition = (denominator * 0.25) * (p * info.lengthInQuarters);
    const auto beat = (int) std::floor (beatPosition);

    if (beat == -1)
    {
        lastBeat = -1;
        phaseIncrement = 0.0;
        return;
    }

    if (beat >= 0 && beat != lastBeat)
    {
        clickGain = 1.0f;
        phase = 0.0;

        // A bar of fewer than one beat accents every beat rather than dividing by zero.
        const auto firstOfBar = numerator < 1 || beat % numerator == 0;
        // Radians per sample, so the pitch follows the sample rate: at 44100 Hz 0.2 is about 1404
        // Hz and 0.1 about 702 Hz.
        phaseIncrement = firstOfBar ? 0.2 : 0.1;
        lastBeat = beat;
    }
    else if (clickGain == 0.0f)
    {
        return;
    }

    // Tested after the beat bookkeeping, which thus advances for a mono buffer as well.
    if (b.getNumChannels() < 2)
        return;

    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);
    auto& random = getSharedRandom();

    for (int i = 0; i < numSamples; ++i)
    {
        // Halves the level about every 577 samples, some 13 ms at 44100 Hz.
        clickGain *= 0.9988f;
        const auto n = random.nextFloat() * 0.5f - 0.5f;
        const auto s = (float) std::sin (phase);
        phase += phaseIncrement;

        const auto click = volume * ((1.0f - noiseAmount) * clickGain * s + noiseAmount * clickGain * n);
        l[i] += click;
        r[i] += click;
    }
}

} // namespace taiv
