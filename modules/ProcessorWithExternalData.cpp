/*
 * Creates the complex data objects of modules, connects them to the controller's services and lets
 * modules share them. Linking works in two stages: a derived class puts the other holder's object
 * into its own slot, then the base class records the link on both sides and reports the change.
 * The module kinds built on this hold either a fixed set of objects of one type or fixed lists of
 * several types. Further down, table modules choose the text converter for their tables, and
 * sample modules write and read the file, range and loop of their first audio file.
 */
#include "modules/ProcessorWithExternalData.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "modules/Processor.h"
#include "pools/PooledAudioFileDataProvider.h"

namespace taiv
{

// Returns a raw pointer that nobody owns yet, so the caller has to put it into a reference-counted
// pointer or list at once. Returns null if no object could be created for the type.
ComplexDataUIBase* ProcessorWithExternalData::createDataObject (DataType t)
{
    auto* obj = snex::ExternalData::create (t);

    if (obj == nullptr)
        return nullptr;

    // A module's audio files resolve pool references; without a controller only absolute paths load.
    if (auto* af = dynamic_cast<MultiChannelAudioBuffer*> (obj))
    {
        if (controller != nullptr)
            af->setProvider (new PooledAudioFileDataProvider (controller));
        else
            af->setProvider (new AbsoluteFileDataProvider());
    }

    // Without a controller the object is still usable, but it gets neither an updater nor an undo
    // manager from here.
    if (controller == nullptr)
        return obj;

    // An updater that is already set stays in place.
    if (obj->getUpdater().getUpdater() == nullptr)
        obj->setGlobalUIUpdater (controller->getGlobalUIUpdater());

    // The controller's one undo manager (30000 units, 30 transactions) also keeps the data edits.
    obj->setUndoManager (controller->getControlUndoManager());
    return obj;
}

// Keeps at most one record per type and index; a slot that is linked again retains its first
// record.
void ProcessorWithExternalData::addRecordIfNew (DataType t, int index, int linkId)
{
    for (const auto& r : linkRecords)
        if (r.type == t && r.index == index)
            return;

    linkRecords.add ({ t, index, linkId });
}

// Swaps no object itself. Overrides must have put the shared object into the slot before calling
// this, because linkedDataChanged runs at the end.
void ProcessorWithExternalData::linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex)
{
    const auto linkId = juce::Random().nextInt();

    // A holder of another kind has no record list, so only this side notes the link.
    if (auto* otherHolder = dynamic_cast<ProcessorWithExternalData*> (&other))
        otherHolder->addRecordIfNew (t, otherIndex, linkId);

    addRecordIfNew (t, ownIndex, linkId);
    linkedDataChanged (t, ownIndex);
}

//==============================================================================
ProcessorWithSingleStaticExternalData::ProcessorWithSingleStaticExternalData (MainControllerBase* mc, DataType t, int numObjects)
    : ProcessorWithExternalData (mc), dataType (t)
{
    for (int i = 0; i < numObjects; ++i)
        if (auto* obj = createDataObject (t))
            objects.add (obj);
}

ProcessorWithSingleStaticExternalData::~ProcessorWithSingleStaticExternalData()
{
    while (! objects.isEmpty())
        objects.removeLast();
}

void ProcessorWithSingleStaticExternalData::linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex)
{
    // An object of another type would sit in a list its getters read as this type.
    if (t != dataType || ! juce::isPositiveAndBelow (otherIndex, other.getNumDataObjects (t)) || ownIndex < 0)
        return;

    // Holds the replaced object until the function returns; otherwise dropping the list's
    // reference could delete it before linkedDataChanged has run.
    ComplexDataUIBase::Ptr previous = objects[ownIndex];
    // The range check on otherIndex above keeps this request from making a holder that creates on
    // demand append a new object.
    auto* otherObject = other.getComplexBaseType (t, otherIndex);

    if (otherObject == nullptr)
        return;

    if (ownIndex < objects.size())
        objects.set (ownIndex, otherObject);
    else
        objects.add (otherObject);

    ProcessorWithExternalData::linkTo (t, other, otherIndex, ownIndex);
}

//==============================================================================
ProcessorWithStaticExternalData::ProcessorWithStaticExternalData (MainControllerBase* mc, int numTables, int numSliderPacks,
                                                                  int numAudioFiles, int numDisplayBuffers)
    : ProcessorWithExternalData (mc)
{
    // The static casts in these loops rely on createDataObject returning an object of exactly the
    // type asked for.
    for (int i = 0; i < numTables; ++i)
        tables.add (static_cast<Table*> (createDataObject (DataType::Table)));

    for (int i = 0; i < numSliderPacks; ++i)
        sliderPacks.add (static_cast<SliderPackData*> (createDataObject (DataType::SliderPack)));

    for (int i = 0; i < numAudioFiles; ++i)
        audioFiles.add (static_cast<MultiChannelAudioBuffer*> (createDataObject (DataType::AudioFile)));

    for (int i = 0; i < numDisplayBuffers; ++i)
        displayBuffers.add (static_cast<SimpleRingBuffer*> (createDataObject (DataType::DisplayBuffer)));
}

ProcessorWithStaticExternalData::~ProcessorWithStaticExternalData()
{
    auto releaseBackwards = [] (auto& list)
    {
        while (! list.isEmpty())
            list.removeLast();
    };

    releaseBackwards (sliderPacks);
    releaseBackwards (tables);
    releaseBackwards (audioFiles);
    releaseBackwards (displayBuffers);
}

int ProcessorWithStaticExternalData::getNumDataObjects (DataType t) const
{
    switch (t)
    {
        case DataType::Table: return tables.size();
        case DataType::SliderPack: return sliderPacks.size();
        case DataType::AudioFile: return audioFiles.size();
        case DataType::DisplayBuffer: return displayBuffers.size();
        // Filter coefficients have no list here, so they count as zero and linkTo refuses them at
        // its range check.
        default: return 0;
    }
}

void ProcessorWithStaticExternalData::linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex)
{
    if (ownIndex < 0 || ownIndex >= getNumDataObjects (t))
        return;

    auto* otherObject = other.getComplexBaseType (t, otherIndex);

    // Leaves before anything is changed, so a failed request keeps the own object and adds no
    // record.
    if (otherObject == nullptr)
        return;

    // Keeps the old object alive past the swap and the linkedDataChanged call below.
    ComplexDataUIBase::Ptr previous = getComplexBaseType (t, ownIndex);

    switch (t)
    {
        case DataType::Table: tables.set (ownIndex, dynamic_cast<Table*> (otherObject)); break;
        case DataType::SliderPack: sliderPacks.set (ownIndex, dynamic_cast<SliderPackData*> (otherObject)); break;
        case DataType::AudioFile: audioFiles.set (ownIndex, dynamic_cast<MultiChannelAudioBuffer*> (otherObject)); break;
        case DataType::DisplayBuffer: displayBuffers.set (ownIndex, dynamic_cast<SimpleRingBuffer*> (otherObject)); break;
        default: return;
    }

    ProcessorWithExternalData::linkTo (t, other, otherIndex, ownIndex);
}

//==============================================================================
LookupTableProcessor::~LookupTableProcessor()
{
    masterReference.clear();
    converterEntries.clear();
    defaultConverter = {};
}

void LookupTableProcessor::addYValueConverter (const ValueTextConverter& converter, Processor* module)
{
    // The module's own converter becomes the default instead of an entry. The null test is needed
    // because the cast gives null when this object is no Processor, and a null module would then
    // compare equal.
    if (module != nullptr && module == dynamic_cast<Processor*> (this))
    {
        defaultConverter = converter;
    }
    else
    {
        // Drops the module's earlier entry, so registering twice still counts as one, and clears
        // out entries whose module has been deleted.
        for (int i = converterEntries.size(); --i >= 0;)
        {
            auto* registered = converterEntries[i]->module.get();

            if (registered == nullptr || registered == module)
                converterEntries.remove (i);
        }

        converterEntries.add (new ConverterEntry { converter, module });
    }

    updateYConverters();
}

LookupTableProcessor::ValueTextConverter LookupTableProcessor::getConverterInEffect() const
{
    // A registered converter applies only while it is the sole one. With no entry or with two, the
    // tables show the default.
    return converterEntries.size() == 1 ? converterEntries[0]->converter : defaultConverter;
}

void LookupTableProcessor::updateYConverters()
{
    const auto converter = getConverterInEffect();

    for (int i = 0; i < getNumDataObjects (DataType::Table); ++i)
        if (auto* t = getTable (i))
            t->setYTextConverter (converter);
}

//==============================================================================
void AudioSampleProcessor::writeSampleProperties (juce::ValueTree& v)
{
    auto* af = getAudioFile (0);

    if (af == nullptr)
        return;

    const auto range = af->getCurrentRange();
    auto loop = af->getLoopRange();

    // A loop that is empty or starts at or after the end of the range is saved as the whole range:
    // with range 100 to 500, a loop of 600 to 700 becomes 100 to 500.
    if (loop.isEmpty() || loop.getStart() >= range.getEnd())
    {
        loop = range;
    }
    else
    {
        // Cuts the loop to the range: with range 100 to 500, a loop of 50 to 600 is saved as 100
        // to 500. One lying wholly before the range, such as 20 to 80, becomes an empty loop at
        // 100, since the end may not fall below the start.
        const auto start = juce::jmax (loop.getStart(), range.getStart());
        loop = { start, juce::jmax (start, juce::jmin (loop.getEnd(), range.getEnd())) };
    }

    v.setProperty ("FileName", af->getAsString(), nullptr);
    v.setProperty ("min", range.getStart(), nullptr);
    v.setProperty ("max", range.getEnd(), nullptr);
    v.setProperty ("loopStart", loop.getStart(), nullptr);
    v.setProperty ("loopEnd", juce::jmax (loop.getStart(), loop.getEnd()), nullptr);
}

void AudioSampleProcessor::restoreSampleProperties (const juce::ValueTree& v)
{
    auto* af = getAudioFile (0);

    if (af == nullptr)
        return;

    af->setFromString (v.getProperty ("FileName", "").toString());

    const int min = checkedInt (v.getProperty ("min", 0), 0);
    const int max = checkedInt (v.getProperty ("max", 0), 0);
    // A reversed pair collapses to an empty range at min: 200 and 50 give 200 to 200.
    af->setRange ({ min, juce::jmax (min, max) });

    // Read back from the buffer, so the loop is fitted to the range actually in effect and not to
    // the saved numbers.
    const auto range = af->getCurrentRange();
    const int loopStart = checkedInt (v.getProperty ("loopStart", 0), 0);
    const int loopEnd = checkedInt (v.getProperty ("loopEnd", 0), 0);

    // The start is raised to the range first, then the end is limited, and last the start is
    // pulled back to the end. With range 100 to 500, a saved loop of 600 to 700 gives start 600,
    // end 500 and then start 500, an empty loop at the range end. Missing loop properties read as
    // 0 and give an empty loop at 100.
    auto start = juce::jmax (loopStart, range.getStart());
    const auto end = juce::jmin (range.getEnd(), juce::jmax (start, loopEnd));
    start = juce::jmin (start, end);

    const juce::Range<int> loop (start, end);

    if (loop != af->getLoopRange())
        af->setLoopRange (loop);
}

} // namespace taiv
