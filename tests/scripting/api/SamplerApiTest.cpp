/*
 * Feeds the script's Sampler object input that must do no harm: search patterns too long for the
 * regex library, and numbers that fit no index. The fixture writes two short silent wav files,
 * loads them into a real sampler as a sample map and wraps that sampler in the script object.
 * Calls go by method name, and the tests compare what comes back, often with the answer to a plain
 * -1. Selections are judged by their size, as the two sounds differ in name.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "core/util/NumberText.h"
#include "core/util/RegexMatch.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "tests/support/PrivateTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::test
{
namespace
{
using ScriptingApi::Sampler;

/** A sampler of two sounds ("piano_a.wav", "organ_b.wav") and a Sampler
    object on it, owned by the interface script. */
struct SamplerApi : public ApiFixture
{
    SamplerApi()
    {
        runInit ("");
        sampler = std::make_unique<ModulatorSampler> (&mc, "S", 8);
        sampler->prepareToPlay (44100.0, 256);
        object = new Sampler (processor, sampler.get());

        juce::ValueTree map ("samplemap");
        int root = 60;

        for (auto* name : { "piano_a.wav", "organ_b.wav" })
        {
            const auto f = folder.get().getChildFile (name);
            juce::AudioBuffer<float> audio (1, 100);
            audio.clear();
            juce::WavAudioFormat wav;
            // release() hands the stream to the writer, which deletes it along with itself.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, 100);
            // Destroying the writer completes the wav header and closes the file, which must
            // happen before the map is loaded below.
            writer = nullptr;

            juce::ValueTree s ("sample");
            s.setProperty ("FileName", f.getFullPathName(), nullptr);
            // Each sound covers just its own root key, 60 for the first and 61 for the second, so
            // the two never overlap.
            s.setProperty ("Root", root, nullptr).setProperty ("LoKey", root, nullptr).setProperty ("HiKey", root, nullptr);
            ++root;
            s.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1, nullptr);
            map.appendChild (s, nullptr);
        }

        sampler->getSampleMap()->loadFromValueTree (map);
    }

    ~SamplerApi() override
    {
        // The object was given a raw pointer to the sampler, so it is let go first.
        object = nullptr;
        sampler = nullptr;
    }

    juce::var call (const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (object->findFunction (method, slot, numArgs)) << method;
        // The count passed is the one the method declares, so args must hold at least that many
        // values.
        return object->callFunction (slot, args.begin(), numArgs);
    }

    // size() is 0 for a var that is not an array, so such a result counts as nothing selected.
    int numSelected (const char* pattern) { return call ("createSelection", { pattern }).size(); }

    PrivateTempFolder folder;
    std::unique_ptr<ModulatorSampler> sampler;
    juce::ReferenceCountedObjectPtr<Sampler> object;
};

// The limit is tried from both sides. The last pattern is an "o" and pairs of ".?", 1 + 2 * ((max
// - 1) / 2) characters, which never exceeds the maximum; it finds both sounds because "piano_a"
// and "organ_b" each contain an "o".
TEST_F (SamplerApi, PatternsTooLongToSearchSelectNothing)
{
    ASSERT_EQ (sampler->getNumSounds(), 2);
    // Shows that searching works and tells the sounds apart, so the zero below is due to the
    // pattern's length.
    ASSERT_EQ (numSelected ("piano"), 1);

    // A million characters would exhaust the stack of the library's compiler.
    const auto million = juce::String::repeatedString ("a", 1000000);
    EXPECT_EQ (call ("createSelection", { million }).size(), 0);

    // The dot matches any character, so both sounds are selected, and the steps below start from
    // 2.
    call ("selectSounds", { "." });
    EXPECT_EQ (call ("getNumSelectedSounds"), juce::var (2));

    // Adding or removing with such a pattern changes nothing; replacing empties
    // the selection, as a malformed expression does.
    call ("selectSounds", { "add:" + million });
    EXPECT_EQ (call ("getNumSelectedSounds"), juce::var (2));
    call ("selectSounds", { "sub:" + million });
    EXPECT_EQ (call ("getNumSelectedSounds"), juce::var (2));
    // Without a prefix the pattern replaces the selection, so the two sounds selected until now
    // are dropped.
    call ("selectSounds", { million });
    EXPECT_EQ (call ("getNumSelectedSounds"), juce::var (0));
    call ("selectSounds", { "[" });
    EXPECT_EQ (call ("getNumSelectedSounds"), juce::var (0));

    // The longest pattern still searched.
    EXPECT_EQ (call ("createSelection", { "o" + juce::String::repeatedString (".?", (maxRegexPatternLength - 1) / 2) }).size(), 2);
}

TEST_F (SamplerApi, HostileNumbersGiveTheNeutralResult)
{
    // The last two values lie just outside the int range: 2147483648 is one above the largest int
    // and -2147483649 one below the smallest. Narrowed by wrapping, the second would become
    // 2147483647, a large positive index.
    const juce::var hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                                  (juce::int64) 2147483648LL, (juce::int64) -2147483649LL };

    for (auto& v : hostile)
    {
        const auto text = numberText::toText (v);
        // The getters must answer as they do for -1. The two arguments of getSoundProperty are
        // tried one at a time, so that neither check can hide behind the other.
        EXPECT_EQ (call ("getSoundProperty", { v, 0 }).toString(), call ("getSoundProperty", { -1, 0 }).toString()) << text;
        EXPECT_EQ (call ("getSoundProperty", { 2, v }).toString(), call ("getSoundProperty", { 2, -1 }).toString()) << text;
        EXPECT_EQ (call ("getRRGroupsForMessage", { v, v }), call ("getRRGroupsForMessage", { -1, -1 })) << text;
        EXPECT_EQ (call ("getMicPositionName", { v }).toString(), call ("getMicPositionName", { -1 }).toString()) << text;
        EXPECT_EQ (call ("getAttribute", { v }).toString(), call ("getAttribute", { -1 }).toString()) << text;
        EXPECT_EQ (call ("isNoteNumberMapped", { v }), juce::var (false)) << text;

        // Read anew in each round, since a finite value from an earlier round may have been
        // stored.
        const auto before = call ("getAttribute", { 0 });
        call ("setAttribute", { 0, v });
        // These calls have no result to compare; they pass by returning without a throw.
        call ("setActiveGroup", { v });
        call ("setRRGroupVolume", { v, v });
        call ("setSoundProperty", { v, v, v });
        call ("setSoundPropertyForSelection", { v, v });
        call ("setMultiGroupIndex", { v, true });
        call ("createSelectionFromIndexes", { v });

        // Only NaN and the infinities are required to leave attribute 0 untouched; 1e300 and the
        // two integers are finite and may change it.
        if (! std::isfinite ((double) v))
        {
            EXPECT_EQ (call ("getAttribute", { 0 }), before) << text;
        }
    }
}

} // namespace
} // namespace taiv::test
