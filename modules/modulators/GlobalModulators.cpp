/*
 * Gives three modulator types their values from a modulator inside a global container instead of
 * computing them. A saved "container:modulator" text is resolved to two weak references; a text
 * that can't be resolved yet is kept and tried again in prepareToPlay or by
 * reconnectPendingConnections. At evaluation each type asks the container for the record of its
 * source: a value per note, the last computed value, or a whole block. The shared table and
 * inversion settings are then applied, and 1.0 stands in when the link is missing.
 */
#include "modules/modulators/GlobalModulators.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "modules/ModulatorChain.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/modulators/GlobalModulatorContainer.h"

namespace taiv
{

// This class is not a Processor itself, so each subclass passes itself in as one. The subclasses
// list their modulator base before this one, which means the Processor part is already built when
// it arrives here.
GlobalModulator::GlobalModulator (MainControllerBase* mc, Processor& p)
    : LookupTableProcessor (mc, 1),
      self (p)
{
    table = dynamic_cast<SampleLookupTable*> (getTable (0));
    addYValueConverter (Table::getPercentageText, &self);

    if (mc != nullptr)
    {
        // Listens to the chain of each container in the tree at this moment, whichever one is
        // linked later. The list remembers them for the destructor.
        ModuleTreeWalker<GlobalModulatorContainer> walker (mc->getMainSynthChain());

        while (auto* c = walker.getNextProcessor())
        {
            if (auto* chain = c->getGlobalChain())
            {
                chain->getHandler()->addListener (this);
                watchedContainers.add (c);
            }
        }
    }
}

GlobalModulator::~GlobalModulator()
{
    // A container may have been deleted before this modulator. Its weak reference then reads null
    // and is skipped; in the others the listener must go, or their handlers would call a dead
    // object.
    for (auto& w : watchedContainers)
        if (auto* c = dynamic_cast<GlobalModulatorContainer*> (w.get()))
            if (auto* chain = c->getGlobalChain())
                chain->getHandler()->removeListener (this);

    table = nullptr;
}

GlobalModulatorContainer* GlobalModulator::getConnectedContainer() const
{
    return dynamic_cast<GlobalModulatorContainer*> (connectedContainer.get());
}

// A container "Globals" and a modulator "LFO1" give "Globals:LFO1". If either is missing the text
// is empty, which connectToGlobalModulator accepts as nothing to do.
juce::String GlobalModulator::buildConnectionText (const Processor* container, const Processor* modulator)
{
    if (container == nullptr || modulator == nullptr)
        return {};

    return container->getId() + ":" + modulator->getId();
}

bool GlobalModulator::connectToGlobalModulator (const juce::String& text)
{
    if (text.isEmpty())
        return true;

    const auto pieces = juce::StringArray::fromTokens (text, ":", "");
    const auto containerId = pieces[0];
    // A text without a colon yields a single piece, and reading past the end of a StringArray
    // gives an empty string. The source then stays null and the link counts as failed.
    const auto sourceId = pieces[1];

    auto* mc = self.getMainController();

    if (mc != nullptr)
    {
        ModuleTreeWalker<GlobalModulatorContainer> walker (mc->getMainSynthChain());

        // With several containers of one id the last one wins.
        while (auto* c = walker.getNextProcessor())
        {
            if (c->getId() != containerId)
                continue;

            connectedContainer = c;
            auto* source = sourceId.isNotEmpty() ? ModuleTreeQueries::getFirstProcessorWithId (c, sourceId) : nullptr;
            sourceModulator = source;

            // The cast gives null for a missing source and for one without tables, so only a
            // source with tables receives the converter.
            if (auto* tables = dynamic_cast<LookupTableProcessor*> (source))
                tables->addYValueConverter (getConverterInEffect(), &self);
        }
    }

    // The id may belong to some other kind of processor, so the link counts only if the source
    // really is a modulator.
    return getConnectedContainer() != nullptr && dynamic_cast<Modulator*> (sourceModulator.get()) != nullptr;
}

void GlobalModulator::restoreGlobalProperties (const juce::ValueTree& v)
{
    setGlobalAttribute (UseTable, checkedFloat (v.getProperty ("UseTable", false), 0.0f), false);
    setGlobalAttribute (Inverted, checkedFloat (v.getProperty ("Inverted", false), 0.0f), false);

    if (table != nullptr)
        table->restoreData (v.getProperty ("TableData", juce::String()).toString());

    const auto text = v.getProperty ("Connection", juce::String()).toString();
    // While a tree is being restored the container may not exist yet. The failed text is kept for
    // a later attempt, and a successful link clears it.
    pendingConnection = connectToGlobalModulator (text) ? juce::String() : text;
}

void GlobalModulator::exportGlobalProperties (juce::ValueTree& v) const
{
    v.setProperty ("UseTable", useTable, nullptr);
    v.setProperty ("Inverted", inverted, nullptr);
    v.setProperty ("TableData", table != nullptr ? table->exportData() : juce::String(), nullptr);
    // The text is built from the linked modules' current ids, so a module renamed since the link
    // was made is saved under its new name.
    v.setProperty ("Connection", buildConnectionText (getConnectedContainer(), sourceModulator.get()), nullptr);
}

// The text is dropped only once the link holds, so calling this repeatedly is harmless and costs
// little when nothing is pending.
void GlobalModulator::tryPendingConnection()
{
    if (pendingConnection.isNotEmpty() && connectToGlobalModulator (pendingConnection))
        pendingConnection = {};
}

// Call it when the tree is complete. A modulator restored ahead of its container can't find it by
// itself at that point.
void GlobalModulator::reconnectPendingConnections (Processor* root)
{
    ModuleTreeWalker<GlobalModulator> walker (root);

    while (auto* g = walker.getNextProcessor())
        g->tryPendingConnection();
}

void GlobalModulator::linkedDataChanged (DataType, int)
{
    // The cached pointer is what evaluation uses, so it has to follow when the table object is
    // exchanged.
    table = dynamic_cast<SampleLookupTable*> (getTable (0));
}

void GlobalModulator::processorChanged (EventType, Processor*)
{
    // Fires for a change in any watched container, not just the linked one.
    self.sendChangeMessage();
}

// Without a table the value passes through unchanged.
float GlobalModulator::applyTable (float input) noexcept
{
    return table != nullptr ? table->getInterpolatedValue ((double) input) : input;
}

float GlobalModulator::getGlobalAttribute (int index) const
{
    switch (index)
    {
        case UseTable: return useTable ? 1.0f : 0.0f;
        case Inverted: return inverted ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

// The flag sets the threshold for UseTable only: 0.3 switches the table on when it is false and
// leaves it off when it is true. Inverted needs more than 0.5 in both cases. An unknown index
// changes nothing and returns false.
bool GlobalModulator::setGlobalAttribute (int index, float value, bool tableNeedsMoreThanHalf)
{
    switch (index)
    {
        case UseTable: useTable = tableNeedsMoreThanHalf ? value > 0.5f : value != 0.0f; return true;
        case Inverted: inverted = value > 0.5f; return true;
        default: return false;
    }
}

//==============================================================================
namespace
{
// The order follows the Parameters enum, UseTable before Inverted; keep the two in step.
void addGlobalParameterIds (juce::Array<juce::Identifier>& names, juce::StringArray& descriptions)
{
    names.add ("UseTable");
    descriptions.add ("maps the source value through the table");
    names.add ("Inverted");
    descriptions.add ("inverts the value");
}
} // namespace

// Modulation is a virtual base, so the most derived class has to initialise it; the same goes for
// the other two modulators.
GlobalVoiceStartModulator::GlobalVoiceStartModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      GlobalModulator (mc, *this)
{
    addGlobalParameterIds (parameterNames, parameterDescriptions);
}

juce::ValueTree GlobalVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportGlobalProperties (v);
    return v;
}

void GlobalVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalProperties (v);
}

void GlobalVoiceStartModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceStartModulator::prepareToPlay (sampleRate, samplesPerBlock);
    // Second chance for a link that failed during restoring.
    tryPendingConnection();
}

// The table comes first and the inversion second: a stored 0.25 that the table maps to 0.4 ends as
// 0.6 when inverted. A missing link returns 1.0 before either step, so inversion can't turn it
// into 0.0.
float GlobalVoiceStartModulator::calculateVoiceStartValue (const TaivEvent& e)
{
    auto* container = getConnectedContainer();
    auto* source = dynamic_cast<Modulator*> (getSourceModulator());

    if (container == nullptr || source == nullptr)
        return 1.0f;

    auto v = container->getStoredVoiceValue (source, e.getNoteNumber());

    if (useTable)
        v = applyTable (v);

    return inverted ? 1.0f - v : v;
}

//==============================================================================
GlobalStaticTimeVariantModulator::GlobalStaticTimeVariantModulator (MainControllerBase* mc, const juce::String& id, int numVoices,
                                                                    Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      GlobalModulator (mc, *this)
{
    addGlobalParameterIds (parameterNames, parameterDescriptions);
}

juce::ValueTree GlobalStaticTimeVariantModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportGlobalProperties (v);
    return v;
}

void GlobalStaticTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalProperties (v);
}

void GlobalStaticTimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceStartModulator::prepareToPlay (sampleRate, samplesPerBlock);
    tryPendingConnection();
}

// Freezes a moving source at note-on. The container keeps the first sample of the last computed
// segment, so the note has no influence and the result can lag behind the source by up to a
// segment. A source that isn't time-variant gives 1.0.
float GlobalStaticTimeVariantModulator::calculateVoiceStartValue (const TaivEvent&)
{
    auto* container = getConnectedContainer();
    auto* source = dynamic_cast<TimeVariantModulator*> (getSourceModulator());

    if (container == nullptr || source == nullptr)
        return 1.0f;

    auto v = container->getLastComputedValue (source);

    if (useTable)
        v = applyTable (v);

    return inverted ? 1.0f - v : v;
}

//==============================================================================
GlobalTimeVariantModulator::GlobalTimeVariantModulator (MainControllerBase* mc, const juce::String& id, int, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, 1),
      GlobalModulator (mc, *this)
{
    addGlobalParameterIds (parameterNames, parameterDescriptions);
}

juce::ValueTree GlobalTimeVariantModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportGlobalProperties (v);
    return v;
}

void GlobalTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreGlobalProperties (v);
}

void GlobalTimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Linking comes first so that the first block can already read from the container.
    tryPendingConnection();
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);
}

// Both pointers are already moved to the start sample, so the loops count from 0. With a start of
// 64, values[0] is sample 64 of the container's record and lands at sample 64 of internalBuffer.
void GlobalTimeVariantModulator::calculateBlock (int startSample, int numSamples)
{
    auto* out = internalBuffer.getWritePointer (0, startSample);
    auto* container = getConnectedContainer();
    auto* source = getSourceModulator();
    const float* values = container != nullptr && dynamic_cast<Modulator*> (source) != nullptr
                              ? container->getBlockValuesFor (source, startSample)
                              : nullptr;

    // Null means no container, no modulator as source, or no time-variant record for it. The
    // segment must still be written, as it would otherwise keep old samples.
    if (values == nullptr)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numSamples);
        setDisplayValue (0, 1.0f);
        return;
    }

    if (useTable)
    {
        // Inversion does not apply on the table path.
        for (int i = 0; i < numSamples; ++i)
            out[i] = applyTable (values[i]);
    }
    else
    {
        // The record is shared by all modulators linked to the source, so it is copied and the
        // inversion works on the copy.
        juce::FloatVectorOperations::copy (out, values, numSamples);

        if (inverted)
            for (int i = 0; i < numSamples; ++i)
                out[i] = 1.0f - out[i];
    }

    setDisplayValue (0, out[0]);
}

} // namespace taiv
