/*
 * Unpacks an archive of FLAC-coded samples, which may run over several part files, into brik files
 * below a target folder. The input is a strict sequence of integer flags that frame metadata, an
 * optional header and then the entries, and the last flag read decides what comes next. An entry
 * that is to be written has its pieces joined in a temporary FLAC file, is checked, encoded into a
 * temporary brik file and only then copied to its place. An entry that is left out is still
 * followed through its parts, so that the next name is found. Cancelling and errors end the
 * extraction at once, and entries finished by then stay in the target.
 */
#include "codec/brik/BrikArchiver.h"

#include "codec/brik/TaivLosslessAudioFormat.h"

#include "core/platform/OpenFolder.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"

#include <FLAC/stream_decoder.h>

#include <limits>
#include <map>

namespace brik
{

namespace
{
// The position is the flag's value: getFlagName gives "BeginMetadata" for 0 and "EndOfArchive" for
// 12. A string put in the middle would shift the names of the flags after it.
const char* const flagNames[] = { "BeginMetadata", "EndMetadata", "BeginName", "EndName", "BeginTime", "EndTime",
                                  "BeginMonolithLength", "EndMonolithLength", "BeginMonolith", "EndMonolith",
                                  "SplitMonolith", "ResumeMonolith", "EndOfArchive" };

// Counted in samples per channel: the float buffer of a stereo entry takes 262144 * 2 * 4 bytes,
// which is 2 MiB. Cancelling is also looked for once per chunk.
constexpr int chunkSize = 262144;
// Compared with samples times channels, not with bytes: a stereo entry reaches it at 603979776
// samples per channel, about three and a half hours at 48 kHz.
constexpr juce::int64 memoryStoreLimit = 1207959552;
// A FLAC file of 1000 bytes may thus claim 8192000 samples per channel and no more.
constexpr juce::int64 maxSamplesPerByte = 8192;   // as the pool compressor believes a stream

/** Copies exactly n bytes; false when the input ends first or the output refuses them. */
bool copyBytes (juce::InputStream& input, juce::OutputStream* output, juce::int64 n)
{
    // On the stack: an archive copies once per entry and part.
    char buffer[16384];

    // For n = 40000 the passes copy 16384, 16384 and 7232 bytes. With n = 0 nothing is read and
    // the result is true.
    while (n > 0)
    {
        // The minimum is taken in 64 bits before the cast, so lengths beyond the range of int are
        // fine.
        const int wanted = (int) juce::jmin ((juce::int64) sizeof (buffer), n);
        const int got = input.read (buffer, wanted);

        // A null output only moves the input on, while still proving that the bytes are there; the
        // dry run passes over the header this way.
        if (got != wanted || (output != nullptr && ! output->write (buffer, (size_t) got)))
            return false;

        n -= got;
    }

    return true;
}

/** Whether FLAC data decodes whole: every frame intact, as many samples as
    its stream information states, and their signature matched where it has
    one. JUCE's reader passes over a damaged frame without a word, and the
    samples it lost come out as silence or noise. */
bool decodesWhole (juce::InputStream& in)
{
    // The callbacks handed to libFLAC are plain function pointers, so the lambdas capture nothing
    // and reach this state through their last argument.
    struct Decoding
    {
        juce::InputStream& in;
        // hasInfo is kept apart from the count, because a stated count of 0 alone can't tell an
        // unknown length from missing stream information.
        bool damaged = false, hasInfo = false;
        FLAC__uint64 stated = 0, decoded = 0;
    } decoding { in };

    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* d)
    {
        // The cap of 1 MiB keeps the size within int. A negative result of a failed read becomes 0
        // bytes and ends the stream, so a read error shows up as a stream cut short.
        const auto n = static_cast<Decoding*> (d)->in.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) juce::jmax (0, n);
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };

    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* d)
    {
        // The decoded audio itself is dropped. The block size counts samples per channel, as the
        // total in the stream information does, so the two can be compared whatever the number of
        // channels.
        static_cast<Decoding*> (d)->decoded += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };

    const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* d)
    {
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            static_cast<Decoding*> (d)->hasInfo = true;
            static_cast<Decoding*> (d)->stated = m->data.stream_info.total_samples;
        }
    };

    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d)
    {
        // libFLAC looks for the next frame after an error and carries on, so the decode can still
        // reach its end and report success. This mark is what keeps the damage known.
        static_cast<Decoding*> (d)->damaged = true;
    };

    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return false;

    // Has to come before the init call, as libFLAC refuses the setting afterwards. The outcome of
    // the comparison is part of what finish returns, which is why that result is joined into
    // whole.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    // The four null callbacks are seek, tell, length and end-of-file: the data is read once from
    // front to back, so none is needed. Each step runs only if the one before it succeeded.
    auto whole = FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error,
                                                   &decoding) == FLAC__STREAM_DECODER_INIT_STATUS_OK
              && FLAC__stream_decoder_process_until_end_of_stream (decoder)
              && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;

    // Also where the decode failed: it frees what the decoder holds.
    whole = FLAC__stream_decoder_finish (decoder) && whole;
    FLAC__stream_decoder_delete (decoder);

    // In FLAC a stated total of 0 means unknown, so any count passes then. With 44100 stated and
    // 40000 decoded the result is false.
    return whole && ! decoding.damaged && decoding.hasInfo && (decoding.stated == 0 || decoding.decoded == decoding.stated);
}

// Through a buffer: flags and names come a few bytes at a time. Only a
// regular file is a part: a pipe or a device named like one is never opened
// (its open or its read would not end), whatever its number.
std::unique_ptr<juce::InputStream> openPart (const juce::File& part)
{
    std::unique_ptr<taiv::platform::RegularFileStream> in;

    // The empty pointer needs no test of its own at the callers: checkFlag, the first to use a new
    // part, takes null for a failed read.
    if (taiv::platform::openRegularFile (part, std::numeric_limits<juce::int64>::max(), in).failed())
        return {};

    // The last argument makes the buffered stream the owner of the file stream, hence the release.
    return std::make_unique<juce::BufferedInputStream> (in.release(), 1 << 16, true);
}
} // namespace

BrikArchiver::BrikArchiver (Listener* l, juce::Thread* t) : listener (l), thread (t) {}

BrikArchiver::~BrikArchiver() = default;

juce::String BrikArchiver::getFlagName (int flag)
{
    // The flag may come straight from the archive and hold any integer, so the range is tested
    // before the table is used.
    return juce::isPositiveAndBelow (flag, (int) juce::numElementsInArray (flagNames)) ? flagNames[flag] : "Undefined";
}

int BrikArchiver::readFlag (juce::InputStream& input)
{
    const int flag = input.readInt();
    verbose ("    R " + getFlagName (flag));
    return flag;
}

// Logs the flag that is expected, not the one found, so the last name in the log before a read
// error is the one that was missing. A mismatch has still used up the integer; the flag can't be
// tried again as another one.
bool BrikArchiver::checkFlag (Listener* l, juce::InputStream* input, int expected)
{
    if (l != nullptr)
        l->logVerboseMessage ("    R " + getFlagName (expected));

    // At the end of the input readInt gives 0, which would match an expected flag of value 0; the
    // test for exhaustion rules that out.
    return input != nullptr && ! input->isExhausted() && input->readInt() == expected;
}

// For "Set.pz1" and index 2 this is "Set.pz2" in the same folder. The name is built from the first
// file each time, and whether the part exists is found out when it is opened.
juce::File BrikArchiver::getNextPart (const juce::File& archive, int index)
{
    auto next = archive.getSiblingFile (archive.getFileNameWithoutExtension() + ".pz" + juce::String (index));
    verbose ("New Part " + next.getFileName());
    return next;
}

// Without a thread of its own the archiver asks the JUCE thread it runs on; on a thread that JUCE
// didn't start the answer is false. Where this is true, extractSampleData returns false without
// reporting an error.
bool BrikArchiver::shouldExit() const
{
    return thread != nullptr ? thread->threadShouldExit() : juce::Thread::currentThreadShouldExit();
}

bool BrikArchiver::getEntryLevels (const juce::String& name, juce::StringArray& levels)
{
    levels.clear();

    // A sample's path is a few folders deep: a name far beyond that is no sample's.
    if (name.isEmpty() || name.getNumBytesAsUTF8() > (size_t) maxEntryNameBytes)
        return false;

    // Done before the tests below, so "Drums\Kick" and "Drums/Kick" name the same entry on every
    // platform.
    const auto path = name.replaceCharacter ('\\', '/');

    // A drive, as absolute as a leading '/' (or '~', which JUCE takes for a home folder).
    if (path.length() > 1 && path[1] == ':')
        return false;

    // A true result promises at least one level, which lets extractSampleData take the last one as
    // the file name.
    return taiv::platform::OpenFolder::splitRelativePath (path, false, levels) && ! levels.isEmpty()
        && levels.size() <= maxEntryDepth;
}

// Gives an empty File for a refused name, so the caller has to test for that. extractSampleData
// builds no such path: it hands the levels to openFolders.
juce::File BrikArchiver::resolveEntryName (const juce::File& targetDirectory, const juce::String& name)
{
    juce::StringArray levels;

    // Joined as text: JUCE would take a first level "~x" for a home folder.
    return getEntryLevels (name, levels) ? juce::File (targetDirectory.getFullPathName() + "/" + levels.joinIntoString ("/"))
                                         : juce::File();
}

bool BrikArchiver::readLength (juce::InputStream& input, juce::int64& length)
{
    length = input.readInt64();
    // Measured after the length itself was read, and within the current part only. With 1000 bytes
    // in total and the position at 100, a length of 900 passes and 901 fails. A stream that
    // doesn't know its total gives a negative value, and then any length from 0 up is taken.
    const auto remaining = input.getTotalLength() - input.getPosition();
    return length >= 0 && (remaining < 0 || length <= remaining);
}

// True means the archive was read to its end mark, even if entries were left out because of links
// or the overwrite option. A dry run still joins each entry's FLAC data and applies the limits on
// length and channels, but encodes nothing.
bool BrikArchiver::extractSampleData (const DecompressData& data)
{
    auto setProgress = [] (std::atomic<double>* target, double value) { if (target != nullptr) target->store (value); };
    const auto& target = data.targetDirectory;
    // Declared at this level because the folder reference below may refer to it until the method
    // ends.
    taiv::platform::OpenFolder opened;

    if (data.targetFolder == nullptr)
    {
        // One another extraction made meanwhile is as good.
        if (! target.isDirectory() && ! target.createDirectory() && ! target.isDirectory())
            status ("Can't create target directory");

        taiv::platform::OpenFolder::open (target, opened);
    }

    // Everything is written below this descriptor, whatever takes the
    // target's path or its folders' paths meanwhile; without it every write
    // fails.
    const auto& folder = data.targetFolder != nullptr ? *data.targetFolder : opened;

    // A folder link in the target is the user's (the archive makes none):
    // what lies below it is left out, and each one named once at the end.
    std::map<juce::String, int> linksPassed;
    taiv::platform::LeftoverSweep sweep;

    // Used for the progress alone; the parts themselves are found by opening them one after the
    // other. At least 1, as it is a divisor below.
    const int numParts = juce::jmax (1, data.sourceFile.getParentDirectory().getNumberOfChildFiles (
                                            juce::File::findFiles, data.sourceFile.getFileNameWithoutExtension() + ".*"));

    std::unique_ptr<juce::InputStream> input (openPart (data.sourceFile));
    juce::FlacAudioFormat flac;

    // Made on the first extraction and kept for later ones.
    if (brikFormat == nullptr)
        brikFormat = std::make_unique<TaivLosslessAudioFormat>();

    // The source file counts as part 1, so the first split opens ".pz2".
    int partIndex = 1;

    if (! checkFlag (listener, input.get(), BeginMetadata))
        return error ("Read error");

    juce::String metadata;

    if (! taiv::utf8::readString (*input, metadata, 1 << 20))
        return error ("Read error");

    if (! checkFlag (listener, input.get(), EndMetadata))
        return error ("Read error");

    verbose (metadata);
    // Always one flag ahead: it tells whether a header, an entry or the end of the archive
    // follows.
    currentFlag = readFlag (*input);

    if (currentFlag == BeginHeaderFile)
    {
        verbose ("    Read Header file");
        juce::int64 length;

        if (! readLength (*input, length))
            return error ("Read error");

        verbose (juce::String (length) + " bytes");

        if (! data.dryRun)
        {
            // Replaced as a whole: the old header stays until the new one is complete.
            sweep.sweepOnce (folder);
            bool fileFailed = false;
            const auto written = folder.writeFile ("header.dat", [&] (juce::OutputStream& out)
            {
                return copyBytes (*input, &out, length) ? juce::Result::ok() : juce::Result::fail ("Read error");
            }, {}, fileFailed);

            // fileFailed tells a target that couldn't be written from an archive that couldn't be
            // read, which only changes the message.
            if (written.failed())
                return error (fileFailed ? "File write error for header.dat" : "Read error");
        }
        else if (! copyBytes (*input, nullptr, length))
        {
            return error ("Read error");
        }

        if (! checkFlag (listener, input.get(), EndHeaderFile))
            return error ("Read error");

        currentFlag = readFlag (*input);
    }

    while (currentFlag == BeginName)
    {
        // Names become paths: malformed UTF-8 must never reach juce::File.
        juce::String name;

        if (! taiv::utf8::readString (*input, name))
            return error ("Read error: an entry name is no valid text");

        if (! checkFlag (listener, input.get(), EndName))
            return error ("Read error");

        verbose ("  Reading Monolith " + name);
        status ("Extracting " + name);

        const auto partProgress = input->getTotalLength() > 0 ? (double) input->getPosition() / (double) input->getTotalLength() : 0.0;
        setProgress (data.partProgress, partProgress);
        // Halfway through part 2 of 4 this gives 1/4 + 0.5/4 = 0.375.
        setProgress (data.totalProgress, (double) (partIndex - 1) / numParts + partProgress / numParts);

        if (! checkFlag (listener, input.get(), BeginTime))
            return error ("Read error");

        juce::String timeText;

        if (! taiv::utf8::readString (*input, timeText, 256))
            return error ("Read error");
        // Matters only for OverwriteIfNewer. Text that is no ISO 8601 time gives 0, the start of
        // 1970, so a file already there with a later time is kept.
        const auto time = juce::Time::fromISO8601 (timeText).toMilliseconds();

        if (! checkFlag (listener, input.get(), EndTime))
            return error ("Read error");

        if (shouldExit())
            return false;

        juce::StringArray levels;
        const auto outsideError = "The archive entry " + name.quoted() + " is no path inside the target folder";

        if (! getEntryLevels (name, levels))
            return error (outsideError);

        const auto fileName = levels[levels.size() - 1];
        // What remains are the folders: "Drums" for "Drums/Kick", and an empty list for an entry
        // that lies directly in the target.
        levels.remove (levels.size() - 1);
        // Stays true in a dry run, so there each entry takes the full path through its audio data,
        // whatever the overwrite option says.
        bool write = true;

        if (! data.dryRun)
        {
            // Decided from what is there, nothing made yet.
            taiv::platform::OpenFolder existing;
            juce::String reached;
            const auto found = folder.openFolders (levels, false, existing, reached);

            if (found == taiv::platform::OpenFolder::Level::link)
            {
                // Counted per link, so a link with many entries below it gives one line in the
                // closing message.
                ++linksPassed[reached];
                write = false;
            }
            else if (found == taiv::platform::OpenFolder::Level::opened && existing.kindOf (fileName) == taiv::platform::OpenFolder::Kind::file)
            {
                // Under OverwriteIfNewer an equal time keeps the existing file. With any other
                // option, or where no file of that name is found, the entry is written.
                if (data.option == LeaveExistingFiles)
                    write = false;
                else if (data.option == OverwriteIfNewer)
                    write = time > existing.getLastModificationTime (fileName).toMilliseconds();
            }
        }

        if (shouldExit())
            return false;

        if (write)
        {
            verbose ("  Overwriting File ");
            // Collects the pieces from all parts, since the reader needs the entry as one file. It
            // is deleted when it goes out of scope, on the early returns too.
            juce::TemporaryFile flacFile (".flac");   // in the system temporary folder
            juce::int64 length;

            {
                // The enclosing block closes this stream before the file is opened again for
                // reading.
                juce::FileOutputStream flacOut (flacFile.getFile(), 16384);

                if (! flacOut.openedOk())
                    return error ("Can't create a temporary file for " + name);

                if (! checkFlag (listener, input.get(), BeginMonolithLength) || ! readLength (*input, length)
                    || ! checkFlag (listener, input.get(), EndMonolithLength))
                    return error ("Read error");

                status ("Creating temp file");

                if (! checkFlag (listener, input.get(), BeginMonolith) || ! copyBytes (*input, &flacOut, length))
                    return error ("Read error");

                int flag = readFlag (*input);

                // A split entry goes on at the very start of the next part, which has no metadata
                // of its own. Each piece states its own length: pieces of 700 and 300 bytes make a
                // temporary file of 1000. A later piece opens with ResumeMonolith in place of
                // BeginMonolith.
                while (flag == SplitMonolith)
                {
                    ++partIndex;
                    // Closes the part read so far. From here on everything, the following entries
                    // included, is read from the new one.
                    input = openPart (getNextPart (data.sourceFile, partIndex));

                    if (! checkFlag (listener, input.get(), BeginMonolithLength) || ! readLength (*input, length)
                        || ! checkFlag (listener, input.get(), EndMonolithLength)
                        || ! checkFlag (listener, input.get(), ResumeMonolith) || ! copyBytes (*input, &flacOut, length))
                        return error ("Read error");

                    flag = readFlag (*input);
                }

                if (flag != EndMonolith)
                    return error ("Read error");

                if (shouldExit())
                    return false;

                // The stream is buffered, so a full disk may show only now; the status is
                // therefore asked after the flush.
                flacOut.flush();

                if (flacOut.getStatus().failed())
                    return error ("Can't write a temporary file for " + name);
            }

            std::unique_ptr<taiv::platform::RegularFileStream> flacIn;
            std::unique_ptr<juce::AudioFormatReader> reader;

            // A reader owns its stream, and with true JUCE also deletes the stream when it can't
            // make a reader, so it is released in both cases.
            if (taiv::platform::openRegularFile (flacFile.getFile(), std::numeric_limits<juce::int64>::max(), flacIn).wasOk())
                reader.reset (flac.createReaderFor (flacIn.release(), true));

            if (reader == nullptr)
                return error ("The audio data of " + name + " can't be read");

            verbose ("    Samplerate: " + juce::String (reader->sampleRate, 1));
            verbose ("    Channels: " + juce::String (reader->numChannels));
            verbose ("    Length: " + juce::String (reader->lengthInSamples));

            const auto numSamples = reader->lengthInSamples;
            const int numChannels = (int) reader->numChannels;

            // A claimed length is believed only as far as the bytes could carry
            // it, or a small entry could keep us decoding for minutes.
            if (numSamples < 0 || numSamples > flacFile.getFile().getSize() * maxSamplesPerByte)
                return error ("The audio data of " + name + " claims more samples than it holds");

            // A limit of 0 or less turns this test off.
            if (data.maxSamplesPerEntry > 0 && numSamples > data.maxSamplesPerEntry)
                return error ("The audio data of " + name + " is longer than " + juce::String (data.maxSamplesPerEntry)
                              + " samples");

            if (numChannels < 1 || numChannels > 2)
                return error ("The audio data of " + name + " has " + juce::String (numChannels)
                              + " channels; samples have one or two");

            // Decoded whole once, within the bounds above, before anything is
            // written from it.
            if (! data.dryRun)
            {
                // A stream of its own, as the reader holds the other one and its position must not
                // be disturbed.
                std::unique_ptr<taiv::platform::RegularFileStream> check;

                if (taiv::platform::openRegularFile (flacFile.getFile(), std::numeric_limits<juce::int64>::max(), check).failed()
                    || ! decodesWhole (*check))
                    return error ("The audio data of " + name + " is damaged");
            }

            status ("Decompressing " + name);

            if (shouldExit())
                return false;

            if (! data.dryRun)
            {
                // Encoded in the system temporary folder; the old target
                // stays until the new file is complete.
                juce::TemporaryFile brikFile (".brik");
                std::unique_ptr<juce::OutputStream> brikOut (brikFile.getFile().createOutputStream (16384));
                // A stream that couldn't be created gives a null writer as well, so one test
                // covers both failures.
                std::unique_ptr<juce::AudioFormatWriter> writer (brikOut == nullptr ? nullptr : brikFormat->createWriterFor (
                    brikOut.get(), reader->sampleRate, (unsigned int) numChannels, 16, {}, 0));

                // The writer owns the stream only once it exists.
                if (writer == nullptr)
                    return error ("File write error for " + fileName);

                brikOut.release();

                // An unchecked cast: brikFormat must stay a format whose writers are of this type.
                auto* brikWriter = static_cast<TaivLosslessAudioFormatWriter*> (writer.get());

                if (numSamples * numChannels <= memoryStoreLimit)
                    brikWriter->reserveMemory (numSamples, numChannels);
                else
                    brikWriter->useTemporaryFile();

                // The same for all entries but for the normalisation, and set before the first
                // sample is written.
                EncoderSettings settings;
                settings.compressionEnabled = true;
                settings.cycleLength = 1024;
                settings.normalisation = data.normalise ? 2 : 0;
                settings.minimumShift = 4;
                settings.plainBlockDepthLimit = 4;
                settings.downsampledCycles = true;
                settings.adaptiveCycles = true;
                brikWriter->setSettings (settings);

                // A short entry gets a buffer of its own length, and an empty one still gets one
                // sample of room, though the loop below then never runs.
                juce::AudioBuffer<float> buffer (numChannels, (int) juce::jmin ((juce::int64) chunkSize, juce::jmax ((juce::int64) 1, numSamples)));

                // An entry of 600000 samples goes through in blocks of 262144, 262144 and 75712.
                for (juce::int64 start = 0; start < numSamples; start += chunkSize)
                {
                    if (shouldExit())
                        return false;

                    const int n = (int) juce::jmin ((juce::int64) chunkSize, numSamples - start);

                    if (! reader->read (&buffer, 0, n, start, true, true) || ! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                        return error ("File write error for " + fileName);

                    setProgress (data.progress, (double) start / (double) numSamples);
                }

                // Asked for explicitly because destroying the writer returns no result, and a
                // failure there would go unseen.
                if (! writer->flush())
                    return error ("File write error: Flushing file " + fileName);

                if (shouldExit())
                    return false;

                // Destroys the stream too and so closes the temporary file, which is read back
                // below.
                writer.reset();

                // A folder another extraction made meanwhile is as good.
                taiv::platform::OpenFolder entryFolder;
                juce::String reached;
                // The folders are made only now, so an entry that was cancelled or turned out
                // damaged leaves no empty folders behind.
                const auto level = folder.openFolders (levels, true, entryFolder, reached);

                // One swapped in since the decision above is left out as well.
                if (level == taiv::platform::OpenFolder::Level::link)
                {
                    ++linksPassed[reached];
                }
                else
                {
                    // A folder that bears the entry's file name is never replaced; the extraction
                    // ends instead.
                    if (level != taiv::platform::OpenFolder::Level::opened
                        || entryFolder.kindOf (fileName) == taiv::platform::OpenFolder::Kind::folder)
                        return error ("File write error for " + fileName);

                    sweep.sweepOnce (entryFolder);
                    bool fileFailed = false;
                    const auto moved = entryFolder.writeFile (fileName, [&] (juce::OutputStream& out)
                    {
                        juce::FileInputStream in (brikFile.getFile());
                        const auto size = in.getTotalLength();
                        // The count is compared with the size, so a copy that stops early fails
                        // instead of leaving a shortened file as the new target.
                        return in.openedOk() && out.writeFromInputStream (in, -1) == size ? juce::Result::ok()
                                                                                        : juce::Result::fail ("Can't read the encoded file");
                    }, {}, fileFailed);

                    if (moved.failed())
                        return error ("File write error for " + fileName);
                }
            }
        }
        else
        {
            verbose ("  Skipping File ");
            juce::int64 length;

            if (! checkFlag (listener, input.get(), BeginMonolithLength) || ! readLength (*input, length)
                || ! checkFlag (listener, input.get(), EndMonolithLength) || ! checkFlag (listener, input.get(), BeginMonolith)
                || ! input->setPosition (input->getPosition() + length))
                return error ("Read error");

            int flag = readFlag (*input);

            // The skip has to follow the splits as well: the next entry begins behind the last
            // piece, perhaps several parts on.
            while (flag == SplitMonolith)
            {
                ++partIndex;
                input = openPart (getNextPart (data.sourceFile, partIndex));

                if (! checkFlag (listener, input.get(), BeginMonolithLength) || ! readLength (*input, length)
                    || ! checkFlag (listener, input.get(), EndMonolithLength))
                    return error ("Read error");

                if (shouldExit())
                    return false;

                // Moves past the piece without reading it; readLength has already compared the
                // length with what this part holds.
                if (! checkFlag (listener, input.get(), ResumeMonolith) || ! input->setPosition (input->getPosition() + length))
                    return error ("Read error");

                flag = readFlag (*input);
            }

            if (flag != EndMonolith)
                return error ("Read error");
        }

        // Read from the part in which the entry ended, which needn't be the one it began in.
        currentFlag = readFlag (*input);
    }

    // An archive that breaks off between two entries ends here as a read error, though the entries
    // before were written.
    if (currentFlag != EndOfArchive)
        return error ("Read error");

    // Read to its end: every entry that passes no link is written.
    if (! linksPassed.empty())
    {
        juce::StringArray lines;

        // The map is sorted by path, so the lines come in the same order whatever the order of the
        // entries.
        for (const auto& [link, count] : linksPassed)
            lines.add ("The folder link " + link.quoted() + " in the target is not written through: " + juce::String (count)
                       + (count == 1 ? " entry below it is" : " entries below it are") + " left out");

        // The result is dropped on purpose: the links are reported, but the extraction still
        // counts as done.
        error (lines.joinIntoString ("\n"));
    }

    setProgress (data.totalProgress, 1.0);
    return true;
}

} // namespace brik
