/*
 * Turns a sample map or an SFZ file into the key, velocity and audio items of a multi-channel
 * buffer. Each parse method resolves its text to a value tree and hands it to convertSampleMap,
 * which loads the audio of each entry from a monolith, the pool or the data provider. Gain, pan,
 * range and loop crossfade are then written into the samples themselves, so the items carry
 * finished audio. The data providers hold a reference back to their provider and report a failed
 * load once it is gone.
 */
#include "sampler/MultiSampleProviders.h"
#include "core/audio/AudioFormats.h"

#include "modules/ControllerServices.h"
#include "core/MainControllerBase.h"
#include "core/ids/SampleIds.h"
#include "pools/FileHandlerBase.h"
#include "core/valuetree/NumericProperty.h"
#include "core/platform/Platform.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "pools/PoolReference.h"
#include "sampler/MonolithFileReference.h"
#include "sampler/SfzImporter.h"
#include "sampler/StreamingSamplerSound.h"

#include <cmath>

namespace taiv
{

using XYZItem = MultiChannelAudioBuffer::XYZItem;
using SampleReference = MultiChannelAudioBuffer::SampleReference;

namespace
{
MultiChannelAudioBuffer::XYZPool::Ptr poolOf (MainControllerBase* mc)
{
    return mc != nullptr ? ControllerServices::getMultiSamplePool (*mc) : nullptr;
}

/** The controller a buffer serves, told by its data provider. */
MainControllerBase* controllerOf (MultiChannelAudioBuffer& buffer)
{
    if (auto* controlled = dynamic_cast<ControlledObject*> (buffer.getProvider().get()))
        return controlled->getMainController();

    return nullptr;
}

/** A whole number as a sample map stores it, read as a signed byte. */
int readSignedByte (const juce::ValueTree& s, const juce::Identifier& id)
{
    // Values above 127 wrap around, so 200 is read as -56.
    return (int) (juce::int8) checkedInt (s[id], 0);
}

/** A stored number, 0 unless it is a finite one, kept within the property's
    fixed range where it has one (decibels, pan, cents). */
double readNumber (const juce::ValueTree& s, const juce::Identifier& id)
{
    const auto v = checkedDouble (s[id], 0.0);
    const auto r = SampleEntryIds::getFixedRange (id);
    return r.isEmpty() ? v : juce::jlimit ((double) r.getStart(), (double) r.getEnd(), v);
}

// Maps store the upper key or velocity as included, while a juce::Range ends before its end: 60 to
// 60 becomes 60 to 61. A high value below the low one gives an empty range instead of a reversed
// one.
juce::Range<int> exclusiveRange (int low, int high)
{
    return { low, juce::jmax (low, high + 1) };
}

void applyGainAndPan (const juce::ValueTree& s, juce::AudioBuffer<float>& b)
{
    namespace ids = SampleEntryIds;

    const auto peakGain = readNumber (s, ids::NormalizedPeak);
    // The peak is a plain factor, and 0, which is also what a missing value reads as, means no
    // normalisation.
    double gain = peakGain != 0.0 ? peakGain : 1.0;
    const double volume = readNumber (s, ids::Volume);

    // Decibels become a factor, so -6 gives about 0.5. At -100 or below the result is true silence
    // instead of a tiny remainder.
    if (volume != 0.0)
        gain *= volume <= -100.0 ? 0.0 : std::pow (10.0, volume / 20.0);

    double left = gain, right = gain;
    const double pan = readNumber (s, ids::Pan);

    if (pan != 0.0)
    {
        // Constant-power panning over a quarter circle, scaled by the square root of 2 so that the
        // centre comes out as 1.0. Fully right gives an angle of 90 degrees: left falls to about 0
        // and right rises to about 1.41.
        const auto angle = (juce::jlimit (-1.0, 1.0, pan / 100.0) + 1.0) * juce::MathConstants<double>::pi / 4.0;
        left = gain * std::sqrt (2.0) * std::cos (angle);
        right = gain * std::sqrt (2.0) * std::sin (angle);
    }

    if (left == 1.0 && right == 1.0)
        return;

    if (b.getNumChannels() > 0)
        b.applyGain (0, 0, b.getNumSamples(), (float) left);

    if (b.getNumChannels() > 1)
        b.applyGain (1, 0, b.getNumSamples(), (float) right);
}

/** The n samples before the loop start fade in over the n samples before the
    loop end, which fade out, so the loop joins without a click. */
void writeLoopCrossfade (juce::AudioBuffer<float>& b, int loopStart, int loopEnd, int n)
{
    const auto numChannels = b.getNumChannels();
    const auto numFadeChannels = juce::jmin (2, numChannels);
    juce::AudioBuffer<float> fadeIn (numFadeChannels, n);

    // With n = 4 the fade-in weights are 0, 0.25, 0.5 and 0.75, and the fade-out uses 1 minus
    // these. The last sample of the loop is then mostly the one just before loopStart, which leads
    // straight into the jump back.
    for (int c = 0; c < numFadeChannels; ++c)
        for (int k = 0; k < n; ++k)
            fadeIn.setSample (c, k, b.hasBeenCleared() ? 0.0f : b.getSample (c, loopStart - n + k) * (float) k / (float) n);

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < n; ++k)
            b.setSample (c, loopEnd - n + k, b.getSample (c, loopEnd - n + k) * (1.0f - (float) k / (float) n));

    for (int c = 0; c < numFadeChannels; ++c)
        b.addFrom (c, loopEnd - n, fadeIn, c, 0, n);
}

/** Cuts the buffer to the sample range and sets the loop, both relative to it. */
void applyRangeAndLoop (const juce::ValueTree& s, SampleReference& r)
{
    namespace ids = SampleEntryIds;

    auto& b = r.buffer;
    const auto length = b.getNumSamples();
    const auto sampleStart = checkedInt (s[ids::SampleStart], 0);

    // A map without an end (SFZ regions without "end") plays to the end of the file.
    const auto sampleEnd = s.hasProperty (ids::SampleEnd) ? checkedInt (s[ids::SampleEnd], length) : length;

    // Points outside the file are pulled in, with the end never before the start: for 1000
    // samples, a range of 200 to 1200 becomes 200 to 1000.
    const auto start = juce::jlimit (0, length, sampleStart);
    const auto end = juce::jlimit (start, length, juce::jmax (sampleStart, sampleEnd));

    // The loop is held inside the sample range before any cut, so the subtraction below cannot
    // make its points negative.
    auto loopStart = juce::jlimit (start, end, checkedInt (s[ids::LoopStart], 0));
    auto loopEnd = juce::jlimit (loopStart, end, checkedInt (s[ids::LoopEnd], end));

    // A reversed or empty range leaves the audio whole, and a range that covers the entire file
    // needs no copy.
    if (sampleStart < sampleEnd && ! (start == 0 && end == length))
    {
        juce::AudioBuffer<float> cut (juce::jmin (2, b.getNumChannels()), end - start);

        for (int c = 0; c < cut.getNumChannels(); ++c)
            cut.copyFrom (c, 0, b, c, start, end - start);

        b = std::move (cut);
        // The new buffer begins at the sample start, so the loop moves with it: with start 200, a
        // loop of 500 to 900 becomes 300 to 700.
        loopStart -= start;
        loopEnd -= start;
    }

    if (checkedInt (s[ids::LoopEnabled], 0) == 0 || loopStart == loopEnd)
        return;

    r.loopRange = { loopStart, loopEnd };

    // The fade needs as many samples before the loop as it is long and has to fit inside the loop.
    // A wish for 500 with loopStart 300 and a loop of 400 samples gives 300.
    const auto fade = juce::jmin (checkedInt (s[ids::LoopXFade], 0), loopStart, loopEnd - loopStart);

    if (fade > 0)
        writeLoopCrossfade (b, loopStart, loopEnd, fade);
}
} // namespace

//==============================================================================
SampleReference::Ptr XYZSampleMapProvider::FileBasedDataProvider::loadFile (const juce::String& text)
{
    auto* p = provider.get();

    // The provider may be gone by the time a file is requested; the caller then gets a failed
    // reference carrying the text.
    if (p == nullptr)
        return new SampleReference (false, text);

    juce::File f;

    // With a controller the text is resolved as a pool reference to the Samples folder. Without
    // one, only an absolute path can be located.
    if (auto* mc = p->getMainController())
        f = PoolHelpers::Reference (mc, text, FileHandlerBase::Samples).getFile();
    else if (juce::File::isAbsolutePath (text))
        f = platform::fileOfAbsolutePath (text);

    if (f == juce::File())
        return new SampleReference (false, text);

    return loadAbsoluteFile (p->getAudioFormatManager(), f, text);
}

SampleReference::Ptr XYZSFZProvider::SFZFileLoader::loadFile (const juce::String& text)
{
    auto* p = provider.get();

    if (p == nullptr)
        return new SampleReference (false, text);

    // Sample names in an SFZ file are relative to the folder of the SFZ file itself.
    return loadAbsoluteFile (p->getAudioFormatManager(), sfzFile.getParentDirectory().getChildFile (text), text);
}

//==============================================================================
XYZSampleMapProvider::XYZSampleMapProvider (MainControllerBase* mc) : XYZProviderBase (poolOf (mc)), ControlledObject (mc)
{
    taiv::audioformats::registerBasicFormats (formats);
}

XYZSampleMapProvider::~XYZSampleMapProvider()
{
    // Cut off first, so that a data provider which outlives this object finds null in loadFile
    // instead of a half-destroyed provider.
    masterReference.clear();
}

void XYZSampleMapProvider::registerProviders (MultiChannelAudioBuffer& buffer)
{
    // The provider is created on demand for a given buffer, taking its controller from that
    // buffer's data provider. The controller may be null, in which case parse for sample maps
    // returns false.
    buffer.registerXYZProvider ("SampleMap", [] (MultiChannelAudioBuffer& b) -> MultiChannelAudioBuffer::XYZProviderBase*
                                { return new XYZSampleMapProvider (controllerOf (b)); });

    buffer.registerXYZProvider ("SFZ", [] (MultiChannelAudioBuffer& b) -> MultiChannelAudioBuffer::XYZProviderBase*
                                { return new XYZSFZProvider (controllerOf (b)); });
}

bool XYZSampleMapProvider::parse (const juce::String& text, juce::Array<XYZItem>& items)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return false;

    const auto rest = text.fromFirstOccurrenceOf (getWildcard(), false, false);
    const PoolHelpers::Reference ref (mc, rest, FileHandlerBase::SampleMaps);

    FileHandlerBase* handler = nullptr;

    if (auto* eh = ExpansionHandler::getForController (mc))
    {
        // The map is looked up in the expansion the reference names, then in the current
        // expansion, and finally in the project itself.
        handler = eh->findExpansionForReference (rest);

        if (handler == nullptr)
            handler = eh->getCurrentExpansion();
    }

    if (handler == nullptr)
        handler = &mc->getProjectFileHandler();

    auto* maps = handler->getPoolCollection()->getSampleMapPool();
    const auto h = maps != nullptr ? maps->loadFromReference (ref, PoolHelpers::ReuseOrLoadStrong)
                                   : SampleMapPool::EntryHandle();

    if (h.getData() == nullptr || ! h.getData()->isValid())
        return false;

    convertSampleMap (*h.getData(), items);
    return true;
}

void XYZSampleMapProvider::convertSampleMap (const juce::ValueTree& map, juce::Array<XYZItem>& items)
{
    namespace ids = SampleEntryIds;

    // Samples inside a monolith are read through its readers, from the
    // project's sample folder (and the roots the map's reference knows).
    BrikMonolithInfo::Ptr monolith;

    if (checkedInt (map["SaveMode"], 0) == 2)
    {
        try
        {
            MonolithFileReference reference (map);

            if (auto* mc = getMainController())
            {
                const auto samples = mc->getProjectFileHandler().getSubDirectory (FileHandlerBase::Samples);

                if (samples.isDirectory())
                    reference.sampleRoots.addIfNotAlreadyThere (samples);
            }

            monolith = BrikMonolithInfo::create (map, reference.getAllFiles());
        }
        catch (const juce::Result& r)
        {
            // Both kinds of failure are turned into a juce::String, the same type the sample loop
            // below throws, so callers have a single type to catch.
            throw r.getErrorMessage();
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            throw juce::String (e.fileName + ": " + e.errorDescription);
        }
    }

    // Set up before the loop, which asks getDataProvider for a source when the pool has no usable
    // audio.
    dataProvider = new FileBasedDataProvider (*this);

    auto& pool = getPool();
    int sampleIndex = -1;

    for (const auto& s : map)
    {
        if (! s.hasType ("sample"))
            continue;

        // Counts only entries of type "sample", because this number picks the section of the
        // monolith; other children must not shift it.
        ++sampleIndex;

        XYZItem item;
        item.keyRange = exclusiveRange (readSignedByte (s, ids::LoKey), readSignedByte (s, ids::HiKey));
        item.veloRange = exclusiveRange (readSignedByte (s, ids::LoVel), readSignedByte (s, ids::HiVel));
        item.root = (double) readSignedByte (s, ids::Root);
        item.rrGroup = checkedInt (s[ids::RRGroup], 0);

        auto fileName = s[ids::FileName].toString();

        // An entry without its own file name takes that of its first child.
        if (fileName.isEmpty() && s.getNumChildren() > 0)
            fileName = s.getChild (0)[ids::FileName].toString();

        SampleReference::Ptr r;
        bool isNew = false;

        if (monolith != nullptr)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (monolith->createSubsectionReader (sampleIndex, 0));

            // The upper limit of 268435456 samples keeps the casts of the length to int in range.
            if (reader == nullptr || reader->lengthInSamples > (1 << 28))
                throw juce::String (fileName + " can't be loaded");

            r = new SampleReference();
            r->reference = map["ID"].toString() + "/" + fileName;
            r->sampleRate = reader->sampleRate;
            // At most two channels are kept, to match the left and right that read fills.
            r->buffer.setSize ((int) juce::jlimit (1u, 2u, reader->numChannels), (int) reader->lengthInSamples);
            reader->read (&r->buffer, 0, (int) reader->lengthInSamples, 0, true, true);
            pool.add (r);
            isNew = true;
        }
        else
        {
            r = pool.loadFile (fileName);
        }

        // Second attempt: the data provider loads the file itself. If that fails as well, the
        // whole conversion stops with its message.
        if (r == nullptr || ! r->isOk())
        {
            auto source = getDataProvider();
            r = source != nullptr ? source->loadFile (fileName) : nullptr;

            if (r == nullptr)
                throw juce::String (fileName + " can't be loaded");

            if (! r->isOk())
                throw r->errorMessage;

            pool.add (r);
            isNew = true;
        }

        applyGainAndPan (s, r->buffer);

        // Pitch is in cents and moves the root the opposite way: +50 on root 60 gives 59.5, so
        // each key sounds half a semitone higher.
        if (const auto pitch = readNumber (s, ids::Pitch); pitch != 0.0)
            item.root -= pitch / 100.0;

        applyRangeAndLoop (s, *r);

        // By now the buffer carries this entry's own gain, pan, cut and crossfade and no longer
        // matches the plain file, so a newly loaded one is taken out of the pool. The item keeps
        // it alive through its own reference.
        if (isNew)
            pool.remove (r.get());

        item.data = r;
        items.add (item);
    }
}

//==============================================================================
bool XYZSFZProvider::parse (const juce::String& text, juce::Array<XYZItem>& items)
{
    const auto rest = text.fromFirstOccurrenceOf (getWildcard(), false, false);

    // Only text that starts like an absolute or home path is accepted; anything else is refused
    // before a juce::File is made from it.
    if (! rest.startsWith ("~") && ! rest.startsWith ("/"))
        return false;

    const juce::File file (rest);
    // Has to exist before convertSampleMap runs, since the names in the map are resolved against
    // this file's folder.
    loader = new SFZFileLoader (*this, file);

    // A file that is not there is a failed load, not an empty instrument.
    if (! file.existsAsFile())
    {
        lastError = file.getFileName() + " not found";
        return false;
    }

    juce::ValueTree map;

    try
    {
        map = SfzImporter (file).convertToSampleMap();
    }
    catch (const SfzImporter::SfzParsingError& e)
    {
        lastError = e.toString();
        return false;
    }

    // Clears the message of an earlier failed attempt once the file has been parsed.
    lastError = {};
    convertSampleMap (map, items);
    return true;
}

} // namespace taiv
