/*
 * Checks the handles a script gets from Synth for modules that hold audio files, slider packs or
 * display buffers. Each test builds a script that stores its handles in Globals, fetches them with
 * object() and compares what they hand out with the module's own data. Handles to a module that
 * was not found or has been removed remain usable objects that answer with zero, an empty string
 * or void.
 */
#include "tests/scripting/api/ComplexDataFixture.h"

#include "scripting/objects/ScriptComplexDataReference.h"
#include "scripting/objects/ScriptingDataHandles.h"

namespace taiv::test
{
namespace
{
using namespace ScriptingObjects;

/** A MIDI module with two display buffers. */
struct RingModule : public TestMidiProcessor,
                    public ProcessorWithStaticExternalData
{
    // The final 2 is the number of display buffers, so the valid indexes are 0 and 1.
    RingModule (MainController* mc, const juce::String& id)
        : TestMidiProcessor (mc, id), ProcessorWithStaticExternalData (mc, 0, 0, 0, 2)
    {
    }

    // Clears the weak references first, so holders see null before the base classes are torn down.
    ~RingModule() override { masterReference.clear(); }
    juce::Identifier getType() const override { return "RingModule"; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (RingModule)
};

struct DataHandles : public ComplexDataFixture
{
    // Gives null when the global is missing or holds another type, which is why callers assert
    // first. The pointer adds no reference; the global keeps the object alive.
    template <typename Type>
    Type* object (const char* name) { return dynamic_cast<Type*> (global (name).getObject()); }
};

TEST_F (DataHandles, AudioSampleHandlesUseTheFirstAudioFile)
{
    build ("Globals.a = Synth.getAudioSampleProcessor(\"Data\");\n"
           "Globals.none = Synth.getAudioSampleProcessor(\"Nobody\");\n");
    auto* a = object<ScriptingAudioSampleProcessor> ("a");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getObjectName().toString(), "AudioSampleProcessor");
    EXPECT_EQ (a->getModule(), module);
    EXPECT_EQ (a->getNumConstants(), module->getNumAttributes()) << "no extra constant";

    auto* buffer = module->getAudioFile (0);
    juce::AudioBuffer<float> audio (1, 2000);
    audio.clear();
    buffer->loadBuffer (audio, 44100.0);

    // An end before the start gives an empty range at the start, 1000 to 1000, not a length of
    // -500.
    a->setSampleRange (1000, 500);
    EXPECT_EQ (a->getSampleStart(), 1000);
    EXPECT_EQ (a->getSampleLength(), 0);

    // The second argument is an end position, not a length: 300 - 100 = 200 samples.
    a->setSampleRange (100, 300);
    EXPECT_EQ (a->getSampleStart(), 100);
    EXPECT_EQ (a->getSampleLength(), 200);

    const auto before = a->getFilename();
    a->setFile (before);
    EXPECT_EQ (a->getFilename(), before);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (100, 300)) << "the same reference loads nothing";

    const auto file = a->getAudioFile (0);
    auto* ref = dynamic_cast<ScriptAudioFile*> (file.getObject());
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getBuffer(), buffer);

    // An unknown module name still gives the script a handle object, so its methods can be called
    // without a check.
    auto* none = object<ScriptingAudioSampleProcessor> ("none");
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->getInstanceName().toString(), "Invalid Processor");
    EXPECT_EQ (none->getSampleLength(), 0);
    EXPECT_EQ (none->getFilename(), "");
    EXPECT_TRUE (none->getAudioFile (0).isVoid());

    // The global still holds the handle, so the pointer stays valid while the module behind it
    // goes away.
    removeModule();
    EXPECT_TRUE (a->referenceIsGone());
    EXPECT_EQ (a->getSampleLength(), 0);
    EXPECT_EQ (a->getFilename(), "");
    // Setters on a handle without a module do nothing, just as the getters return empty values.
    a->setSampleRange (0, 10);
    EXPECT_TRUE (reports.getReports().isEmpty()) << "an invalid handle raises nothing";
}

TEST_F (DataHandles, SliderPackHandlesHandOutReferences)
{
    build ("Globals.p = Synth.getSliderPackProcessor(\"Data\");\n"
           "Globals.none = Synth.getSliderPackProcessor(\"Nobody\");\n");
    auto* p = object<ScriptSliderPackProcessor> ("p");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getObjectName().toString(), "SliderPackProcessor");

    // Uses index 1 because a getter that ignored its argument and returned the first pack would
    // pass with 0.
    const auto pack = p->getSliderPack (1);
    auto* ref = dynamic_cast<ScriptSliderPackData*> (pack.getObject());
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getSliderPack(), module->getSliderPack (1));

    EXPECT_TRUE (object<ScriptSliderPackProcessor> ("none")->getSliderPack (0).isVoid());

    removeModule();
    // The handle was valid a moment ago, so this shows that it looks at the module again on each
    // call.
    EXPECT_TRUE (p->getSliderPack (0).isVoid());
}

TEST_F (DataHandles, DisplayBufferSourcesCheckTheirIndex)
{
    auto* rings = new RingModule (&mc, "Rings");
    // The module has to be in the chain before the script is built, because the script looks it up
    // by its ID in onInit.
    synth->getMidiProcessorChain()->getHandler()->add (rings, nullptr);

    build ("Globals.d = Synth.getDisplayBufferSource(\"Rings\");\n");
    auto* d = object<ScriptDisplayBufferSource> ("d");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getObjectName().toString(), "DisplayBufferSource");

    // The nearest invalid indexes on either side of 0 and 1.
    for (int index : { -1, 2 })
        EXPECT_TRUE (d->getDisplayBuffer (index).isVoid()) << index;

    // Keeps the returned object alive while the raw pointer below is in use.
    const auto second = d->getDisplayBuffer (1);
    auto* ref = dynamic_cast<ScriptRingBuffer*> (second.getObject());
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getRingBuffer(), rings->getDisplayBuffer (1));

    // Outside onInit the lookup finds nothing.
    auto* late = new ScriptDisplayBufferSource (processor, nullptr);
    // The var takes a counted reference and frees the object when the test ends.
    juce::var keep (late);
    EXPECT_TRUE (late->referenceIsGone());
    EXPECT_TRUE (late->getDisplayBuffer (0).isVoid());
}

} // namespace
} // namespace taiv::test
