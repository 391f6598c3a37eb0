/*
 * Writes small wavetable banks into a temporary home and checks how a WavetableSynth finds, loads,
 * plays, replaces and restores them. A bank is a value tree with one child per note, made by
 * makeSet and saved by writeBank below the rig's audio folder, from where loadBank or the
 * LoadedBankIndex attribute picks it by position. Loaded sets appear as sounds of the synth, so
 * the number of sounds tells which bank was taken. Files must be written before the bank is
 * loaded, and a bank loaded before the note starts.
 */
#include "GeneratorRig.h"

#include "controller/FrontendHandler.h"
#include "modules/ModulatorChain.h"
#include "modules/generators/WavetableSynth.h"
#include "pools/ExpansionHandler.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
/** One set of a bank: numTables single sine cycles, table j with peak peaks[j]. */
juce::ValueTree makeSet (int note, juce::Array<float> peaks, int length = 256, bool writeAmount = true)
{
    // The tables lie back to back as 32 bit floats, with no length stored: it follows from the
    // data size and the number of tables. Five tables of 256 samples take 5 * 256 * 4 = 5120
    // bytes.
    juce::MemoryBlock data ((size_t) (peaks.size() * length) * sizeof (float));
    auto* f = static_cast<float*> (data.getData());

    for (int j = 0; j < peaks.size(); ++j)
        for (int i = 0; i < length; ++i)
            f[j * length + i] = peaks[j] * (float) std::sin (2.0 * 3.141592653589793 * i / length);

    juce::ValueTree set ("wavetable");
    set.setProperty ("data", data, nullptr);

    // Without this property the loader assumes 64 tables, which the test of unplayable sets relies
    // on.
    if (writeAmount)
        set.setProperty ("amount", peaks.size(), nullptr);

    set.setProperty ("noteNumber", note, nullptr);
    set.setProperty ("sampleRate", 44100.0, nullptr);
    return set;
}

void writeBank (const juce::File& f, std::initializer_list<juce::ValueTree> sets)
{
    juce::ValueTree bank ("wavetables");

    for (auto s : sets)
        bank.addChild (s, -1, nullptr);

    // Creates the folders for names such as "sub/b.zvq", which the stream would not do.
    f.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file appends to it. Without the deletion a bank written a
    // second time would sit behind the old one, and a reader would still find the old tree first.
    f.deleteFile();
    juce::FileOutputStream out (f);
    bank.writeToStream (out);
}

// Rising peaks make the table that plays recognisable from the level of the output alone.
const juce::Array<float> fivePeaks { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };

struct WavetableRig : public GeneratorRig
{
    WavetableRig() : GeneratorRig ("WavetableSynth")
    {
        addFlatEnvelope();
        // The lookup is done in the constructor's body because the members, home among them, are
        // built by then.
        folder = FrontendHandler::getAudioFilesFolder();
    }

    WavetableSynth& wt() { return as<WavetableSynth>(); }

    TemporaryHome home; // before the rig's folder is looked up
    juce::File folder;
};
} // namespace

TEST (WavetableSynth, AttributesAndTheTableIndexChain)
{
    WavetableRig r;
    auto& w = r.wt();

    EXPECT_EQ (w.getAttributeId (4), juce::Identifier ("HqMode"));
    EXPECT_EQ (w.getAttributeId (5), juce::Identifier ("LoadedBankIndex"));
    // HqMode and LoadedBankIndex take indices 4 and 5, so 6 is the first index without an
    // attribute.
    EXPECT_EQ (w.getAttribute (6), -1.0f);
    EXPECT_EQ (w.getDefaultValue (4), 0.0f);
    EXPECT_EQ (w.getNumChildProcessors(), 5);
    EXPECT_EQ (w.getChildProcessor (4)->getId(), "Table Index");
    EXPECT_EQ (w.getChildProcessor (4)->getColour(), juce::Colour (0xff4d54b3));
    EXPECT_TRUE (w.getEditorStateIds().contains ("TableIndexChainShown"));

    // As a switch, HqMode is on only above 0.5. Both states are checked on a voice as well, since
    // the attribute has to be passed on to the voices.
    w.setAttribute (WavetableSynth::HqMode, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (w.getAttribute (WavetableSynth::HqMode), 0.0f);
    EXPECT_FALSE (static_cast<WavetableSynthVoice*> (w.getVoiceAt (3))->isHqMode());
    w.setAttribute (WavetableSynth::HqMode, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (static_cast<WavetableSynthVoice*> (w.getVoiceAt (3))->isHqMode());

    for (int i : { 0, 64, 127 })
        EXPECT_EQ (w.getTableGain (i), 1.0f);
}

TEST (WavetableSynth, BanksAreFoundBelowTheAudioFolderSortedIgnoringCase)
{
    WavetableRig r;
    // The two banks differ in their number of sets, one here and two in A.zvq, so the sounds show
    // which one was loaded. The wav file must not be listed.
    writeBank (r.folder.getChildFile ("sub/b.zvq"), { makeSet (60, { 1.0f }) });
    writeBank (r.folder.getChildFile ("A.zvq"), { makeSet (61, { 1.0f }), makeSet (62, { 1.0f }) });
    r.folder.getChildFile ("c.wav").create();

    auto& w = r.wt();
    const auto files = w.getBankFiles();
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "A.zvq");

    // Bank indices start at 1 and 0 means no bank. Index 1 is therefore files[0], A.zvq with two
    // sets, and index 2 the bank in the sub folder with one.
    EXPECT_TRUE (w.loadBank (1).wasOk());
    EXPECT_EQ (w.getNumSounds(), 2);
    EXPECT_EQ (w.getAttribute (WavetableSynth::LoadedBankIndex), 1.0f);

    w.setAttribute (WavetableSynth::LoadedBankIndex, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (w.getNumSounds(), 1);

    EXPECT_TRUE (w.loadBank (0).wasOk());
    EXPECT_EQ (w.getNumSounds(), 0);

    // With two files, index 3 is past the end. It fails and leaves the synth without sounds.
    const auto past = w.loadBank (3);
    EXPECT_TRUE (past.failed());
    EXPECT_EQ (w.getNumSounds(), 0);
}

// While an expansion is the current whole instrument its own banks are the
// ones to choose from; in any other mode the project's stay.
TEST (WavetableSynth, BanksComeFromTheCurrentFullInstrumentExpansion)
{
    struct Case { const char* setting; bool makeCurrent; int expectedSounds; };
    // The project's bank has two sets and the expansion's has one, so 1 expected sound means that
    // the expansion was used. That needs both the "Full" setting and the expansion being current.
    const Case cases[] = { { "Full", true, 1 }, { "Full", false, 2 }, { "FilesOnly", true, 2 } };

    for (const auto& c : cases)
    {
        WavetableRig r;
        writeBank (r.folder.getChildFile ("project.zvq"), { makeSet (61, { 1.0f }), makeSet (62, { 1.0f }) });

        PrivateTempFolder expansions;
        const auto pads = expansions.get().getChildFile ("Pads");
        pads.createDirectory();
        pads.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pads\"/>");
        writeBank (pads.getChildFile ("AudioFiles/pads.zvq"), { makeSet (60, { 1.0f }) });

        // Declared after the rig and the folder, the handler is destroyed before either of them,
        // which matters as it is given a pointer to the rig's controller.
        ExpansionHandler handler (&r.mc);
        handler.setExpansionTypeFromSetting (c.setting);
        handler.setExpansionRootFolder (expansions.get());
        ASSERT_TRUE (handler.createAvailableExpansions()) << c.setting;

        if (c.makeCurrent)
            handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);

        const auto files = r.wt().getBankFiles();
        // One file is found in each case, from either place, so this count cannot tell the two
        // apart; the number of sounds below does.
        ASSERT_EQ (files.size(), 1) << c.setting;
        EXPECT_TRUE (r.wt().loadBank (1).wasOk());
        EXPECT_EQ (r.wt().getNumSounds(), c.expectedSounds) << c.setting << (c.makeCurrent ? " current" : " none current");

        handler.setDefaultHandler (nullptr);
    }
}

TEST (WavetableSynth, PlaysTheSetOfItsNoteAtTheSetsPitch)
{
    WavetableRig r;
    // The sets differ in table length to show that the length does not change the pitch. Note 69
    // steps through 256 samples at 440 * 256 / 44100, about 2.55 per output sample; note 57
    // through 100 samples at about 0.5.
    writeBank (r.folder.getChildFile ("bank.zvq"), { makeSet (69, { 1.0f }), makeSet (57, { 1.0f }, 100) });
    ASSERT_TRUE (r.wt().loadBank (1).wasOk());

    r.noteOn (69);
    auto out = r.render (16384);
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 16384, 44100.0), 440.0, 0.1);
    EXPECT_NEAR (peakOf (out, 0), 1.0f, 0.001f);

    WavetableRig other;
    writeBank (other.folder.getChildFile ("bank.zvq"), { makeSet (57, { 1.0f }, 100) });
    ASSERT_TRUE (other.wt().loadBank (1).wasOk());
    other.noteOn (57);
    auto low = other.render (16384);
    EXPECT_NEAR (measureFrequency (low.getReadPointer (0), 0, 16384, 44100.0), 220.0, 0.1);

    // A note without a set starts no voice.
    other.noteOn (58);
    other.renderBlock();
    // The one active voice is that of note 57, which was not released.
    EXPECT_EQ (other.synth->getNumActiveVoices(), 1);
}

TEST (WavetableSynth, TableIndexChoosesTheTableAndItsGain)
{
    struct Case { float indexLevel; bool emptyChain; int gainIndex; float expectedPeak; };

    // Peaks 0.2 .. 1.0: the loudest table plays at its peak, the others keep their level.
    const Case cases[] = {
        { 1.0f, true, 127, 1.0f },   // an empty chain reads 1: the last table
        { 0.5f, false, 64, 0.6f },   // t = 2: table 2 at full weight
        { 0.0f, false, 0, 0.2f },
    };

    for (const auto& c : cases)
    {
        WavetableRig r;
        writeBank (r.folder.getChildFile ("bank.zvq"), { makeSet (69, fivePeaks) });
        ASSERT_TRUE (r.wt().loadBank (1).wasOk());

        // Only the expected entry halves the level. If the synth read the gain from a different
        // one, the peak would be twice the expected value.
        for (int i = 0; i < 128; ++i)
            r.wt().setTableGain (i, i == c.gainIndex ? 0.5f : 1.0f);

        if (! c.emptyChain)
        {
            auto* chain = dynamic_cast<ModulatorChain*> (r.wt().getChildProcessor (WavetableSynth::TableIndexModulation));
            chain->getHandler()->add (new HoldEnvelope (&r.mc, "Index", r.synth->getVoiceAmount(), c.indexLevel), nullptr);
            // The chain has changed since the rig was set up, so the synth is prepared again
            // before the note starts.
            r.synth->prepareToPlay (r.sampleRate, r.blockSize);
        }

        r.noteOn (69);
        auto out = r.render (4096);
        EXPECT_NEAR (peakOf (out, 0, 1024), 0.5f * c.expectedPeak, 0.002f) << c.indexLevel;
        EXPECT_EQ (out.getSample (0, 700), out.getSample (1, 700));
    }

    WavetableRig r;
    // Positions outside 0 to 1 are limited to the ends: -3 reads entry 0 and 7 reads entry 127.
    EXPECT_EQ (r.wt().getTableGainValue (-3.0f), r.wt().getTableGain (0));
    r.wt().setTableGain (127, 0.25f);
    EXPECT_EQ (r.wt().getTableGainValue (7.0f), 0.25f);
}

TEST (WavetableSynth, UnplayableSetsAreRefusedAndTheRestLoads)
{
    WavetableRig r;
    // A set needs 1 to 64 tables, so 0, -2 and 65 are refused. With 65 the 1280 samples would
    // still give 19 per table, so it is the count that rules the set out.
    auto zeroAmount = makeSet (60, fivePeaks);
    zeroAmount.setProperty ("amount", 0, nullptr);
    auto negative = makeSet (61, fivePeaks);
    negative.setProperty ("amount", -2, nullptr);
    auto tooMany = makeSet (62, fivePeaks);
    tooMany.setProperty ("amount", 65, nullptr);
    // 10 samples shared by 20 tables leave no whole sample for a table.
    auto noLength = makeSet (63, { 1.0f }, 10);
    noLength.setProperty ("amount", 20, nullptr);
    auto silent = makeSet (64, { 0.0f, 0.0f });
    // No amount is written, and 64 tables of 16 samples match the 64 assumed in that case. This is
    // also the largest number allowed, so the set loads.
    auto noAmount = makeSet (65, juce::Array<float> (std::vector<float> (64, 1.0f).data(), 64), 16, false);

    writeBank (r.folder.getChildFile ("bank.zvq"), { zeroAmount, negative, tooMany, noLength, silent, noAmount, makeSet (69, fivePeaks) });

    // A failed result does not mean an empty synth: the message names the refused sets, while the
    // two good ones, notes 65 and 69, are loaded.
    const auto result = r.wt().loadBank (1);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("note 60 has 0 tables"));
    EXPECT_TRUE (result.getErrorMessage().contains ("note 63 has tables of no length"));
    EXPECT_TRUE (result.getErrorMessage().contains ("note 64 holds only silent tables"));
    ASSERT_EQ (r.wt().getNumSounds(), 2);
    EXPECT_EQ (static_cast<WavetableSound*> (r.wt().getSound (0).get())->getNumTables(), 64);

    // A file that is no value tree gives no sets and says so.
    r.folder.getChildFile ("bank.zvq").replaceWithText ("not a tree");
    EXPECT_TRUE (r.wt().loadBank (1).failed());
    // The sounds of the previous load are gone too, so a bad file does not leave the old bank
    // playing.
    EXPECT_EQ (r.wt().getNumSounds(), 0);
}

TEST (WavetableSynth, SettingTheSameBankIndexLoadsTheFileAgain)
{
    WavetableRig r;
    const auto f = r.folder.getChildFile ("bank.zvq");
    writeBank (f, { makeSet (60, { 1.0f }) });
    r.wt().setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (r.wt().getNumSounds(), 1);

    writeBank (f, { makeSet (60, { 1.0f }), makeSet (61, { 1.0f }) });
    // The index is the same as before, so the second set can appear only if setting the attribute
    // reads the file even without a change of value.
    r.wt().setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (r.wt().getNumSounds(), 2);
}

TEST (WavetableSynth, StateRoundTripReloadsTheBankAndKeepsTheGains)
{
    WavetableRig r;
    writeBank (r.folder.getChildFile ("bank.zvq"), { makeSet (60, { 1.0f }) });
    auto& w = r.wt();
    w.setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification);
    w.setAttribute (WavetableSynth::HqMode, 1.0f, juce::dontSendNotification);
    w.setTableGain (5, 0.3f);
    w.setTableGain (127, 0.7f);

    const auto tree = w.exportAsValueTree();
    ASSERT_NE (tree.getProperty ("SliderPackData").getBinaryData(), nullptr);
    // 128 gains of 4 bytes each, 512 bytes in total.
    EXPECT_EQ (tree.getProperty ("SliderPackData").getBinaryData()->getSize(), 128u * 4u);

    // A plain rig, because a WavetableRig would bring a temporary home of its own, without the
    // bank that the restored index refers to.
    GeneratorRig other ("WavetableSynth");
    auto& o = other.as<WavetableSynth>();
    o.restoreFromValueTree (tree);
    EXPECT_EQ (o.getAttribute (WavetableSynth::HqMode), 1.0f);
    EXPECT_EQ (o.getNumSounds(), 1);
    EXPECT_FLOAT_EQ (o.getTableGain (5), 0.3f);
    EXPECT_FLOAT_EQ (o.getTableGain (127), 0.7f);

    // No pack data leaves the gains; no bank index loads none.
    auto partial = tree.createCopy();
    partial.removeProperty ("SliderPackData", nullptr);
    partial.removeProperty ("LoadedBankIndex", nullptr);
    // The two missing properties behave differently: the gains stay as they were, while a missing
    // index reads as 0 and unloads the bank.
    o.restoreFromValueTree (partial);
    EXPECT_FLOAT_EQ (o.getTableGain (5), 0.3f);
    EXPECT_EQ (o.getNumSounds(), 0);

    // A forged count is refused before anything is sized from it; a gain that is no number silences its table.
    const float notANumber[] = { std::numeric_limits<float>::quiet_NaN() };

    // The strings follow JUCE's text form of a memory block, a byte count, a dot and the encoded
    // data, here with a negative and a huge count. The third value is a real block of just one
    // float, so it reaches gain 0 and leaves the entries after it, such as gain 5, unchanged.
    for (const juce::var& forged : { juce::var ("-8.AAAA"), juce::var ("2000000000.AAAA"),
                                     juce::var (juce::MemoryBlock (notANumber, sizeof (notANumber))) })
    {
        partial.setProperty ("SliderPackData", forged, nullptr);
        o.restoreFromValueTree (partial);
        EXPECT_FLOAT_EQ (o.getTableGain (5), 0.3f) << forged.toString();
    }

    EXPECT_EQ (o.getTableGain (0), 0.0f) << "the NaN gain";
}

TEST (WavetableSynth, RendersAndReplacesBanksWithoutFreeingOnTheAudioThread)
{
    WavetableRig r;
    writeBank (r.folder.getChildFile ("bank.zvq"), { makeSet (60, fivePeaks) });
    ASSERT_TRUE (r.wt().loadBank (1).wasOk());

    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    // Starts the voice before counting, so that it holds its set when the bank is unloaded.
    r.renderBlockInto (out);

    // The set the voice plays leaves the generator while it sounds.
    ASSERT_TRUE (r.wt().loadBank (0).wasOk());

    ScopedAllocationCounter counter;

    for (int i = 0; i < 10; ++i)
    {
        // The note ends inside the counted stretch. The voice thus lets go of a set that the synth
        // no longer has, and freeing it there would show up as a heap call.
        if (i == 4)
            r.noteOff (60);

        r.renderBlockInto (out);
    }

    // Confirms that the voice did finish within the ten blocks; otherwise the count would say
    // nothing about the release of its set.
    EXPECT_EQ (r.synth->getNumActiveVoices(), 0);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
