/*
 * Runs File objects through loading and writing of audio and MIDI files in a private folder. Most
 * tests put a File object into Globals.f, compile a short script that uses it, and read the answer
 * from Globals.r; the files on disk are then checked with JUCE's own readers where the script's
 * view is not enough. Refused input shows up in three ways, which the tests keep apart: a script
 * error, a false result or a void value. Other tests feed files whose headers or sizes are extreme
 * and bound the memory or the moves that loading takes.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/platform/Platform.h"
#include "modules/TaivMidiSequence.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MidiFileShapes.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>


namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptFile;
using ScriptingObjects::ScriptingMessageHolder;

/** Scripts of the interface processor with File objects of a private folder in Globals. */
struct AudioMidiFiles : public ApiFixture
{
    juce::File path (const juce::String& name) const { return temp.get().getChildFile (name); }

    /** Globals.f is a File object for `name`; the script leaves its answer in Globals.r. */
    juce::var run (const juce::String& name, const juce::String& code)
    {
        // Globals.f has to be set before compiling, because the test code runs during the script's
        // init. Each call makes a new File object, so nothing carries over from an earlier one.
        mc.getGlobalVariableObject()->setProperty ("f", juce::var (new ScriptFile (processor, path (name))));
        runInit (code);
        return global ("r");
    }

    /** The failure text of a script (empty when it ran). */
    juce::String errorOf (const juce::String& name, const juce::String& code)
    {
        mc.getGlobalVariableObject()->setProperty ("f", juce::var (new ScriptFile (processor, path (name))));
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        // Compiles directly instead of through runInit, since the compile result carries the error
        // message that the caller wants to inspect.
        const auto r = compileWith (code);
        return r.r.failed() ? r.r.getErrorMessage() : juce::String();
    }

    // Reads a file back without the script classes, so a fault in loadAsAudioFile can't hide one
    // in writeAudioFile. The result is null when the content is not a WAV file.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::String& name) const
    {
        juce::WavAudioFormat wav;
        // The released stream passes to the reader. The true argument deletes the stream if no
        // reader can be made.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (path (name).createInputStream().release(), true));
    }

    // Fills each channel with one constant: 0.25 in the first, 0.5 in the second. 24-bit samples
    // hold both exactly, so tests can compare them without a tolerance.
    void writeWav (const juce::String& name, int numChannels, int numSamples) const
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (float) (c + 1) * 0.25f);

        juce::WavAudioFormat wav;
        // The writer owns the output stream. It completes the header when it is destroyed at the
        // end of this method, so the file is finished once the method returns.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (path (name)), 44100.0,
                                                                         (unsigned int) numChannels, 24, {}, 0));
        // A fatal assertion leaves just this helper; the calling test goes on.
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, numSamples);
    }

    PrivateTempFolder temp { "taiv_audio_midi_files" };
};
} // namespace

TEST_F (AudioMidiFiles, LoadingGivesOneBufferPerChannel)
{
    writeWav ("stereo.wav", 2, 100);
    writeWav ("mono.wav", 1, 50);

    // Two channels come back as an array of buffers: a.length is the channel count and a[1][3] is
    // a sample of the second channel.
    run ("stereo.wav", "var a = Globals.f.loadAsAudioFile(); Globals.r = [a.length, a[0].length, a[1].length, a[0][3], a[1][3]];");
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 2, 100, 100, 0.25, 0.5 }));

    // One channel comes back as the buffer itself, so a.length is 50 samples and Array.isArray is
    // false.
    run ("mono.wav", "var a = Globals.f.loadAsAudioFile(); Globals.r = [a.length, a[49], Array.isArray(a)];");
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 50, 0.25, false }));
}

TEST_F (AudioMidiFiles, AHeaderClaimingMoreThanTheFileHoldsReadsWhatIsThere)
{
    writeWav ("claims.wav", 1, 100);
    ASSERT_TRUE (test::inflateWavDataClaim (path ("claims.wav")));
    const auto fileBytes = (int) path ("claims.wav").getSize();

    run ("claims.wav", "Globals.r = Globals.f.loadAsAudioFile().length;");
    // A 24-bit mono sample takes 3 bytes, so a file of 390 bytes could not hold more than 130. The
    // limit ignores the header and is therefore slightly generous, while the 100 written samples
    // must still arrive.
    EXPECT_LE ((int) global ("r"), fileBytes / 3);
    EXPECT_GE ((int) global ("r"), 100);
}

TEST_F (AudioMidiFiles, ACompressedFileClaimingALongLengthTakesRoomForWhatItHolds)
{
    for (const auto& c : compressedLongClaims)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.bytes();
        const auto name = juce::String ("claims") + c.extension;
        ASSERT_TRUE (path (name).replaceWithData (bytes.getData(), bytes.getSize()));

        // Counting starts after the file is written, so the test's own buffers stay out. The
        // largest single block is what matters: a buffer sized by the claimed length would show up
        // there.
        ScopedAllocationCounter counter;
        run (name, "Globals.r = Globals.f.loadAsAudioFile().length;");
        EXPECT_LE (counter.getLargestAllocation(), roomForHeldClaims);
        // The decoded length is held to a range, not an exact figure: more than half of the
        // samples present, and at most 4096 above them.
        EXPECT_GT ((int) global ("r"), heldClaimSamples / 2);
        EXPECT_LE ((int) global ("r"), heldClaimSamples + 4096);
    }
}

TEST_F (AudioMidiFiles, LoadingErrorsNameTheFile)
{
    path ("text.wav").replaceWithText ("no audio here");

    // Unreadable content is reported with the short file name, but a missing file with its full
    // path.
    EXPECT_TRUE (errorOf ("text.wav", "Globals.f.loadAsAudioFile();").contains ("File text.wav can not be opened"));
    const auto missing = path ("missing.wav").getFullPathName();
    EXPECT_TRUE (errorOf ("missing.wav", "Globals.f.loadAsAudioFile();").contains ("File " + missing + " does not exist"));
}

TEST_F (AudioMidiFiles, ChannelAndBitCountsNearFourBillionAreAnInvalidFormat)
{
    // JUCE reads both counts of the second COMM chunk from negative fields:
    // their product overflowed a 64-bit integer.
    const juce::uint8 bytes[] = {
        'F', 'O', 'R', 'M', 0x00, 0x00, 0x00, 0x2e, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M',
        0x00, 0x00, 0x00, 0x12, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40, 0x0e, 0xac, 0x44,
        0x00, 0x2e, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0x00, 0x10, 0x40, 0x0e, 0xac, 0x44,
        0x00, 0x01, 0x75, 0xff, 0x8a, 0x00, 0x77, 0xff, 0x88, 0x00, 0x79, 0xfc, 0x86, 0x00, 0x7b, 0x10,
        0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10 };
    ASSERT_TRUE (path ("counts.aif").replaceWithData (bytes, sizeof (bytes)));

    // The message differs from the one for a file that can not be opened.
    EXPECT_TRUE (errorOf ("counts.aif", "Globals.f.loadAsAudioFile();").contains ("File counts.aif has an invalid sample format"));
}

// A flat array of numbers becomes one channel, and an array of arrays becomes one channel per
// inner array.
TEST_F (AudioMidiFiles, WritingSortsTheDataIntoChannels)
{
    // 100 numbers with a NaN, an infinity and a denormal: all three become 0.
    run ("mono.wav", "var a = []; for (i = 0; i < 100; i++) a.push(0.5);\n"
                     "a[3] = Math.sqrt(-1); a[4] = 1.0 / 0.0; a[5] = 1.0e-40;\n"
                     "Globals.r = Globals.f.writeAudioFile(a, 44100, 24);");
    EXPECT_TRUE ((bool) global ("r"));

    {
        auto r = open ("mono.wav");
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->numChannels, 1u);
        EXPECT_EQ (r->lengthInSamples, 100);
        juce::AudioBuffer<float> b (1, 100);
        r->read (&b, 0, 100, 0, true, true);
        EXPECT_FLOAT_EQ (b.getSample (0, 2), 0.5f);

        // The comparison is exact: the replaced values must be true zeros, not merely small.
        for (int i : { 3, 4, 5 })
            EXPECT_EQ (b.getSample (0, i), 0.0f) << i;
    }

    // The upper-case extension is accepted here, unlike .MID for MIDI files further down.
    run ("stereo.WAV", "var l = []; var rt = []; for (i = 0; i < 100; i++) { l.push(0.25); rt.push(-0.5); }\n"
                       "Globals.r = Globals.f.writeAudioFile([l, rt], 48000, 16);");
    EXPECT_TRUE ((bool) global ("r"));
    auto stereo = open ("stereo.WAV");
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->numChannels, 2u);
    EXPECT_EQ (stereo->lengthInSamples, 100);
    EXPECT_EQ (stereo->sampleRate, 48000.0);

    // A single inner array gives a mono file, just as a flat array does.
    run ("inner.wav", "var l = []; for (i = 0; i < 10; i++) l.push(0.25); Globals.r = Globals.f.writeAudioFile([l], 44100, 16);");
    EXPECT_TRUE ((bool) global ("r"));
    EXPECT_EQ (open ("inner.wav")->numChannels, 1u);

    // Round trip of a written file through loadAsAudioFile.
    run ("mono.wav", "var a = Globals.f.loadAsAudioFile(); Globals.r = [a.length, a[3], a[0]];");
    // Index 3 held the NaN, so it reads 0.0. The 0.5 survives 24 bits unchanged.
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 100, 0.0, 0.5 }));
}

TEST_F (AudioMidiFiles, WritingRefusesWhatItCannotWrite)
{
    // These two must exist beforehand: the text file shows that a refusal leaves old content
    // alone, and the folder occupies the target name.
    path ("keep.txt").replaceWithText ("kept");
    path ("folder.wav").createDirectory();

    // The data is script source pasted into the call, so a case can pass something that is not an
    // array, such as 5.
    struct Case
    {
        const char* name;
        const char* data;
        int bits;
    };

    const Case cases[] = {
        { "keep.txt", "[0.1, 0.2]", 16 },        // no format for the extension
        { "folder.wav", "[0.1, 0.2]", 16 },      // a folder
        { "empty.wav", "[]", 16 },               // no channel
        { "uneven.wav", "[[0.1, 0.2], [0.1]]", 16 }, // a shorter second channel
        { "bits.wav", "[0.1, 0.2]", 13 },        // no writer for this depth
        { "number.wav", "5", 16 },
    };

    for (const auto& c : cases)
    {
        run (c.name, juce::String ("Globals.r = Globals.f.writeAudioFile(") + c.data + ", 44100, " + juce::String (c.bits) + ");");
        // A refused write returns false and lets the script run on, where a failed load stops it
        // with an error.
        EXPECT_FALSE ((bool) global ("r")) << c.name;
    }

    EXPECT_EQ (path ("keep.txt").loadFileAsString(), "kept");
    EXPECT_FALSE (path ("uneven.wav").exists());
    EXPECT_FALSE (path ("bits.wav").exists());
    // The one file is keep.txt. folder.wav is a directory, which findFiles does not count.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1) << "no partial file is left";
}

TEST_F (AudioMidiFiles, MidiRoundTripInTicksWithTheBarLength)
{
    // The list holds five items, but the bare 5 is no message and is skipped, so four events come
    // back. Two bars of 3/4 make six quarters, or 6 * 960 = 5760 ticks, which is less than the
    // last timestamp of 6000.
    run ("song.mid", "function ev(type, n, t) { var h = Engine.createMessageHolder(); h.setType(type); h.setNoteNumber(n);"
                     " h.setVelocity(100); h.setChannel(1); h.setTimestamp(t); return h; }\n"
                     "var list = [ev(1, 60, 0), 5, ev(2, 60, 960), ev(1, 62, 1920), ev(2, 62, 6000)];\n"
                     "Globals.r = Globals.f.writeMidiFile(list, {NumBars: 2, Nominator: 3, Denominator: 4});");
    EXPECT_TRUE ((bool) global ("r"));
    ASSERT_TRUE (path ("song.mid").existsAsFile());

    // A new File object does the reading, so the events come from the file on disk.
    run ("song.mid", "var m = Globals.f.loadAsMidiFile(0);\n"
                     "var e = m.Events; var s = m.TimeSignature;\n"
                     "Globals.r = [e.length, e[0].getTimestamp(), e[1].getTimestamp(), e[2].getTimestamp(), e[3].getTimestamp(),"
                     " e[0].isNoteOn(), e[1].isNoteOff(), s.Denominator, s.LoopEnd];");
    // The sequence reads notes back up to one tick before its length.
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 4, 0, 960, 1920, 5759, true, true, 4.0, 1.0 }))
        << juce::JSON::toString (global ("r"));

    // The event at tick 6000 was written at the end of the six quarters.
    juce::MidiFile midi;
    juce::FileInputStream in (path ("song.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    // A positive time format counts ticks per quarter note, so the timestamps below are in the
    // script's unit.
    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_GE (midi.getNumTracks(), 1);
    // Starts below zero, so a track without a note-off fails the final check.
    double lastNoteOff = -1.0;

    for (auto* h : *midi.getTrack (midi.getNumTracks() - 1))
        if (h->message.isNoteOff())
            lastNoteOff = juce::jmax (lastNoteOff, h->message.getTimeStamp());

    EXPECT_EQ (lastNoteOff, 5760.0);
}

// A MIDI file is read as far as JUCE's reader reads one, not to the bound
// on texts: a long system-exclusive dump makes one larger than 64 MB.
TEST_F (AudioMidiFiles, AMidiFileLargerThanATextIsRead)
{
    juce::MemoryOutputStream track;
    // Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top
    // bit set on each byte but the last. 960 splits into 7 and 0x40 and is written as 0x87 0x40.
    // Five bytes are enough for 32 bits.
    const auto varLength = [&] (juce::uint32 v)
    {
        juce::uint8 b[5];
        int n = 0;

        // The body runs at least once, so zero still yields one byte.
        do { b[n++] = (juce::uint8) (v & 0x7f); v >>= 7; } while (v != 0);

        while (n > 1)
            track.writeByte ((char) (b[--n] | 0x80));

        track.writeByte ((char) b[0]);
    };

    // One megabyte above the 64 MB bound, so the dump alone takes the file past it.
    const juce::uint32 dump = 65 * 1024 * 1024;
    // A note-on for note 60 at tick 0. The length is given explicitly because the data contains
    // zero bytes, which would end a C string.
    track.write ("\x00\x90\x3c\x64", 4);
    varLength (960);
    // The note-off comes 960 ticks later. The last two bytes are a zero delta and the start of the
    // system-exclusive message.
    track.write ("\x80\x3c\x00\x00\xf0", 5);
    varLength (dump);
    // The declared length includes the closing 0xf7, hence one zero byte fewer than the dump size.
    track.writeRepeatedByte (0, dump - 1);
    track.writeByte ((char) 0xf7);
    track.write ("\x00\xff\x2f\x00", 4);

    juce::FileOutputStream out (path ("dump.mid"));
    ASSERT_TRUE (out.openedOk());
    // The header announces format 0 with one track and 0x03c0 = 960 ticks per quarter. The track's
    // byte count follows in big-endian order.
    out.write ("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xc0MTrk", 18);
    out.writeIntBigEndian ((int) track.getDataSize());
    out.write (track.getData(), track.getDataSize());
    // The stream is still open when the file is measured and loaded, so buffered bytes must reach
    // the disk first.
    out.flush();
    ASSERT_GT (path ("dump.mid").getSize(), platform::maxOutsideTextBytes);

    run ("dump.mid", "Globals.r = Globals.f.loadAsMidiFile(0).Events.length;");
    // The note-on and the note-off are counted; the system-exclusive message does not appear among
    // the events.
    EXPECT_TRUE (sameValue (global ("r"), 2)) << juce::JSON::toString (global ("r"));
}

TEST_F (AudioMidiFiles, AMidiFileLoadsInWorkInLineWithItsEvents)
{
    TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED();

    // numEvents sets the scale for the bytes moved, and numPairs is the number of notes expected
    // back. The two differ: the second shape is measured against 3 * (n / 4) events but yields n /
    // 4 - 1 pairs.
    struct Shape
    {
        const char* name;
        juce::MemoryBlock bytes;
        int numEvents, numPairs;
    };

    // One note struck again and again: each note-on but the last ends at
    // the next. The last pair ends at the length, clamped onto its start.
    constexpr int n = midiShapes::numEvents;
    const Shape shapes[] = { { "struck.mid", midiShapes::oneNoteStruck (n), n, n - 2 },
                             { "texts.mid", midiShapes::textBeforeNotes (n / 4), 3 * (n / 4), n / 4 - 1 } };

    for (const auto& shape : shapes)
    {
        ASSERT_TRUE (path (shape.name).replaceWithData (shape.bytes.getData(), shape.bytes.getSize()));
        juce::ReferenceCountedObjectPtr<ScriptFile> f (new ScriptFile (processor, path (shape.name)));
        juce::var result;

        {
            // The counter surrounds just the load, and the method is called from C++, so neither
            // writing the file nor running a script adds to the count.
            ScopedMoveCounter moves;
            result = f->loadAsMidiFile (0);
            midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), shape.numEvents, shape.name);
        }

        ASSERT_NE (result["Events"].getArray(), nullptr) << shape.name;
        // A pair contributes a note-on and a note-off, hence twice the pairs.
        EXPECT_EQ (result["Events"].getArray()->size(), 2 * shape.numPairs) << shape.name;
    }
}

TEST_F (AudioMidiFiles, MidiRefusals)
{
    path ("a.midi").replaceWithText ("x");
    path ("b.MID").replaceWithText ("x");
    path ("bad.mid").replaceWithText ("not a midi file");
    path ("keep.mid").replaceWithText ("kept");

    // The first two files exist, so their names are what is refused: the extension must be .mid in
    // lower case. Unreadable content alone gives a different answer, as bad.mid shows next.
    for (auto* name : { "a.midi", "b.MID", "missing.mid" })
        EXPECT_TRUE (run (name, "Globals.r = Globals.f.loadAsMidiFile(0);").isVoid()) << name;

    // Content that is not MIDI still gives an object, but with an empty event list.
    run ("bad.mid", "Globals.r = Globals.f.loadAsMidiFile(0).Events.length;");
    EXPECT_TRUE (sameValue (global ("r"), 0));

    // A number in place of the event list is refused before the existing file is touched.
    run ("keep.mid", "Globals.r = Globals.f.writeMidiFile(5, {});");
    EXPECT_FALSE ((bool) global ("r"));
    EXPECT_EQ (path ("keep.mid").loadFileAsString(), "kept");
}

} // namespace taiv::test
