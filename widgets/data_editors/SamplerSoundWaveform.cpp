/*
 * Shows one sampler sound as a waveform and keeps four sample areas in step with the sound's
 * properties. setSoundToDisplay checks the sound, hands its reader to the thumbnail and calls
 * readRanges, which turns start, end, loop and crossfade properties into area ranges. A timer then
 * copies the play position and start marker from the sampler's display values, and paint draws the
 * marker. The methods share shownSound: null means that nothing usable is shown, and the range,
 * rate and position code returns early on it.
 */
#include "widgets/data_editors/SamplerSoundWaveform.h"

#include "controller/MainController.h"
#include "core/ids/SampleIds.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "sampler/SampleMap.h"
#include "sampler/StreamingSamplerSound.h"

#include <cmath>

namespace taiv
{

SamplerSoundWaveform::SamplerSoundWaveform (ModulatorSampler* s)
    : sampler (s)
{
    // Area 0 has to exist first, because the other three are added with it as their parent
    // argument; paint adds its X to that of area 1 for this reason.
    for (int i = 0; i < 4; ++i)
        addArea (i == 0 ? nullptr : sampleAreas[0]);

    setColour (0, juce::Colour (0xff383838));
    sampleAreas[0]->setEditable (false);
    startTimer (30);
}

SamplerSoundWaveform::~SamplerSoundWaveform()
{
    stopTimer();
    thumbnail->setLookAndFeel (nullptr);
    // Clearing the master makes the weak reference held by the gamma callback return null, so a
    // call still queued at this point finds no component and does nothing.
    masterReference.clear();
    shownSound = nullptr;
}

bool SamplerSoundWaveform::isReversed() const
{
    // The first mic position answers for the whole sound. Without a sound or a first sample,
    // playback counts as forward.
    if (auto* s = shownSound.get())
        if (auto* first = s->getSampleForMicPosition (0))
            return first->isReversed();

    return false;
}

float SamplerSoundWaveform::getDisplayGain (const ModulatorSamplerSound& s)
{
    // A peak of -1 is passed over and leaves the factor at 1, as when normalisation is off. With a
    // peak of 2 and a volume of -6 dB the result is 2 * 10^(-0.3), about 1.0; at -100 dB or below
    // it is exactly 0.
    auto gain = (s.isNormalizedEnabled() && s.getNormalizedPeak() != -1.0f) ? s.getNormalizedPeak() : 1.0f;
    const auto db = (float) s.getSampleProperty (SampleEntryIds::Volume);
    return gain * (db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f));
}

void SamplerSoundWaveform::setSoundToDisplay (ModulatorSamplerSound* s, int micIndex)
{
    // The play position belongs to what was shown before, so it returns to 0 before the sound
    // changes.
    if (playPosition.load() != 0.0)
    {
        playPosition = 0.0;
        SafeAsyncCall::repaint (this);
    }

    shownSound = s;

    // The listener is set again on each call, with the tree the map has at that moment. Its
    // callback runs asynchronously and may outlive the component, hence the weak reference.
    if (sampler != nullptr)
        if (auto* map = sampler->getSampleMap())
            gammaListener.setCallback (map->getValueTree(), { "CrossfadeGamma" }, valuetree::AsyncMode::Asynchronous,
                                       [safe = juce::WeakReference<SamplerSoundWaveform> (this)] (juce::Identifier, juce::var v)
                                       {
                                           if (auto* w = safe.get())
                                           {
                                               // The gamma is held within 0.125 to 16, so a stored
                                               // 0 is applied as 0.125.
                                               w->sampleAreas[3]->gamma = juce::jlimit (0.125f, 16.0f, (float) v);
                                               w->sampleAreas[3]->repaint();
                                           }
                                       });

    auto valid = s != nullptr && ! s->isPurged();

    // One absent or missing mic sample rejects the whole sound, even when micIndex asks for
    // another position that is present.
    for (int i = 0; valid && i < s->getNumMultiMicSamples(); ++i)
        if (auto* mic = s->getSampleForMicPosition (i); mic == nullptr || mic->isMissing())
            valid = false;

    if (! valid)
    {
        // shownSound was already set above, so it has to be reset here; otherwise readRange,
        // getSampleRate and the timer would go on using a rejected sound.
        shownSound = nullptr;

        for (auto* a : sampleAreas)
            a->setBounds ({});

        thumbnail->clear();
        return;
    }

    const auto reversed = isReversed();
    // The edge shown is the one its property moves. Forward, area 1 ends at SampleStart plus the
    // modulation and area 3 begins at LoopStart minus the crossfade; reversed, both lie at the
    // opposite end, as readRange computes them.
    sampleAreas[1]->getLeftEdge().setVisible (reversed);
    sampleAreas[1]->getRightEdge().setVisible (! reversed);
    sampleAreas[3]->getLeftEdge().setVisible (! reversed);
    sampleAreas[3]->getRightEdge().setVisible (reversed);

    const auto mic = juce::jlimit (0, juce::jmax (0, s->getNumMultiMicSamples() - 1), micIndex);
    auto* streaming = s->getSampleForMicPosition (mic);
    auto reader = streaming != nullptr ? streaming->createReader() : nullptr;

    if (reader == nullptr)
        return;

    const auto gain = getDisplayGain (*s);
    auto o = thumbnail->getRenderOptions();

    if (gain != 1.0f)
        o.scaleVertically = false;

    o.displayGain = gain;
    thumbnail->setRenderOptions (o);

    // The length is taken before the reader is released: within one call the order of evaluating
    // arguments is not fixed, and release() leaves the pointer null.
    const auto length = reader->lengthInSamples;
    thumbnail->setReader (reader.release(), length);
    readRanges (nullptr);
}

double SamplerSoundWaveform::getSampleRate() const
{
    // The rate comes from the first mic position, also when the audio drawn is that of another
    // one.
    if (auto* s = shownSound.get())
        if (auto* first = s->getSampleForMicPosition (0))
            return first->getSampleRate();

    return -1.0;
}

void SamplerSoundWaveform::readRanges (SampleArea* skip)
{
    if (shownSound == nullptr)
    {
        layoutAreas (skip);
        return;
    }

    // Just the last of the four calls asks for a layout, so the areas are placed once, after all
    // ranges are known.
    readRange (0, false);
    readRange (1, false);
    readRange (2, false);
    readRange (3, true);
}

void SamplerSoundWaveform::readRange (int index, bool refreshBounds)
{
    auto* s = shownSound.get();
    auto* area = sampleAreas[index];

    if (s == nullptr || area == nullptr)
        return;

    auto prop = [s] (const juce::Identifier& id) { return (int) s->getSampleProperty (id); };
    auto allowed = [s] (const juce::Identifier& id) { return s->getPropertyRange (id); };

    // Turns the allowed sample ranges of both edges into pixel ranges. Two empty ranges switch
    // limiting off; otherwise jmax keeps each end from falling before its start.
    auto limit = [area] (juce::Range<int> a, juce::Range<int> b)
    {
        area->limitEdges = ! a.isEmpty() || ! b.isEmpty();

        if (! area->limitEdges)
            return;

        const auto x1 = area->sampleToX (a.getStart()), x2 = area->sampleToX (a.getEnd());
        const auto x3 = area->sampleToX (b.getStart()), x4 = area->sampleToX (b.getEnd());
        area->leftEdgeRange = { x1, juce::jmax (x1, x2) };
        area->rightEdgeRange = { x3, juce::jmax (x3, x4) };
    };

    using namespace SampleEntryIds;
    const auto reversed = isReversed();

    switch (index)
    {
        case 0:
        {
            const auto start = prop (SampleStart);
            // An end below the start gives an empty range, not a negative one: start 500 with end
            // 300 becomes 500 to 500.
            area->setSampleRange ({ start, juce::jmax (start, prop (SampleEnd)) });
            area->repaint();
            limit (allowed (SampleStart), allowed (SampleEnd));
            break;
        }
        case 1:
        {
            const auto m = prop (SampleStartMod);

            if (! reversed)
            {
                // Forward, a start of 1000 with a modulation of 200 covers 1000 to 1200. The
                // allowed modulation is an offset, so the start is added to make it a sample
                // position for the right edge.
                const auto s0 = prop (SampleStart);
                area->setSampleRange ({ s0, m > 0 ? s0 + m : s0 });
                area->repaint();
                const auto mod = allowed (SampleStartMod);
                const auto b = mod.isEmpty() ? juce::Range<int> (s0 + mod.getStart(), s0 + mod.getStart())
                                             : juce::Range<int> (s0 + mod.getStart(), s0 + mod.getEnd());
                limit (allowed (SampleStart), b);
            }
            else
            {
                // Reversed, the modulation reaches back from the end: an end of 5000 with a
                // modulation of 200 covers 4800 to 5000.
                const auto e = prop (SampleEnd);
                area->setSampleRange ({ e - m, m > 0 ? e : e - m });
                area->repaint();
                limit ({ 0, e < 0 ? 0 : e }, allowed (SampleEnd));
            }
            break;
        }
        case 2:
        {
            area->setVisible ((bool) s->getSampleProperty (LoopEnabled));
            const auto ls = prop (LoopStart);
            area->setSampleRange ({ ls, juce::jmax (ls, prop (LoopEnd)) });
            area->repaint();
            limit (allowed (LoopStart), allowed (LoopEnd));
            break;
        }
        case 3:
        {
            area->fadesOut = reversed;
            area->repaint();
            const auto xf = prop (LoopXFade);

            if (! reversed)
            {
                // With a crossfade of 100, a forward loop starting at 1000 fades over 900 to 1000;
                // a reversed one ending at 5000 fades over 5000 to 5100.
                const auto a = prop (LoopStart) - xf;
                area->setSampleRange ({ a, juce::jmax (a, prop (LoopStart)) });
            }
            else
            {
                const auto le = prop (LoopEnd);
                area->setSampleRange ({ le, juce::jmax (le, le + xf) });
            }

            area->repaint();
            area->limitEdges = false;
            break;
        }
        default: break;
    }

    if (refreshBounds)
        layoutAreas (nullptr);
}

void SamplerSoundWaveform::resized()
{
    AudioDisplayComponent::resized();

    // Runs after the base has laid out the areas, and then decides visibility by editability
    // alone.
    if (scriptInterfaceMode)
        for (auto* a : sampleAreas)
            a->setVisible (a->isEditable());
}

// The newest voice is picked before its sound is cast, so if that voice plays another kind of
// sound the result is null, not the sound of an older voice.
ModulatorSamplerSound* SamplerSoundWaveform::findLastStartedSound() const
{
    if (sampler == nullptr)
        return nullptr;

    juce::SynthesiserVoice* last = nullptr;

    for (int i = 0; i < sampler->getNumVoices(); ++i)
    {
        auto* v = sampler->getVoiceUnlocked (i);

        if (v == nullptr || v->getCurrentlyPlayingSound() == nullptr)
            continue;

        if (last == nullptr || last->wasStartedBefore (*v))
            last = v;
    }

    return last != nullptr ? dynamic_cast<ModulatorSamplerSound*> (last->getCurrentlyPlayingSound().get()) : nullptr;
}

void SamplerSoundWaveform::timerCallback()
{
    // While a preview plays, the sampler's display values belong to it, whichever voice started last.
    const auto* mc = sampler != nullptr ? asMainController (sampler->getMainController()) : nullptr;
    const auto playing = mc != nullptr && mc->getPreviewIndex() > 0;

    if (playing != isPlaying)
    {
        isPlaying = playing;
        repaint();
    }

    // Without a preview, the display values describe the shown sound only if it was started last.
    // If another sound is newer the position goes back to 0; if no voice sounds, position and
    // marker keep their last values.
    if (! playing)
    {
        auto* current = findLastStartedSound();

        if (current == nullptr)
            return;

        if (current != shownSound.get())
        {
            if (playPosition.load() != 0.0)
            {
                playPosition = 0.0;
                SafeAsyncCall::repaint (this);
            }

            return;
        }
    }

    if (shownSound == nullptr || sampler == nullptr)
        return;

    const auto& values = sampler->getDisplayValues();
    const auto position = values.playbackPosition.load (std::memory_order_relaxed);
    const auto start = values.sampleStartPosition.load (std::memory_order_relaxed);
    // A reversed sound is drawn mirrored, so a start of 0.25 puts the marker at 0.75.
    startMarkerPosition = isReversed() ? 1.0 - start : start;

    if (position != playPosition.load())
        setPlaybackPosition (position);
}

void SamplerSoundWaveform::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0));

    auto* area1 = sampleAreas[1];

    // The marker is -1 until a tick has copied a start position, and nothing is drawn before that.
    if (getTotalSamples() == 0 || area1->getSampleRange().isEmpty() || startMarkerPosition == -1.0)
        return;

    // The marker is a fraction of area 1: width 200, marker 0.5, area 1 at 10 and area 0 at 4 give
    // 100 + 10 + 4 = 114.
    const auto x = (int) ((double) area1->getWidth() * startMarkerPosition) + area1->getX() + sampleAreas[0]->getX();
    const auto bottom = getBottom() - 1;

    g.setColour (juce::Colour (0xff5e892f));

    if (bottom > 1)
        g.drawVerticalLine (x, 1.0f, (float) bottom);

    g.setColour (juce::Colour (0x4c5e892f));
    // The strip is 10 pixels wide around the line. Near the left edge it is held at 0: a line at 2
    // gives 0 to 10.
    g.fillRect (juce::jmax (x, 5) - 5, 1, 10, getHeight() - 2);
}

} // namespace taiv
