/*
 * Exercises DSP modules both through compiled scripts and through direct C++ calls. The script
 * tests put buffers into Globals, load the "core" factory, and then read results from Globals.r or
 * from the same buffers, which the fixture also holds. The direct tests create instances from a
 * recording factory or from the core factory and inspect input cleaning, bypass fades, heap use
 * and parameter changes during processing. In both ways prepareToPlay has to come before
 * processBlock, and the block length has to fit the buffers.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "data/VariantBuffer.h"
#include "scripting/objects/CoreDspModules.h"
#include "scripting/objects/DspInstance.h"
#include "tests/support/CountingAllocator.h"

#include <cmath>
#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{
using BufferPtr = juce::VariantBuffer::BufferPtr;

/** A module that records what reaches it and adds 1 to every sample. */
struct RecordingModule : public DspBaseObject
{
    void prepareToPlay (double, int) override {}

    void processBlock (float** data, int numChannels, int numSamples) override
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // Taken before the samples are changed, so it shows the input as the module got it.
            // Each channel replaces the last one's copy; after a stereo call only the final
            // channel remains.
            seen.assign (data[c], data[c] + numSamples);

            for (int i = 0; i < numSamples; ++i)
                data[c][i] += 1.0f;
        }
    }

    int getNumParameters() const override { return 4; }
    // Only index 0 reads back the stored value, while setParameter stores a value for whatever
    // index reaches it. An index that was refused earlier therefore shows up as lastIndex staying
    // at -1.
    float getParameter (int index) const override { return index == 0 ? value : 0.0f; }
    void setParameter (int index, float v) override { lastIndex = index; value = v; }

    std::vector<float> seen;
    int lastIndex = -1;
    float value = 0.0f;
};

// A factory with the single module "rec" that counts the modules handed back to it. Creation uses
// new and destruction uses delete, so both ends of a module's life stay in this class.
struct RecordingFactory : public StaticDspFactory
{
    // A virtual call inside a constructor reaches this class's own registerModules, which fills
    // the list of names.
    RecordingFactory() { registerModules(); }
    juce::Identifier getId() const override { return "recording"; }
    DspBaseObject* createDspObject (const juce::String& name) override { return name == "rec" ? new RecordingModule() : nullptr; }
    void destroyDspObject (DspBaseObject* o) override { ++numDestroyed; delete o; }
    void registerModules() override { moduleIds.add ("rec"); }

    int numDestroyed = 0;
};

/** Scripts of the interface processor with the "core" factory in reach and two buffers in Globals. */
struct DspModuleScript : public ApiFixture
{
    // Makes fresh buffers and puts them in Globals before compiling, because the code may use them
    // during onInit. The members and Globals share the same buffers, so a test can read what the
    // script wrote. The result is whatever the code left in Globals.r.
    juce::var run (const juce::String& code, int bufferSize = 512)
    {
        left = new juce::VariantBuffer (bufferSize);
        right = new juce::VariantBuffer (bufferSize);
        mc.getGlobalVariableObject()->setProperty ("L", juce::var (left.get()));
        mc.getGlobalVariableObject()->setProperty ("R", juce::var (right.get()));
        runInit ("const var core = Libraries.load(\"core\");\n" + code);
        return global ("r");
    }

    // Compiles code that is expected to fail and returns its message, or an empty text if it
    // compiled. L has 512 samples and S has 256, which gives the size mismatch case its two
    // lengths. It replaces left, so results of an earlier run have to be read before this is
    // called.
    juce::String errorOf (const juce::String& code)
    {
        left = new juce::VariantBuffer (512);
        mc.getGlobalVariableObject()->setProperty ("L", juce::var (left.get()));
        mc.getGlobalVariableObject()->setProperty ("S", juce::var (new juce::VariantBuffer (256)));
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        const auto r = compileWith ("const var core = Libraries.load(\"core\");\n" + code);
        return r.r.failed() ? r.r.getErrorMessage() : juce::String();
    }

    BufferPtr left, right;
};

// Returns null for anything but a DspInstance. The pointer is borrowed from v.
DspInstance* instanceOf (const juce::var& v) { return dynamic_cast<DspInstance*> (v.getObject()); }
} // namespace

TEST_F (DspModuleScript, CoreFactoryMakesItsModules)
{
    run ("Globals.r = [core.getModuleList(), core.createModule(\"sine\").getNumParameters(), core.createModule(\"nothing\")];");
    const auto r = global ("r");
    ASSERT_TRUE (r[0].isArray());
    // The exact size pins the list: adding or removing a core module means changing this number.
    EXPECT_EQ (r[0].size(), 12);
    EXPECT_TRUE (r[0].getArray()->contains ("biquad"));
    EXPECT_TRUE (sameValue (r[1], 5));
    EXPECT_TRUE (r[2].isVoid() || r[2].isUndefined());
}

TEST_F (DspModuleScript, RefusedCallsSayWhy)
{
    struct Case
    {
        const char* code;
        const char* message;
    };

    // Each row pairs a script with a part of the expected message. A sample rate of 0 counts as
    // not prepared, so the second row gets the same refusal as the first. In the bypass row the
    // array holds one buffer, which is refused once a bypass change is requested. The last row
    // passes 17 buffers where 16 are allowed.
    const Case cases[] = {
        { "var m = core.createModule(\"sine\"); m.processBlock([Globals.L]);", "sine: prepareToPlay must be called before processing buffers." },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(0, 512); m.processBlock(Globals.L);", "sine: prepareToPlay must be called" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512); m.processBlock([Globals.L, Globals.S]);", "Buffer size mismatch" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512); m.processBlock([Globals.L, 5]);", "processBlock must be called on array of buffers" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512); m.processBlock(5);", "Data Buffer is not valid" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512); m.setBypassed(true); m.processBlock([Globals.L]);",
          "Array wasn't initialized correctly" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512); var a = []; for (i = 0; i < 17; i++) a.push(Globals.L);"
          " m.processBlock(a);", "more than 16 buffers" },
    };

    // The text after the check is evaluated only on failure, and then compiles the script a second
    // time to show its message.
    for (const auto& c : cases)
        EXPECT_TRUE (errorOf (c.code).contains (c.message)) << c.code << ": " << errorOf (c.code);
}

TEST_F (DspModuleScript, SineParametersConstantsAndInfo)
{
    run ("var m = core.createModule(\"sine\");\n"
         "Globals.m = m;\n"
         "Globals.r = [m.Frequency, m.GlideTime, m.getNumConstants(), m.getConstantId(1), m.getConstantId(60), m.getConstantId(-1),"
         " m.getParameter(1), m.getConstant(3), m.getInfo()];");
    const auto r = global ("r");
    // Constants are readable as properties of the module, and their values are parameter indices:
    // Frequency is 1 and GlideTime is 4. This is the same order getConstantId and getConstant use.
    EXPECT_TRUE (sameValue (r[0], 1));
    EXPECT_TRUE (sameValue (r[1], 4));
    EXPECT_TRUE (sameValue (r[2], 5));
    EXPECT_EQ (r[3].toString(), "Frequency");
    // An id past the end and a negative one both give an empty text instead of an error.
    EXPECT_EQ (r[4].toString(), "");
    EXPECT_EQ (r[5].toString(), "");
    // Before prepareToPlay or any setParameter call, the parameter reads -1; the info text below
    // shows the same for parameter 0.
    EXPECT_TRUE (sameValue (r[6], -1.0));
    EXPECT_TRUE (sameValue (r[7], 3));
    EXPECT_TRUE (r[8].toString().startsWith ("Name: sine\nParameters: 5\nParameter #0: current value: -1"));
    EXPECT_TRUE (r[8].toString().contains ("\n\nConstants: 5\nConstant #0: ResetPhase = 0\n"));
    EXPECT_TRUE (r[8].toString().endsWith ("Constant #4: GlideTime = 4\n"));

    auto* m = instanceOf (global ("m"));
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getObjectName().toString(), "DspModule");
    EXPECT_EQ (m->getDebugValue(), "sine");
}

TEST_F (DspModuleScript, ShiftOperatorsRunTheModule)
{
    // Both operators process and then yield the module itself, which is what the comparison of
    // same with m proves. The first call covers both buffers, the second only the right one.
    run ("var m = core.createModule(\"sine\"); m.prepareToPlay(44100, 512);\n"
         "var same = (m >> [Globals.L, Globals.R]);\n"
         "m << Globals.R;\n"
         "Globals.r = same == m;");
    EXPECT_TRUE ((bool) global ("r"));
    // Sample 10 is used because the sine begins at zero, so sample 0 would say nothing.
    EXPECT_NE (left->getReadPointer()[10], 0.0f);
    EXPECT_NE (right->getReadPointer()[10], left->getReadPointer()[10]) << "the second call added to the right buffer alone";

    // The operator keeps the precondition of processBlock: without prepareToPlay it fails with the
    // same message.
    EXPECT_TRUE (errorOf ("var m = core.createModule(\"sine\"); m >> Globals.L;").contains ("prepareToPlay must be called"));
}

TEST_F (DspModuleScript, SineStartsAtZeroAndCopiesToTheRight)
{
    // The 0.5 in the right buffer must be gone afterwards. If the module added to the right
    // channel instead of copying the left one, sample 0 would still be 0.5 and the comparison at
    // the end would fail.
    run ("var m = core.createModule(\"sine\"); m.prepareToPlay(48000, 512);\n"
         "Globals.R[0] = 0.5; m.processBlock([Globals.L, Globals.R]); Globals.r = 0;");

    // The phase starts at 0. For a later sample, i = 100 gives 100 * 220 / 48000 = 0.4583 of a
    // cycle, or 165 degrees, so about 0.2588 is expected.
    EXPECT_EQ (left->getReadPointer()[0], 0.0f);

    // After the amplitude glide (from 1 to 1) the output is the plain sine.
    for (int i : { 1, 17, 100, 511 })
        EXPECT_NEAR (left->getReadPointer()[i], std::sin (i * 220.0 / 48000.0 * juce::MathConstants<double>::twoPi), 1.0e-5) << i;

    // Compared for exact equality, since a copy leaves no rounding difference.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (right->getReadPointer()[i], left->getReadPointer()[i]) << i;
}

TEST_F (DspModuleScript, NoiseGlidesOverATenthOfItsRate)
{
    run ("var m = core.createModule(\"noise\"); m.prepareToPlay(44100, 512); m.setParameter(m.Gain, 0.5);\n"
         "Globals.r = m.getParameter(0);");
    // No block has run yet, so the parameter reports the value that was set and not a value on its
    // way there.
    EXPECT_TRUE (sameValue (global ("r"), 0.5));

    // Used directly, without an instance or a factory around it, so that the block can be as long
    // as the whole ramp.
    ScriptingDsp::NoiseGenerator noise;
    noise.prepareToPlay (44100.0, 512);
    noise.setParameter (0, 0.0f);

    // A single channel is overwritten: the ramp's magnitude bounds it.
    std::vector<float> block (8820, 0.0f);
    float* channels[1] = { block.data() };
    noise.processBlock (channels, 1, 8820);

    // At a gain still above 0.95, each of the first 441 samples stays within
    // 0.5 with a chance of about 0.53, all of them fewer than once in 10^120.
    float early = 0.0f;

    // Takes the peak of the first 441 samples, where the ramp has only fallen to 1 - 441 / 8820 =
    // 0.95. A gain that jumped straight to 0 would leave this peak at 0.
    for (size_t i = 0; i < 441; ++i)
        early = juce::jmax (early, std::abs (block[i]));

    EXPECT_GT (early, 0.5f);
    // Near the end the ramp allows 1 - 8000 / 8820, about 0.093, plus a margin of 0.001 for
    // rounding.
    EXPECT_LE (std::abs (block[8000]), 1.0f - 8000.0f / 8820.0f + 1.0e-3f);

    std::vector<float> after (64, 0.0f);
    channels[0] = after.data();
    // Continues from the state the first block left. The 8820 samples have used up the ramp, so
    // the output has to be exactly zero and not merely quiet.
    noise.processBlock (channels, 1, 64);

    for (auto v : after)
        EXPECT_EQ (v, 0.0f);
}

TEST_F (DspModuleScript, BadSamplesReachTheModuleAsZeros)
{
    // Held by its own pointer so that the count of destroyed modules can still be read after the
    // module is gone.
    juce::ReferenceCountedObjectPtr<RecordingFactory> factory (new RecordingFactory());
    auto module = factory->createModule ("rec");
    auto* m = instanceOf (module);
    ASSERT_NE (m, nullptr);
    m->prepareToPlay (44100.0, 4);

    BufferPtr b (new juce::VariantBuffer (4));
    (*b)[0] = std::numeric_limits<float>::quiet_NaN();
    (*b)[1] = std::numeric_limits<float>::infinity();
    (*b)[2] = 1.0e-42f;
    (*b)[3] = 0.25f;
    // The input holds a NaN, an infinity, 1e-42, which is below the smallest normal float of about
    // 1.2e-38, and one ordinary sample. The first three have to reach the module as 0, because a
    // NaN or infinity would spread through any later arithmetic.
    m->processBlock (juce::var (b.get()));

    auto* rec = dynamic_cast<RecordingModule*> (m->getModule());
    EXPECT_EQ (rec->seen, (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.25f }));
    // 0.25 passed through unchanged and the module added its 1.
    EXPECT_EQ ((*b)[3], 1.25f);

    // Index checks and subscripts.
    m->setParameter (99, 1.0);
    // The module reports 4 parameters, so index 99 is dropped before it reaches setParameter and
    // the recorded index keeps its start value.
    EXPECT_EQ (rec->lastIndex, -1);
    // The subscript path ends in the same setParameter, and reading by subscript comes back
    // through getParameter.
    m->assign (0, 0.75);
    EXPECT_EQ (rec->lastIndex, 0);
    EXPECT_TRUE (sameValue (m->getAssignedValue (0), 0.75));

    // Releasing the instance hands the module back to its factory, exactly once. Both m and rec
    // dangle from here.
    module = juce::var();
    EXPECT_EQ (factory->numDestroyed, 1);
}

TEST_F (DspModuleScript, BypassCrossfadesOnTheNextTwoBufferCall)
{
    juce::ReferenceCountedObjectPtr<RecordingFactory> factory (new RecordingFactory());
    auto module = factory->createModule ("rec");
    auto* m = instanceOf (module);
    m->prepareToPlay (44100.0, 4);

    BufferPtr l (new juce::VariantBuffer (4)), r (new juce::VariantBuffer (4));
    // The array refers to l and r themselves, so the results can be read from those two after each
    // call.
    const juce::var stereo (juce::Array<juce::var> { juce::var (l.get()), juce::var (r.get()) });

    // Dry 0, wet 1: the output is the wet signal's ramp from 1 towards 0.
    m->setBypassed (true);
    // The switch takes effect in this call: the module makes 1 from 0, and the fade scales that to
    // 1, 0.75, 0.5 and 0.25 over the four samples.
    m->processBlock (stereo);

    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ ((*l)[k], 1.0f - (float) k / 4.0f) << k;

    // Bypassed now: unchanged.
    l->buffer.clear();
    // The fade is over after one block. Were the module still running, its added 1 would show in
    // the cleared left buffer.
    m->processBlock (stereo);
    EXPECT_EQ ((*l)[0], 0.0f);

    // Back on: the wet signal fades in.
    m->setBypassed (false);
    // With dry 0 and wet 1 the samples are 0, 0.25, 0.5 and 0.75; the full level is reached only
    // after the block's end.
    m->processBlock (stereo);

    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ ((*l)[k], (float) k / 4.0f) << k;

    // Single buffers never crossfade: a pending change leaves them processed.
    m->setBypassed (true);
    BufferPtr mono (new juce::VariantBuffer (4));
    m->processBlock (juce::var (mono.get()));
    // 0 plus the module's 1, without a ramp, although bypass was just requested.
    EXPECT_EQ ((*mono)[0], 1.0f);
}

TEST_F (DspModuleScript, ProcessingAllocatesNothing)
{
    auto factory = DspFactory::Ptr (new TaivCoreDspFactory());

    for (auto* name : ScriptingDsp::getCoreModuleNames())
    {
        auto module = factory->createModule (name);
        auto* m = instanceOf (module);
        ASSERT_NE (m, nullptr) << name;
        m->prepareToPlay (44100.0, 512);

        BufferPtr l (new juce::VariantBuffer (512)), r (new juce::VariantBuffer (512));
        const juce::var stereo (juce::Array<juce::var> { juce::var (l.get()), juce::var (r.get()) });

        // Counting starts after the module, the buffers and the array are made, because those
        // steps do allocate. What follows has to manage with the memory obtained until here.
        const ScopedAllocationCounter count;
        // Each module's own processing, then the bypass fade and the bypassed path.
        m->processBlock (stereo);
        m->processBlock (stereo);
        m->setBypassed (true);
        m->processBlock (stereo);
        m->processBlock (stereo);
        m->setParameter (0, 0.5);
        // Also covers the single-buffer path while the module is bypassed.
        m->processBlock (juce::var (l.get()));
        EXPECT_EQ (count.getNumHeapCalls(), 0u) << name;
    }
}

TEST_F (DspModuleScript, ParameterChangesWhileAnotherThreadProcesses)
{
    auto factory = DspFactory::Ptr (new TaivCoreDspFactory());
    auto module = factory->createModule ("sine");
    auto* m = instanceOf (module);
    m->prepareToPlay (44100.0, 64);

    BufferPtr l (new juce::VariantBuffer (64)), r (new juce::VariantBuffer (64));
    const juce::var stereo (juce::Array<juce::var> { juce::var (l.get()), juce::var (r.get()) });
    std::atomic<bool> stop { false };

    // The thread uses the locals by reference, so it has to be joined before the test returns.
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            // Cleared before each block, so the bound checked at the end concerns one block's
            // output and not a sum over many.
            l->buffer.clear();
            m->processBlock (stereo);
        }
    });

    // Moves the frequency from 100 to 2099 while blocks are running, to make the two threads meet
    // in the module.
    for (int i = 0; i < 2000; ++i)
        m->setParameter (ScriptingDsp::SineGenerator::Frequency, 100.0 + i);

    stop.store (true);
    // The buffer is read only after the join; earlier the other thread could still be writing to
    // it.
    audio.join();

    for (int i = 0; i < 64; ++i)
        EXPECT_LE (std::abs ((*l)[i]), 1.0f);
}

} // namespace taiv::test
