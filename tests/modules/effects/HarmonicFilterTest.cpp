/*
 * Tests a filter bank whose bands sit on the harmonics of the played note, in a version with one
 * filter set per voice and a version with a single set. Two slider packs hold band gains, and a
 * third holds their crossfaded mix, which the bands use. A note start tunes a set, and rendering
 * then filters the block and writes the same signal to both channels. The tests go from attributes
 * and saved state through tuning and gain maths to rendered audio.
 */
#include "controller/MainController.h"
#include "data/SliderPackData.h"
#include "modules/effects/HarmonicFilter.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Only the left channel carries the sine. The right one is silent, so finding equal channels after
// rendering proves that the filter wrote both.
juce::AudioBuffer<float> makeSineAt (int numSamples, double hz)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0));
        b.setSample (1, i, 0.0f);
    }

    return b;
}

TaivEvent noteOn (int note) { return TaivEvent (TaivEvent::Type::NoteOn, 1, (uint8_t) note, 100); }
} // namespace

TEST (HarmonicFilter, AttributesPacksAndIds)
{
    MainController mc;
    HarmonicFilter poly (&mc, "h", 8);
    HarmonicMonophonicFilter mono (&mc, "m");

    // The casts give the list one element type; without them the two different pointer types could
    // not share it.
    for (auto* fx : { (Processor*) &poly, (Processor*) &mono })
    {
        struct Case { int index; const char* id; float value; };

        for (auto c : { Case { 0, "NumFilterBands", 1.0f }, Case { 1, "QFactor", 12.0f }, Case { 2, "Crossfade", 0.5f },
                        Case { 3, "SemiToneTranspose", 0.0f } })
        {
            EXPECT_EQ (fx->getAttributeId (c.index).toString(), c.id);
            EXPECT_EQ (fx->getAttribute (c.index), c.value) << c.id;
        }

        EXPECT_EQ (fx->getAttribute (9), 1.0f);
        EXPECT_EQ (fx->getNumChildProcessors(), 1);
        EXPECT_EQ (fx->getChildProcessor (0)->getId(), "X-Fade Modulation");
    }

    // Packs 0 and 1 are the two ends of the crossfade and pack 2 is the mix. All start with one
    // slider, matching the single band.
    for (int i = 0; i < 3; ++i)
    {
        auto* p = poly.getSliderPack (i);
        EXPECT_EQ (p->getNumSliders(), 1);
        EXPECT_EQ (p->getRange(), juce::Range<double> (-24.0, 24.0));
        EXPECT_DOUBLE_EQ (p->getStepSize(), 0.1);
    }

    // The attribute is a choice, not a count: 1 gives one band, 2 gives two, 3 gives four.
    poly.setAttribute (BaseHarmonicFilter::NumFilterBands, 3.0f, juce::dontSendNotification);
    EXPECT_EQ (poly.getNumBands(), 4);
    EXPECT_EQ (poly.getSliderPack (2)->getNumSliders(), 4);

    // A choice outside the known ones gives no bands. The packs keep their four sliders, so their
    // drawn values survive, and the filter sets still hold one band.
    poly.setAttribute (BaseHarmonicFilter::NumFilterBands, 7.0f, juce::dontSendNotification);
    EXPECT_EQ (poly.getNumBands(), 0);
    EXPECT_EQ (poly.getSliderPack (0)->getNumSliders(), 4) << "a count of 0 leaves the packs";
    EXPECT_EQ (poly.getFilterSet (0).maxBands, 1);
}

TEST (HarmonicFilter, StateUsesItsOwnPropertyNamesAndMissingOnesReadZero)
{
    MainController mc;
    HarmonicFilter a (&mc, "a", 4);
    a.setAttribute (BaseHarmonicFilter::NumFilterBands, 2.0f, juce::dontSendNotification);
    a.setAttribute (BaseHarmonicFilter::SemiToneTranspose, 5.0f, juce::dontSendNotification);
    a.getSliderPack (0)->setValue (1, -12.0f, juce::dontSendNotification);
    a.getSliderPack (1)->setValue (1, 6.0f, juce::dontSendNotification);
    a.setAttribute (BaseHarmonicFilter::Crossfade, 0.25f, juce::dontSendNotification);

    const auto v = a.exportAsValueTree();
    // The saved name differs from the attribute id in the case of one letter. Both spellings have
    // to stay as they are, or existing states lose the value.
    EXPECT_TRUE (v.hasProperty ("SemitoneTranspose"));
    EXPECT_FALSE (v.hasProperty ("SemiToneTranspose"));
    EXPECT_TRUE (v.hasProperty ("CrossfadeValue"));
    EXPECT_TRUE (v.hasProperty ("LeftSliderPackData"));

    HarmonicFilter b (&mc, "b", 4);
    b.restoreFromValueTree (v);
    EXPECT_EQ (b.getAttribute (BaseHarmonicFilter::SemiToneTranspose), 5.0f);
    EXPECT_EQ (b.getNumBands(), 2);
    EXPECT_FLOAT_EQ (b.getSliderPack (0)->getValue (1), -12.0f);
    // The mix weights the packs by the crossfade: -12 * 0.75 + 6 * 0.25 = -7.5. Restoring has to
    // rebuild it from the restored packs and crossfade.
    EXPECT_FLOAT_EQ (b.getSliderPack (2)->getValue (1), -12.0f * 0.75f + 6.0f * 0.25f);

    auto partial = v;
    // A ValueTree copy refers to the same node, so v loses these properties as well; nothing reads
    // v after this.
    partial.removeProperty ("QFactor", nullptr);
    partial.removeProperty ("CrossfadeValue", nullptr);
    b.restoreFromValueTree (partial);
    // A missing property reads as 0, not as the constructed 12.
    EXPECT_EQ (b.getAttribute (BaseHarmonicFilter::QFactor), 0.0f);
    EXPECT_EQ (b.getAttribute (BaseHarmonicFilter::Crossfade), 0.0f);
}

TEST (HarmonicFilter, TuningAndHarmonicLimit)
{
    MainController mc;
    HarmonicFilter fx (&mc, "h", 4);
    fx.setAttribute (BaseHarmonicFilter::NumFilterBands, 5.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    EXPECT_NEAR (fx.getFundamental (noteOn (69)), 440.0, 1.0e-9);
    fx.setAttribute (BaseHarmonicFilter::SemiToneTranspose, 12.0f, juce::dontSendNotification);
    // Twelve semitones are one octave, which doubles 440 to 880.
    EXPECT_NEAR (fx.getFundamental (noteOn (69)), 880.0, 1.0e-9);
    // Back to no transposition, so that the detune check below measures only the detune.
    fx.setAttribute (BaseHarmonicFilter::SemiToneTranspose, 0.0f, juce::dontSendNotification);

    auto detuned = noteOn (60);
    detuned.setFineDetune (50);
    // A detune of 50 is half a semitone, hence the exponent 0.5 / 12 on middle C at 261.63 Hz.
    EXPECT_NEAR (fx.getFundamental (detuned), 261.6255653 * std::pow (2.0, 0.5 / 12.0), 1.0e-6);

    auto& set = fx.getFilterSet (0);
    set.retune (2000.0);
    // The ninth harmonic at 18000 Hz still gets a band, but the tenth at 20000 Hz does not, so the
    // limit lies somewhat under half the sample rate of 22050.
    EXPECT_EQ (set.activeBands, 9);
    set.retune (30000.0);
    // One band stays active even for a root above the usable range, so the count never reaches 0
    // here.
    EXPECT_EQ (set.activeBands, 1);
    set.retune (100.0);
    // The sixteenth harmonic is only 1600 Hz, so the number of bands is the limit and not the
    // frequency.
    EXPECT_EQ (set.activeBands, 16);
}

TEST (HarmonicFilter, PackGainsBecomeBandGains)
{
    // Works on a bare filter set without a processor, so the rate, the Q and the band count are
    // set by hand before the set is tuned.
    HarmonicFilterSet set;
    set.sampleRate = 44100.0;
    set.q = 12.0;
    set.setNumBands (2);
    set.retune (440.0);

    const float a[] = { -24.0f, 24.0f };
    const float b[] = { 0.0f, 0.0f };
    // A mix of 0 takes the gains from the first array alone; the zeros in the second must not
    // show.
    set.setGains (a, b, 2, 0.0f);
    // A is the square root of the linear gain, as usual for peak filters: 10^(-24 / 40) = 0.251
    // and 10^(24 / 40) = 3.98.
    EXPECT_NEAR (set.bands[0].A, 0.251f, 1.0e-3f);
    EXPECT_NEAR (set.bands[1].A, 3.98f, 1.0e-2f);
}

TEST (HarmonicFilter, BoostsTheHarmonicOfTheNoteAndWritesAMonoPair)
{
    MainController mc;
    HarmonicFilter fx (&mc, "h", 4);
    fx.prepareToPlay (44100.0, 512);
    // With 24 dB in both packs the mix is 24 dB at every crossfade position.
    fx.getSliderPack (0)->setValue (0, 24.0f, juce::dontSendNotification);
    fx.getSliderPack (1)->setValue (0, 24.0f, juce::dontSendNotification);
    fx.startVoice (0, noteOn (69));

    auto onPitch = makeSineAt (512 * 8, 440.0);
    auto offPitch = makeSineAt (512 * 8, 1234.0);
    // Taken before rendering, since run overwrites the signal. Both sines have the same amplitude,
    // so one reference level serves for both.
    const auto inputRms = onPitch.getRMSLevel (0, 0, 512);
    juce::AudioBuffer<float> block (2, 512);

    // Filters a signal through the given voice in blocks of 512 and copies the result back over
    // it.
    auto run = [&] (juce::AudioBuffer<float>& signal, int voice)
    {
        for (int s = 0; s < signal.getNumSamples(); s += 512)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, s, 512);

            // Created after the copy into the block and renewed on each pass, so it counts the
            // allocations of one renderVoice call.
            ScopedAllocationCounter count;
            fx.renderVoice (voice, block, 0, 512);
            EXPECT_EQ (count.getNumAllocations(), 0u);

            for (int c = 0; c < 2; ++c)
                signal.copyFrom (c, s, block, c, 0, 512);
        }
    };

    run (onPitch, 0);
    // The second signal uses a voice of its own, so ringing from the first cannot leak into its
    // level.
    fx.startVoice (1, noteOn (69));
    run (offPitch, 1);

    // Only the last block is measured, when the narrow filter has finished building up.
    const auto tail = onPitch.getNumSamples() - 512;
    // 24 dB is a factor of about 15.8, so 10 leaves some margin.
    EXPECT_GT (onPitch.getRMSLevel (0, tail, 512), 10.0f * inputRms);
    EXPECT_LT (offPitch.getRMSLevel (0, tail, 512), 2.0f * inputRms);

    for (int i = tail; i < tail + 512; i += 37)
        ASSERT_EQ (onPitch.getSample (1, i), onPitch.getSample (0, i));
}

TEST (HarmonicFilterMono, NoteOnsRetuneTheOneSet)
{
    MainController mc;
    HarmonicMonophonicFilter fx (&mc, "m");
    fx.prepareToPlay (44100.0, 512);

    auto on = noteOn (57);
    fx.handleEvent (on);
    // Note 57 is an octave below 69 and so 220 Hz. The event alone tunes the set; no voice is
    // started.
    EXPECT_NEAR (fx.getFilterSet (0).rootFrequency, 220.0, 1.0e-9);

    auto b = makeSineAt (512, 220.0);
    ScopedAllocationCounter count;
    // This version does its filtering in renderAllChains, so no applyEffect call is needed for the
    // channels to match.
    fx.renderAllChains (b, 0, 512);
    EXPECT_EQ (count.getNumAllocations(), 0u);
    EXPECT_EQ (b.getSample (1, 300), b.getSample (0, 300));
}
