#include "codec/brik/BrikArchiver.h"

#include "codec/brik/TaivLosslessAudioFormat.h"

#include "core/platform/Platform.h"
#include "core/util/Utf8.h"

#include <limits>

namespace brik
{

namespace
{
const char* const flagNames[] = { "BeginMetadata", "EndMetadata", "BeginName", "EndName", "BeginTime", "EndTime",
                                  "BeginMonolithLength", "EndMonolithLength", "BeginMonolith", "EndMonolith",
                                  "SplitMonolith", "ResumeMonolith", "EndOfArchive" };

constexpr int chunkSize = 262144;
constexpr juce::int64 memoryStoreLimit = 1207959552;
constexpr juce::int64 maxSamplesPerByte = 8192;   // as the pool compressor believes a stream

/** Copies exactly n bytes; false when the input ends first or the output refuses them. */
bool copyBytes (juce::InputStream& input, juce::OutputStream* output, juce::int64 n)
{
    // On the stack: an archive copies once per entry and part.
    char buffer[16384];

    while (n > 0)
    {
        const int wanted = (int) juce::jmin ((juce::int64) sizeof (buffer), n);
        const int got = input.read (buffer, wanted);

        if (got != wanted || (output != nullptr && ! output->write (buffer, (size_t) got)))
            return false;

        n -= got;
    }

    return true;
}

/** Moves a finished file into place; the old target stays until the new one is complete next to it. */
bool moveIntoPlace (const juce::File& finished, const juce::File& target)
{
    juce::TemporaryFile sibling (target, juce::TemporaryFile::useHiddenFile);

    if (! finished.copyFileTo (sibling.getFile()))
        return false;

    return sibling.overwriteTargetFileWithTemporary();
}

// Through a buffer: flags and names come a few bytes at a time. Only a
// regular file is a part: a pipe or a device named like one is never opened
// (its open or its read would not end), whatever its number.
std::unique_ptr<juce::InputStream> openPart (const juce::File& part)
{
    std::unique_ptr<taiv::platform::RegularFileStream> in;

    if (taiv::platform::openRegularFile (part, std::numeric_limits<juce::int64>::max(), in).failed())
        return {};

    return std::make_unique<juce::BufferedInputStream> (in.release(), 1 << 16, true);
}
} // namespace

BrikArchiver::BrikArchiver (Listener* l, juce::Thread* t) : listener (l), thread (t) {}

BrikArchiver::~BrikArchiver() = default;

juce::String BrikArchiver::getFlagName (int flag)
{
    return juce::isPositiveAndBelow (flag, (int) juce::numElementsInArray (flagNames)) ? flagNames[flag] : "Undefined";
}

int BrikArchiver::readFlag (juce::InputStream& input)
{
    const int flag = input.readInt();
    verbose ("    R " + getFlagName (flag));
    return flag;
}

bool BrikArchiver::checkFlag (Listener* l, juce::InputStream* input, int expected)
{
    if (l != nullptr)
        l->logVerboseMessage ("    R " + getFlagName (expected));

    return input != nullptr && ! input->isExhausted() && input->readInt() == expected;
}

juce::File BrikArchiver::getNextPart (const juce::File& archive, int index)
{
    auto next = archive.getSiblingFile (archive.getFileNameWithoutExtension() + ".pz" + juce::String (index));
    verbose ("New Part " + next.getFileName());
    return next;
}

bool BrikArchiver::shouldExit() const
{
    return thread != nullptr ? thread->threadShouldExit() : juce::Thread::currentThreadShouldExit();
}

juce::File BrikArchiver::resolveEntryName (const juce::File& targetDirectory, const juce::String& name)
{
    // A sample's path is a few folders deep. A name far beyond that is refused
    // before JUCE sees it: it creates and removes folders one level per call
    // of a recursion and collapses each run of separators again for every one.
    if (name.isEmpty() || name.getNumBytesAsUTF8() > (size_t) maxEntryNameBytes)
        return {};

    const auto path = name.replaceCharacter ('\\', '/');

    // JUCE takes a leading '~' for a home folder, as absolute as a leading '/'.
    if (path.startsWithChar ('/') || path.startsWithChar ('~') || (path.length() > 1 && path[1] == ':'))
        return {};

    // Empty and "." parts name the folder they are in: dropped here, so the
    // path JUCE gets has single separators.
    juce::StringArray parts;

    for (auto& part : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (part == "..")
            return {};

        if (part.isNotEmpty() && part != ".")
            parts.add (part);
    }

    if (parts.isEmpty() || parts.size() > maxEntryDepth)
        return {};

    // A prefix test: isAChildOf recurses once per folder level, and without end
    // on a path that JUCE re-reads as a home folder.
    const auto file = targetDirectory.getChildFile (parts.joinIntoString ("/"));
    const auto inside = targetDirectory.getFullPathName() + juce::File::getSeparatorString();
    return file.getFullPathName().startsWith (inside) ? file : juce::File();
}

bool BrikArchiver::readLength (juce::InputStream& input, juce::int64& length)
{
    length = input.readInt64();
    const auto remaining = input.getTotalLength() - input.getPosition();
    return length >= 0 && (remaining < 0 || length <= remaining);
}

bool BrikArchiver::extractSampleData (const DecompressData& data)
{
    auto setProgress = [] (std::atomic<double>* target, double value) { if (target != nullptr) target->store (value); };
    const auto& target = data.targetDirectory;

    if (! target.isDirectory() && ! target.createDirectory())
        status ("Can't create target directory");

    const int numParts = juce::jmax (1, data.sourceFile.getParentDirectory().getNumberOfChildFiles (
                                            juce::File::findFiles, data.sourceFile.getFileNameWithoutExtension() + ".*"));

    std::unique_ptr<juce::InputStream> input (openPart (data.sourceFile));
    juce::FlacAudioFormat flac;

    if (brikFormat == nullptr)
        brikFormat = std::make_unique<TaivLosslessAudioFormat>();

    int partIndex = 1;

    if (! checkFlag (listener, input.get(), BeginMetadata))
        return error ("Read error");

    juce::String metadata;

    if (! taiv::utf8::readString (*input, metadata, 1 << 20))
        return error ("Read error");

    if (! checkFlag (listener, input.get(), EndMetadata))
        return error ("Read error");

    verbose (metadata);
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
            const auto headerFile = target.getChildFile ("header.dat");
            juce::TemporaryFile temporary (headerFile, juce::TemporaryFile::useHiddenFile);
            bool written;
            {
                juce::FileOutputStream out (temporary.getFile(), 16384);
                written = out.openedOk() && copyBytes (*input, &out, length);
            }

            if (! written)
                return error ("Read error");

            if (! temporary.overwriteTargetFileWithTemporary())
                return error ("File write error for header.dat");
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
        setProgress (data.totalProgress, (double) (partIndex - 1) / numParts + partProgress / numParts);

        if (! checkFlag (listener, input.get(), BeginTime))
            return error ("Read error");

        juce::String timeText;

        if (! taiv::utf8::readString (*input, timeText, 256))
            return error ("Read error");
        const auto time = juce::Time::fromISO8601 (timeText).toMilliseconds();

        if (! checkFlag (listener, input.get(), EndTime))
            return error ("Read error");

        if (shouldExit())
            return false;

        const auto targetFile = resolveEntryName (target, name);

        if (targetFile == juce::File())
            return error ("The archive entry " + name.quoted() + " is no path inside the target folder");

        bool write = true;

        if (targetFile.existsAsFile() && ! data.dryRun)
        {
            if (data.option == LeaveExistingFiles)
                write = false;
            else if (data.option == OverwriteIfNewer)
                write = time > targetFile.getLastModificationTime().toMilliseconds();
        }

        if (shouldExit())
            return false;

        if (write)
        {
            verbose ("  Overwriting File ");
            juce::TemporaryFile flacFile (".flac");   // in the system temporary folder
            juce::int64 length;

            {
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

                while (flag == SplitMonolith)
                {
                    ++partIndex;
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

                flacOut.flush();

                if (flacOut.getStatus().failed())
                    return error ("Can't write a temporary file for " + name);
            }

            std::unique_ptr<taiv::platform::RegularFileStream> flacIn;
            std::unique_ptr<juce::AudioFormatReader> reader;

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

            if (data.maxSamplesPerEntry > 0 && numSamples > data.maxSamplesPerEntry)
                return error ("The audio data of " + name + " is longer than " + juce::String (data.maxSamplesPerEntry)
                              + " samples");

            if (numChannels < 1 || numChannels > 2)
                return error ("The audio data of " + name + " has " + juce::String (numChannels)
                              + " channels; samples have one or two");

            status ("Decompressing " + name);

            if (shouldExit())
                return false;

            if (! data.dryRun)
            {
                // Encoded in the system temporary folder; the old target
                // stays until the new file is complete.
                juce::TemporaryFile brikFile (targetFile.getFileExtension());
                std::unique_ptr<juce::OutputStream> brikOut (brikFile.getFile().createOutputStream (16384));
                std::unique_ptr<juce::AudioFormatWriter> writer (brikOut == nullptr ? nullptr : brikFormat->createWriterFor (
                    brikOut.get(), reader->sampleRate, (unsigned int) numChannels, 16, {}, 0));

                // The writer owns the stream only once it exists.
                if (writer == nullptr)
                    return error ("File write error for " + targetFile.getFileName());

                brikOut.release();

                auto* brikWriter = static_cast<TaivLosslessAudioFormatWriter*> (writer.get());

                if (numSamples * numChannels <= memoryStoreLimit)
                    brikWriter->reserveMemory (numSamples, numChannels);
                else
                    brikWriter->useTemporaryFile();

                EncoderSettings settings;
                settings.compressionEnabled = true;
                settings.cycleLength = 1024;
                settings.normalisation = data.normalise ? 2 : 0;
                settings.minimumShift = 4;
                settings.plainBlockDepthLimit = 4;
                settings.downsampledCycles = true;
                settings.adaptiveCycles = true;
                brikWriter->setSettings (settings);

                juce::AudioBuffer<float> buffer (numChannels, (int) juce::jmin ((juce::int64) chunkSize, juce::jmax ((juce::int64) 1, numSamples)));

                for (juce::int64 start = 0; start < numSamples; start += chunkSize)
                {
                    if (shouldExit())
                        return false;

                    const int n = (int) juce::jmin ((juce::int64) chunkSize, numSamples - start);

                    if (! reader->read (&buffer, 0, n, start, true, true) || ! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                        return error ("File write error for " + targetFile.getFileName());

                    setProgress (data.progress, (double) start / (double) numSamples);
                }

                if (! writer->flush())
                    return error ("File write error: Flushing file " + targetFile.getFileName());

                if (shouldExit())
                    return false;

                writer.reset();

                if (! targetFile.getParentDirectory().createDirectory() || targetFile.isDirectory()
                    || ! moveIntoPlace (brikFile.getFile(), targetFile))
                    return error ("File write error for " + targetFile.getFileName());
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

            while (flag == SplitMonolith)
            {
                ++partIndex;
                input = openPart (getNextPart (data.sourceFile, partIndex));

                if (! checkFlag (listener, input.get(), BeginMonolithLength) || ! readLength (*input, length)
                    || ! checkFlag (listener, input.get(), EndMonolithLength))
                    return error ("Read error");

                if (shouldExit())
                    return false;

                if (! checkFlag (listener, input.get(), ResumeMonolith) || ! input->setPosition (input->getPosition() + length))
                    return error ("Read error");

                flag = readFlag (*input);
            }

            if (flag != EndMonolith)
                return error ("Read error");
        }

        currentFlag = readFlag (*input);
    }

    if (currentFlag != EndOfArchive)
        return error ("Read error");

    setProgress (data.totalProgress, 1.0);
    return true;
}

} // namespace brik
