#include "core/audio/HostPositionObject.h"

namespace taiv
{

namespace
{
const juce::Identifier& bpmId() { static const juce::Identifier id ("bpm"); return id; }
const juce::Identifier& numeratorId() { static const juce::Identifier id ("timeSigNumerator"); return id; }
const juce::Identifier& denominatorId() { static const juce::Identifier id ("timeSigDenominator"); return id; }
const juce::Identifier& samplesId() { static const juce::Identifier id ("timeInSamples"); return id; }
const juce::Identifier& secondsId() { static const juce::Identifier id ("timeInSeconds"); return id; }
const juce::Identifier& originId() { static const juce::Identifier id ("editOriginTime"); return id; }
const juce::Identifier& ppqId() { static const juce::Identifier id ("ppqPosition"); return id; }
const juce::Identifier& barStartId() { static const juce::Identifier id ("ppqPositionOfLastBarStart"); return id; }
const juce::Identifier& playingId() { static const juce::Identifier id ("isPlaying"); return id; }
const juce::Identifier& recordingId() { static const juce::Identifier id ("isRecording"); return id; }
const juce::Identifier& loopStartId() { static const juce::Identifier id ("ppqLoopStart"); return id; }
const juce::Identifier& loopEndId() { static const juce::Identifier id ("ppqLoopEnd"); return id; }
const juce::Identifier& loopingId() { static const juce::Identifier id ("isLooping"); return id; }

/** Stores into a value that exists and has the same kind: no allocation. */
template <typename T>
void store (juce::NamedValueSet& values, const juce::Identifier& id, T value) noexcept
{
    if (auto* v = values.getVarPointer (id))
        *v = value;
}
} // namespace

HostPositionObject::HostPositionObject()
{
    juce::AudioPlayHead::CurrentPositionInfo defaults;
    defaults.resetToDefault();

    // The set is made once, with every name; fill only stores into it.
    auto& values = getProperties();

    for (const auto* id : { &bpmId(), &numeratorId(), &denominatorId(), &samplesId(), &secondsId(), &originId(), &ppqId(),
                            &barStartId(), &playingId(), &recordingId(), &loopStartId(), &loopEndId(), &loopingId() })
        values.set (*id, 0.0);

    values.set (playingId(), false);
    values.set (recordingId(), false);
    values.set (loopingId(), false);
    fill (defaults);
}

void HostPositionObject::fill (const juce::AudioPlayHead::CurrentPositionInfo& p) noexcept
{
    auto& values = getProperties();

    // Numbers are held as doubles throughout, so no store changes a value's kind.
    store (values, bpmId(), p.bpm);
    store (values, numeratorId(), (double) p.timeSigNumerator);
    store (values, denominatorId(), (double) p.timeSigDenominator);
    store (values, samplesId(), (double) p.timeInSamples);
    store (values, secondsId(), p.timeInSeconds);
    store (values, originId(), p.editOriginTime);
    store (values, ppqId(), p.ppqPosition);
    store (values, barStartId(), p.ppqPositionOfLastBarStart);
    store (values, playingId(), p.isPlaying);
    store (values, recordingId(), p.isRecording);
    store (values, loopStartId(), p.ppqLoopStart);
    store (values, loopEndId(), p.ppqLoopEnd);
    store (values, loopingId(), p.isLooping);
}

} // namespace taiv
