#pragma once

#include "core/valuetree/PropertyListener.h"
#include "sampler/ModulatorSamplerSound.h"
#include "widgets/data_editors/AudioDisplayComponent.h"

namespace taiv
{

class ModulatorSampler;

/** One mapped sample of a sampler as a waveform with four areas: the played
    range (0), the start modulation (1), the loop (2, shown while the loop is
    on) and the loop crossfade (3). Follows the sampler every 30 ms (play
    position, sample-start marker) and redraws the crossfade when the map's
    "CrossfadeGamma" changes. Reads the sampler's display values without a
    lock, as plain copies. Message thread. */
class SamplerSoundWaveform : public AudioDisplayComponent,
                             public juce::Timer
{
public:
    explicit SamplerSoundWaveform (ModulatorSampler* s);
    ~SamplerSoundWaveform() override;

    /** Shows a sound (null clears); the mic index picks the audio drawn. */
    void setSoundToDisplay (ModulatorSamplerSound* s, int micIndex = 0);
    ModulatorSamplerSound* getCurrentSound() const noexcept { return shownSound.get(); }

    /** Reads one area's range (and edge limits) from the sound. */
    void readRange (int areaIndex, bool refreshBounds);

    void readRanges (SampleArea* skip) override;
    double getSampleRate() const override;

    /** The gain the waveform is drawn with: normalisation times the volume. */
    static float getDisplayGain (const ModulatorSamplerSound& s);

    double getStartMarkerPosition() const noexcept { return startMarkerPosition; }

    /** Whether the controller's preview was playing at the last tick. */
    bool isPreviewPlaying() const noexcept { return isPlaying; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseMove (const juce::MouseEvent&) override {}

private:
    bool isReversed() const;

    /** The sound of the voice started last among those still sounding, or null. */
    ModulatorSamplerSound* findLastStartedSound() const;

    valuetree::PropertyListener gammaListener;
    bool isPlaying = false;
    ModulatorSampler* sampler;
    ModulatorSamplerSound::Ptr shownSound;
    double startMarkerPosition = -1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplerSoundWaveform)
    JUCE_DECLARE_NON_COPYABLE (SamplerSoundWaveform)
};

} // namespace taiv
