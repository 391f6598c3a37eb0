/*
 * Drives the script's FFT object from both sides: a small interface script creates it and installs
 * callbacks, then the C++ test calls it directly or reads what the callbacks left in Globals.
 * Input goes in as a buffer or an array of buffers, is cut into frames by size and overlap, passes
 * through the magnitude or phase callback and, with the inverse enabled, comes back as an output
 * buffer. Globals is the shared channel, so values are reset or copied between two process calls.
 * The later tests change settings during a call, on a second thread, and destroy the object under
 * its open debug view.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "scripting/objects/ScriptFFT.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptFFT;

/** A buffer of n samples of sin (i * step). */
juce::var sine (int n, float step)
{
    // The var takes a reference to the buffer at once, so the raw pointer stays valid for the loop
    // and the buffer lives on in the returned var.
    auto* b = new juce::VariantBuffer (n);
    juce::var v (b);

    for (int i = 0; i < n; ++i)
        b->setSample (i, std::sin ((float) i * step));

    return v;
}

/** An FFT object made by the interface script, kept in Globals.fft. */
struct FFTObject : public ApiFixture
{
    // Runs the code after creating the object and returns a plain pointer without ownership: it
    // stays valid while the script or Globals.fft holds the object. The result is null when
    // Globals.fft holds no FFT object. The buffers have to be in Globals before runInit, since the
    // code may process them straight away.
    ScriptFFT* make (const juce::String& code)
    {
        // Buffers for the script, which has no Buffer factory here.
        for (int n : { 8, 256, 512, 1024, 4096 })
            mc.getGlobalVariableObject()->setProperty ("buf" + juce::String (n), juce::var (new juce::VariantBuffer (n)));

        runInit ("const var fft = Engine.createFFT(); Globals.fft = fft;\n" + code);
        return dynamic_cast<ScriptFFT*> (global ("fft").getObject());
    }
};

TEST_F (FFTObject, PrepareNeedsAPowerOfTwoAndKeepsWhatItHad)
{
    // 40 channels are cut to maxChannels, as the channel count below shows.
    auto* fft = make ("fft.prepare(1024, 40); Globals.forty = 1;");
    ASSERT_NE (fft, nullptr);
    EXPECT_EQ (fft->getObjectName().toString(), "FFT");
    EXPECT_EQ (fft->getFFTSize(), 1024);
    EXPECT_EQ (fft->getNumPreparedChannels(), ScriptFFT::maxChannels);

    // 1000 is no power of two. The refusal sets the error text and leaves the earlier size and
    // channel count in force.
    fft->prepare (1000, 2);
    EXPECT_EQ (fft->getLastError(), "powerOfTwoSize must be ... a power of two!");
    EXPECT_EQ (fft->getFFTSize(), 1024);
    EXPECT_EQ (fft->getNumPreparedChannels(), ScriptFFT::maxChannels);

    // Changing the window prepares again with the last requested size, which is still the refused
    // 1000, so the working 1024 has to survive a second failure.
    fft->setWindowType (ScriptFFT::numNamedWindows - 1);
    EXPECT_EQ (fft->getFFTSize(), 1024) << "the re-prepare fails the same way";

    // The lower end of the channel range: 0 is raised to 1.
    fft->prepare (1024, 0);
    EXPECT_EQ (fft->getNumPreparedChannels(), 1);

    // Size 0 is accepted and takes the object back to its unprepared state, where process returns
    // void and reports the missing prepare.
    fft->prepare (0, 1);
    EXPECT_EQ (fft->getFFTSize(), 0);
    EXPECT_TRUE (fft->process (juce::var (new juce::VariantBuffer (16))).isVoid());
    EXPECT_EQ (fft->getLastError(), "You must call prepare before process");
}

TEST_F (FFTObject, FramesFollowTheOverlapAndCallbacksGetTheirData)
{
    // Globals.first keeps the first array, because Globals.offsets is given a new array before the
    // second call instead of being emptied. Without overlap 4096 samples make 4096 / 1024 = 4
    // frames.
    make ("Globals.offsets = [];\n"
          "fft.setMagnitudeFunction(function(data, offset) { Globals.offsets.push(offset); Globals.kind = typeof data; Globals.n = data.length; }, false);\n"
          "fft.prepare(1024, 1);\n"
          "fft.process(Globals.buf4096);\n"
          "Globals.first = Globals.offsets;\n"
          "Globals.offsets = [];\n"
          "fft.setOverlap(0.5);\n"
          "fft.process(Globals.buf4096);\n");

    EXPECT_EQ (globalJson ("first"), "[0, 1024, 2048, 3072]");
    const auto halves = global ("offsets");
    ASSERT_EQ (halves.size(), 8);
    // An overlap of 0.5 halves the hop to 512, so frames start at 0, 512 and so on up to 7 * 512 =
    // 3584. That last frame reaches beyond sample 4096, yet it is still delivered at the full
    // length of 1024.
    EXPECT_EQ ((int) halves[7], 3584);
    EXPECT_EQ ((int) global ("n"), 1024);
}

TEST_F (FFTObject, SeveralChannelsReachTheCallbackAsAnArray)
{
    // With two channels data is an array of buffers, so data.length counts channels and
    // data[1].length counts samples. Both are copied to count2 and inner2 before the call with
    // three channels overwrites them.
    auto* fft = make ("fft.setPhaseFunction(function(data, offset) { Globals.count = data.length; Globals.inner = data[1].length; });\n"
                      "fft.prepare(256, 2);\n"
                      "fft.process([Globals.buf256, Globals.buf256]);\n"
                      "Globals.count2 = Globals.count;\n"
                      "Globals.inner2 = Globals.inner;\n"
                      "Globals.count = -1;\n"
                      "fft.process([Globals.buf256, Globals.buf256, Globals.buf256]);\n");
    EXPECT_EQ ((int) global ("count2"), 2);
    EXPECT_EQ ((int) global ("inner2"), 256);

    // More input channels than prepared: only the prepared ones are
    // transformed and the callback gets nothing, quietly.
    EXPECT_EQ (fft->getLastError(), "channel overflow");
    // The -1 set before the call is an int, so losing it proves that the callback did run and was
    // handed something without a length.
    EXPECT_FALSE (global ("count").isInt()) << "void has no length";
}

TEST_F (FFTObject, DecibelsFloorAtMinusHundredAndComeBackAsSilence)
{
    // The buffer holds only zeros, so the magnitude of bin 3 has no finite decibel value and
    // arrives as the floor of -100. The inverse has to turn that floor back into a gain of exactly
    // 0, or the output would carry a faint residue.
    make ("fft.setMagnitudeFunction(function(data, offset) { Globals.db = data[3]; }, true);\n"
          "fft.setEnableInverseFFT(true);\n"
          "fft.prepare(512, 1);\n"
          "Globals.out = fft.process(Globals.buf1024);\n");

    EXPECT_EQ ((double) global ("db"), -100.0);
    auto* out = juce::VariantBuffer::fromVar (global ("out"));
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->size, 1024);
    EXPECT_EQ (out->buffer.getMagnitude (0, 0, 1024), 0.0f);
}

TEST_F (FFTObject, TheInverseRebuildsAndZeroedMagnitudesSilence)
{
    // The callback edits data in place and the inverse works from the edited magnitudes.
    // Globals.silence is unset at first, which counts as false, so the first call leaves the
    // spectrum alone.
    auto* fft = make ("fft.setMagnitudeFunction(function(data, offset) { if (Globals.silence) { for (i = 0; i < data.length; i++) data[i] = 0.0; } }, false);\n"
                      "fft.setEnableInverseFFT(true);\n"
                      "fft.prepare(256, 1);\n");
    ASSERT_NE (fft, nullptr);

    const auto input = sine (1024, 0.3f);

    const auto out = fft->process (input);
    auto* rebuilt = juce::VariantBuffer::fromVar (out);
    ASSERT_NE (rebuilt, nullptr);
    ASSERT_EQ (rebuilt->size, 1024);
    EXPECT_GT (rebuilt->buffer.getMagnitude (0, 0, 1024), 0.1f);

    mc.getGlobalVariableObject()->setProperty ("silence", true);
    const auto quiet = fft->process (input);
    EXPECT_EQ (juce::VariantBuffer::fromVar (quiet)->buffer.getMagnitude (0, 0, 1024), 0.0f);

    // Three channels give an array of three.
    const auto three = fft->process (juce::Array<juce::var> { input, input, input });
    ASSERT_TRUE (three.isArray());
    EXPECT_EQ (three.size(), 3);
}

TEST_F (FFTObject, OverlapSettingsAndTheirOversampling)
{
    auto* fft = make ("");
    ASSERT_NE (fft, nullptr);

    // Stored overlaps are held within 0 to 0.99. The oversampling values match 1 / (1 - overlap)
    // cut to a whole number and then raised to a power of two: 0.8 gives 5 and then 8, 0.9 gives
    // 10 and then 16, while 0.25 gives 1.33, which is cut to 1.
    struct Case { double overlap, stored; int oversampling; };

    for (auto c : { Case { 0.0, 0.0, 1 }, Case { 0.25, 0.25, 1 }, Case { 0.5, 0.5, 2 }, Case { 0.75, 0.75, 4 },
                    Case { 0.8, 0.8, 8 }, Case { 0.9, 0.9, 16 }, Case { 0.95, 0.95, 32 }, Case { 0.99, 0.99, 128 },
                    Case { 1.5, 0.99, 128 }, Case { -1.0, 0.0, 1 } })
    {
        fft->setOverlap (c.overlap);
        EXPECT_DOUBLE_EQ (fft->getOverlap(), c.stored) << c.overlap;
        EXPECT_EQ (fft->getParameters()->oversampling, c.oversampling) << c.overlap;
    }

    // The parameters are shared, not a snapshot: the same p shows the new window after
    // setWindowType.
    auto p = fft->getParameters();
    EXPECT_EQ (p->windowType, 4) << "the spectrogram keeps its own window until one is set";
    EXPECT_EQ (p->dynamicRange, 110);
    fft->setWindowType (2);
    EXPECT_EQ (p->windowType, 2);
}

TEST_F (FFTObject, AHopThatRoundsToZeroStillAdvances)
{
    // With a size of 2 and an overlap of 0.99 the hop is 2 * 0.01 = 0.02 samples, which rounds to
    // 0 and would never reach the end. A hop of at least 1 gives 8 frames for 8 samples.
    make ("Globals.frames = 0;\n"
          "fft.setMagnitudeFunction(function(data, offset) { Globals.frames++; }, false);\n"
          "fft.prepare(2, 1);\n"
          "fft.setOverlap(0.99);\n"
          "fft.process(Globals.buf8);\n");
    EXPECT_EQ ((int) global ("frames"), 8);
}

TEST_F (FFTObject, WithoutCallbacksNothingIsProcessed)
{
    // No callback is set when process runs, so it returns void although the object is prepared.
    // The number 5 passed afterwards is no function.
    auto* fft = make ("fft.prepare(256, 1);\nGlobals.r = fft.process(Globals.buf256);\nfft.setMagnitudeFunction(5, true);\n");
    EXPECT_TRUE (global ("r").isVoid());
    EXPECT_EQ (fft->getLastError(), "the process function is not defined");
}

TEST_F (FFTObject, AnUnknownWindowSilencesEveryFrameButTheFirstsUnwindowedHalf)
{
    // The first frame leaves its first half unwindowed, whatever the window.
    make ("Globals.peak = 0.0;\n"
          "fft.setMagnitudeFunction(function(data, offset) { if (offset > 0) { for (i = 0; i < data.length; i++) Globals.peak = Math.max(Globals.peak, data[i]); } }, false);\n"
          "fft.prepare(256, 1);\n"
          "fft.setWindowType(7);\n"
          "var b = Globals.buf512; for (i = 0; i < 512; i++) b[i] = 0.5;\n"
          "fft.process(b);\n"
          "Globals.unknown = Globals.peak;\n"
          "fft.setWindowType(0);\n"
          "fft.process(b);\n");
    // 512 samples make frames at 0 and 256, and the callback skips offset 0, so the peak comes
    // from the second frame alone. It is still 0 after the unknown window, hence the later peak
    // belongs entirely to window 0.
    EXPECT_EQ ((double) global ("unknown"), 0.0);
    EXPECT_GT ((double) global ("peak"), 0.1) << "a known window lets the signal through";
}

TEST_F (FFTObject, SpectrogramsOfInputAndOutput)
{
    // The empty callback is needed: without a callback process would return before it reached any
    // spectrogram.
    auto* fft = make ("fft.setMagnitudeFunction(function(data, offset) {}, false);\n"
                      "fft.prepare(1024, 1);\n");
    ASSERT_NE (fft, nullptr);
    const auto input = sine (8192, 0.2f);

    fft->process (input);
    EXPECT_FALSE (fft->getInputSpectrum().isValid()) << "off by default";

    fft->setEnableSpectrum2D (true);
    fft->process (input);
    const auto inputImage = fft->getInputSpectrum();
    ASSERT_TRUE (inputImage.isValid());
    // The image is half the FFT size high, 1024 / 2 = 512 rows.
    EXPECT_EQ (inputImage.getHeight(), 512);
    // The output spectrogram appears only once the inverse transform is enabled, as there is no
    // output signal before that.
    EXPECT_FALSE (fft->getOutputSpectrum().isValid());

    fft->setEnableInverseFFT (true);
    fft->process (input);
    EXPECT_TRUE (fft->getOutputSpectrum().isValid());
}

// The switches and the overlap may change on another thread while a call
// runs: each call reads them once, so a change applies from the next call.
TEST_F (FFTObject, SettingsChangedDuringACallApplyFromTheNext)
{
    // The callback changes the very object that is calling it. Applied at once, the new overlap
    // would alter the frame count of the running call and the switch would drop its output
    // spectrogram.
    auto* fft = make ("Globals.frames = 0;\n"
                      "fft.setMagnitudeFunction(function(data, offset) {\n"
                      "  Globals.frames++;\n"
                      "  Globals.fft.setEnableSpectrum2D(false);\n"
                      "  Globals.fft.setOverlap(0.5);\n"
                      "}, false);\n"
                      "fft.prepare(1024, 1);\n"
                      "fft.setEnableInverseFFT(true);\n");
    ASSERT_NE (fft, nullptr);
    const auto input = sine (4096, 0.2f);

    fft->setEnableSpectrum2D (true);
    fft->process (input);
    EXPECT_EQ ((int) global ("frames"), 4) << "the overlap of the call's start";
    EXPECT_TRUE (fft->getInputSpectrum().isValid());
    EXPECT_TRUE (fft->getOutputSpectrum().isValid()) << "the switch was on when the call began";
    EXPECT_FALSE (fft->isSpectrum2DEnabled());

    // Comparing two JUCE images tests whether they share the same pixel data, so equality after
    // the next call means that no new image was made.
    const auto output = fft->getOutputSpectrum();
    mc.getGlobalVariableObject()->setProperty ("frames", 0);
    fft->process (input);
    EXPECT_EQ ((int) global ("frames"), 8);
    EXPECT_TRUE (fft->getOutputSpectrum() == output) << "no spectrogram with the switch off";
}

TEST_F (FFTObject, SettingsChangeOnAnotherThreadWhileProcessing)
{
    auto* fft = make ("Globals.frames = 0;\n"
                      "fft.setMagnitudeFunction(function(data, offset) { Globals.frames++; }, false);\n"
                      "fft.prepare(1024, 1);\n");
    ASSERT_NE (fft, nullptr);
    juce::var input (new juce::VariantBuffer (4096));

    // A call that mixed both overlaps would end up with a count between 4 and 8. The two settings
    // flip at different rates, every step and every third step, so their combinations vary.
    std::atomic<bool> stop { false };
    std::thread script ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            fft->setOverlap (i % 2 == 0 ? 0.0 : 0.5);
            fft->setEnableSpectrum2D (i % 3 == 0);
            std::this_thread::yield();
        }
    });

    // The outcome is collected and checked after the join. A fatal assertion inside the loop would
    // return with the thread still joinable, and its destructor would then end the whole program.
    bool wholeCalls = true;

    for (int i = 0; i < 50; ++i)
    {
        mc.getGlobalVariableObject()->setProperty ("frames", 0);
        fft->process (input);
        const int frames = global ("frames");
        wholeCalls = wholeCalls && (frames == 4 || frames == 8);
    }

    stop.store (true);
    script.join();
    EXPECT_TRUE (wholeCalls) << "every call used one overlap";
}

TEST_F (FFTObject, TheDebugViewShowsTheSpectrogramsOrWhyNot)
{
    auto* fft = make ("fft.setMagnitudeFunction(function(data, offset) {}, false);\n"
                      "fft.prepare(1024, 1);\n");
    ASSERT_NE (fft, nullptr);

    // The view is created before any spectrogram exists and is kept to the end, so it has to look
    // up the object's current state at each paint.
    auto view = fft->createPopupComponent();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getName(), "FFT Display");
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 500, 500));
    view->setSize (300, 300);

    const auto disabled = paintComponent (*view);
    EXPECT_EQ (disabled.getPixelAt (10, 10).getAlpha(), 0) << "no background";

    int textPixels = 0;

    // The band of 20 rows lies around the middle of the 300 pixel high view. Any pixel that isn't
    // transparent counts as text, since there is no background.
    for (int y = 140; y < 160; ++y)
        for (int x = 0; x < 300; ++x)
            textPixels += disabled.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (textPixels, 20) << "the text, centred";

    const auto input = sine (8192, 0.2f);

    fft->setEnableSpectrum2D (true);
    fft->setEnableInverseFFT (true);
    fft->process (input);

    const auto both = paintComponent (*view);
    EXPECT_EQ (both.getPixelAt (150, 10).getAlpha(), 255) << "the input on top";
    EXPECT_EQ (both.getPixelAt (150, 290).getAlpha(), 255) << "the output below";

    // Once the object is gone the view draws nothing.
    mc.getGlobalVariableObject()->removeProperty ("fft");
    // Globals and the script's own const both hold the object, so the property is removed and an
    // empty script replaces the old one. The plain fft pointer must not be used from here on.
    runInit ("");
    const auto gone = paintComponent (*view);
    EXPECT_EQ (gone.getPixelAt (150, 10).getAlpha(), 0);
}

} // namespace
} // namespace taiv::test
