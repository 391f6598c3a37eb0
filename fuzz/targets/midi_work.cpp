// A MIDI file's work against its events. The input is a pattern of a
// track's events (delta times and messages, as a file holds them) and how
// often it repeats; the file of the repeated pattern is read as the player
// reads it (JUCE's reader, the player's sequence, its event list and the
// list made a track again). Every note is paired as JUCE's look-ahead
// paired it (the model, for tracks of a few thousand events), and, when
// fuzzing, the file of eight times the repeats takes less than
// maxTimeRatio times the thread's time of the shorter file, or more in
// proportion where it reads more than eight times the events or bytes:
// work in line with them grows as they grow, work of their square by its
// square, 64 for eight times as many.
#include "fuzz/FuzzTarget.h"

#include "modules/TaivMidiSequence.h"
#include "tests/support/MidiLookAheadPairs.h"

#include <cstdio>
#include <ctime>
#include <utility>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_midi_work
{
constexpr size_t maxPatternBytes = 512;
constexpr int maxRepeats = 256;
constexpr int maxModelEvents = 3000;
// Half the square's 64: a file eight times as long may spill out of the
// caches (a track of long meta events runs up to 25 times as long on a busy
// machine), which is no work of the square.
constexpr double maxTimeRatio = 32.0;
constexpr int measuredEvents = 3000;
constexpr size_t measuredBytes = 16 * measuredEvents;
constexpr int maxBaseRepeats = 4096;

juce::MemoryBlock fileOf (const uint8_t* pattern, size_t size, int repeats, juce::uint16 division)
{
    juce::MemoryOutputStream track;

    for (int i = 0; i < repeats; ++i)
        track.write (pattern, size);

    track.write ("\x00\xff\x2f\x00", 4);

    juce::MemoryOutputStream out;
    out.write ("MThd\x00\x00\x00\x06\x00\x00\x00\x01", 12);
    out.writeShortBigEndian ((short) division);
    out.write ("MTrk", 4);
    out.writeIntBigEndian ((int) track.getDataSize());
    out << track;
    return out.getMemoryBlock();
}

/** What a read of the file works through: its events and their bytes. */
struct Read
{
    int events = 0;
    size_t bytes = 0;
};

/** Reads the file on every road of the player; what it read. */
Read readAsThePlayer (const juce::MemoryBlock& bytes)
{
    juce::MidiFile file;
    juce::MemoryInputStream in (bytes, false);

    if (! file.readFrom (in))
        return {};

    taiv::TaivMidiSequence sequence;
    sequence.loadFrom (file);
    auto events = sequence.getEventList (taiv::TaivMidiSequence::Ticks, 44100.0, 120.0);
    juce::ignoreUnused (sequence.getEventList (taiv::TaivMidiSequence::Samples, 44100.0, 120.0));
    juce::ignoreUnused (sequence.getRectangleList ({ 0.0f, 0.0f, 100.0f, 100.0f }));
    sequence.loadFromEventList (events, taiv::TaivMidiSequence::Ticks, 120.0, 44100.0);

    Read read;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* h : *file.getTrack (t))
        {
            ++read.events;
            read.bytes += (size_t) h->message.getRawDataSize();
        }
    }

    return read;
}

/** Every track of the file is paired as the model pairs it. */
void requirePairsOfTheModel (const juce::MemoryBlock& bytes)
{
    juce::MidiFile paired, unpaired;
    juce::MemoryInputStream in (bytes, false), again (bytes, false);

    if (! paired.readFrom (in) || ! unpaired.readFrom (again, false) || paired.getNumTracks() != unpaired.getNumTracks())
        return;

    for (int t = 0; t < paired.getNumTracks(); ++t)
    {
        const auto& track = *unpaired.getTrack (t);

        if (track.getNumEvents() > maxModelEvents)
            continue;

        if (taiv::test::LookAheadPairs (track).firstDifference (*paired.getTrack (t)) != -1)
            __builtin_trap();

        // A copy pairs its own events alike.
        const juce::MidiMessageSequence copy (*paired.getTrack (t));

        if (taiv::test::LookAheadPairs (track).firstDifference (copy) != -1)
            __builtin_trap();
    }
}

/** A count of the pattern's repeats and what their file reads. */
struct Repeats
{
    int count = 0;
    Read read;
};

/** The repeats of the shorter file of the measure, found by what their
    files read. */
Repeats findShorterRepeats (const uint8_t* pattern, size_t patternBytes, int once, juce::uint16 division)
{
    const auto readOf = [&] (int count) { return Repeats { count, readAsThePlayer (fileOf (pattern, patternBytes, count, division)) }; };
    const auto readsEnough = [] (const Repeats& r) { return r.read.events >= measuredEvents / 2; };
    const auto readsTooMany = [] (const Repeats& r) { return r.read.events > 2 * measuredEvents; };

    // An event longer than the rest of the file (a meta event's length past
    // it) ends the track's reading, and where the next repeats are read from
    // depends on how many follow it: a thousand repeats may read seven events
    // and a long meta event where eight thousand read twenty thousand events.
    // The shorter file takes more repeats until it reads enough events for
    // the thread's clock, so that both files read the pattern alike.
    Repeats fewer; // None, which read only the track's end.
    auto more = readOf (juce::jlimit (1, maxBaseRepeats, measuredEvents / once));

    while (! readsEnough (more))
    {
        if (more.count == maxBaseRepeats)
            return more;

        const auto doubled = readOf (juce::jmin (maxBaseRepeats, 2 * more.count));

        // Twice the repeats reading at most twice the events read them alike
        // already (one event over the whole file reads one).
        if (doubled.read.events <= 2 * more.read.events)
            return more;

        fewer = std::exchange (more, doubled);
    }

    // Where the long event's end is reached, a few repeats more read many
    // times the events (fifteen hundred repeats read eight hundred, three
    // thousand seventeen thousand), and a pattern whose first repeat ends in
    // such an event reads more in each later one than once counted. The
    // count is then sought between the last that read too few and the first
    // that read enough, so that the longer file's reads stay within the
    // fuzzer's time for an input.
    while (readsTooMany (more) && more.count - fewer.count > 1)
    {
        const auto between = readOf (fewer.count + (more.count - fewer.count) / 2);
        (readsEnough (between) ? more : fewer) = between;
    }

    return more;
}

#if TAIV_FUZZ_LIBFUZZER
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** The least thread times of reads of two files, the least of each so far
    kept in shortest and longest. The reads take turns, so that a burst of
    load on a busy machine slows both alike. */
void timeReads (const juce::MemoryBlock& shorter, const juce::MemoryBlock& longer, double& shortest, double& longest)
{
    for (int i = 0; i < 3; ++i)
    {
        auto start = threadSeconds();
        readAsThePlayer (shorter);
        shortest = juce::jmin (shortest, threadSeconds() - start);

        start = threadSeconds();
        readAsThePlayer (longer);
        longest = juce::jmin (longest, threadSeconds() - start);
    }
}
#endif

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size < 4 || size > 4 + maxPatternBytes)
        return 0;

    const auto repeats = 1 + (int) data[0] % maxRepeats;
    const auto division = (juce::uint16) ((data[1] << 8) | data[2]);
    const auto* pattern = data + 4;
    const auto patternBytes = size - 4;
    const auto bytes = fileOf (pattern, patternBytes, repeats, division);

    readAsThePlayer (bytes);
    requirePairsOfTheModel (bytes);

    // The fourth byte asks for the work: the pattern repeated to about
    // measuredEvents events, enough for the thread's clock to see their
    // work, and eight times as often. The replay finds the repeats and
    // leaves the clock to the fuzzer.
    if ((data[3] & 1) != 0)
    {
        if (const auto once = readAsThePlayer (fileOf (pattern, patternBytes, 1, division)).events; once > 0)
        {
            const auto [base, shorterRead] = findShorterRepeats (pattern, patternBytes, once, division);

            // One repeat more reads no more events than its bytes hold, so a
            // search that ends between neighbouring counts ends near
            // measuredEvents.
            if (shorterRead.events > 2 * measuredEvents)
            {
                std::fprintf (stderr, "the shorter file (%d events each) read %d events of %d repeats\n", once, shorterRead.events, base);
                __builtin_trap();
            }

#if TAIV_FUZZ_LIBFUZZER
            const auto shorter = fileOf (pattern, patternBytes, base, division);
            const auto longer = fileOf (pattern, patternBytes, 8 * base, division);
            const auto longerRead = readAsThePlayer (longer);

            // Where its events and bytes each take a time in line with them,
            // whatever each costs, the longer file takes no more than the
            // larger of their growths times the shorter's time. A fixed
            // weight of one against the other measured a file of a few
            // events and a long meta event's bytes, whose copy costs next to
            // nothing, by its bytes.
            if (shorterRead.events >= measuredEvents / 2 || shorterRead.bytes >= measuredBytes / 2)
            {
                const auto growth = juce::jmax (8.0, (double) longerRead.events / (double) juce::jmax (1, shorterRead.events),
                                                (double) longerRead.bytes / (double) juce::jmax ((size_t) 1, shorterRead.bytes));
                const auto bound = maxTimeRatio * growth / 8.0;
                double shortest = 1.0e9, longest = 1.0e9;
                const auto ratio = [&] { return longest / juce::jmax (shortest, 1.0e-4); };
                timeReads (shorter, longer, shortest, longest);

                // Load slows a read now and then, the square every one: a
                // ratio past the bound is measured again before it counts.
                if (ratio() > bound)
                    timeReads (shorter, longer, shortest, longest);

                if (ratio() > bound)
                {
                    std::fprintf (stderr, "eight times the repeats (%d events each; %d events read of %d repeats, %d of %d) "
                                          "took %.1f times as long, more than %.1f\n",
                                  once, shorterRead.events, base, longerRead.events, 8 * base, ratio(), bound);
                    __builtin_trap();
                }
            }
#endif
        }
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto seed = [&] (const juce::String& name, int repeats, std::initializer_list<int> pattern)
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (repeats - 1));
        out.writeByte (0x03);
        out.writeByte ((char) 0xc0);
        out.writeByte (1);

        for (auto b : pattern)
            out.writeByte ((char) b);

        sink (name, out.getMemoryBlock());
    };

    // One note struck again and again, in running status.
    seed ("one_note_struck", 256, { 0x01, 0x90, 0x3c, 0x64, 0x01, 0x3c, 0x64, 0x01, 0x3c, 0x64, 0x01, 0x3c, 0x64,
                                    0x01, 0x3c, 0x64, 0x01, 0x3c, 0x64, 0x01, 0x3c, 0x64, 0x01, 0x3c, 0x64 });
    // Text events between notes of two channels.
    seed ("texts_and_notes", 200, { 0x00, 0xff, 0x01, 0x01, 0x74, 0x00, 0x90, 0x3c, 0x64, 0x01, 0x81, 0x3c, 0x00,
                                    0x00, 0xff, 0x01, 0x01, 0x74, 0x02, 0x91, 0x40, 0x00 });
    // A controller run between a note and its end.
    seed ("controllers", 128, { 0x00, 0x90, 0x30, 0x64, 0x01, 0xb0, 0x30, 0x10, 0x01, 0x30, 0x11, 0x01, 0x30, 0x12,
                                0x01, 0x80, 0x30, 0x00 });
}

TAIV_FUZZ_TARGET ("midi_work", run, writeSeeds)
} // namespace fuzz_midi_work
