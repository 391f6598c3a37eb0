/*
 * Carries modulation values from the module tree into a network through one shared reader and
 * three sources. Initialising finds the source through the node's network, preparing then derives
 * the read step and block length from it, so the order matters. While rendering, a note-on places
 * the voice's read position, each step advances it, asks the source for the value there and stores
 * it in the voice's cell, and handleModulation hands a changed cell on once. Reset bypasses the
 * position: it asks for position -1 and marks the addressed cells as changed.
 */
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/WrapperNode.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/Modulators.h"
#include "modules/modulators/GlobalModulatorContainer.h"

#include <cmath>

namespace scriptnode::core
{

namespace
{
void registerBridgeFlag (const char* id)
{
    NodeFlagRegistry::addNodeId (id, juce::Identifier ("UncompileableNode"));
}

/** The integer nearest to v, a half going to the even neighbour. */
int bridgeNearestInt (double v) noexcept
{
    // With the default rounding mode 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
    return taiv::checkedInt (std::nearbyint (v), -1, -1000000, 1000000);
}
} // namespace

//==============================================================================
void taiv_mod_base::prepare (PrepareSpecs ps)
{
    // Only the per-voice storage is set up here. The derived prepare methods call this first and
    // then set the timing once their source and the rate are usable.
    display_buffer_base<true>::prepare (ps);
    cells.prepare (ps);
    positions.prepare (ps);
    positions.forEachAddressed ([] (double& p) { p = 0.0; });
}

void taiv_mod_base::initialise (NodeBase* n)
{
    // A node that is no modulation source is dropped: the owner lookup then returns null and
    // errors are not reported.
    owningNode = dynamic_cast<ModulationSourceNode*> (n) != nullptr ? n : nullptr;
}

void taiv_mod_base::setSourceTiming (double sourceRate, int sourceBlockSize, double nodeRate) noexcept
{
    // Keeps the division below valid; the earlier timing stays in place.
    if (nodeRate <= 0.0)
        return;

    // Source frames per node frame: a 44100 Hz source and a node at 88200 Hz give 0.5, so 64 node
    // frames cover 32 source frames. A wrap length of 0 makes step() skip reading.
    positionStep = sourceRate / nodeRate;
    wrapLength = (double) juce::jmax (0, sourceBlockSize);
}

taiv::Processor* taiv_mod_base::getNetworkOwner() const
{
    // Climbs from node to root network to holder to module; a missing link ends in null, which
    // callers have to handle.
    if (auto* n = owningNode.get())
        if (auto* net = n->getRootNetwork())
            if (auto* h = net->getParentHolder())
                return h->getNetworkOwner();

    return nullptr;
}

void taiv_mod_base::reportSourceError (const juce::String& message)
{
    if (auto* n = owningNode.get())
        if (auto* net = n->getRootNetwork())
            net->getErrorList().reportError (n, { Error::UnsupportedPlacement, 0, 0 }, message);
}

void taiv_mod_base::handleEvent (taiv::TaivEvent& e) noexcept
{
    // The offset counts node frames and is scaled to source frames: timestamp 64 at a step of 0.5
    // starts at 32. It is not wrapped here, since the next step takes the remainder.
    if (e.isNoteOn())
        positions.getCurrent() = e.getTimestamp() * positionStep;
}

void taiv_mod_base::step (int numSamples) noexcept
{
    const int voice = positions.resolveVoice();
    auto& pos = positions.getCurrent();

    // Without a source block there is nothing to read: the value stays the
    // one the last reset sent.
    if (wrapLength > 0.0 && numSamples > 0)
    {
        // The position moves before the read. With a step of 0.5 and a source block of 512, 64
        // frames take position 500 to 532, which wraps to 20.
        pos = std::fmod (pos + numSamples * positionStep, wrapLength);

        // Written as a negation so that NaN, which fails every comparison, is put back to 0 along
        // with negative remainders.
        if (! (pos >= 0.0))
            pos = 0.0;

        // Rounding may reach the block's end: the source holds one block.
        const int p = juce::jmin (bridgeNearestInt (pos), (int) wrapLength - 1);
        const auto x = (float) getModulationValue (p);
        auto& cell = cells.getCurrent();

        // Equal values leave the flag alone, so a change not yet collected stays pending. NaN
        // never compares equal and is therefore sent at every step.
        if (x != cell.value || x != x)
        {
            cell.value = x;
            cell.changed = true;
        }
    }

    // Outside the block above on purpose of keeping the display moving: without a source block the
    // held value is still plotted. Higher voices are left out, so the buffer advances once per
    // rendered stretch instead of once per voice.
    if (voice <= 0 && numSamples > 0)
        writeToRingBuffer (cells.getCurrent().value, numSamples);
}

void taiv_mod_base::reset() noexcept
{
    // Asked once and shared by the addressed voices. Read positions are untouched; a note-on or
    // prepare sets those.
    const auto x = (float) getModulationValue (-1);

    cells.forEachAddressed ([x] (BridgeCell& c)
    {
        c.value = x;
        c.changed = true;
    });
}

int taiv_mod_base::handleModulation (double& v) noexcept
{
    auto& c = cells.getCurrent();

    // Returning 0 leaves v as the caller passed it.
    if (! c.changed)
        return 0;

    // Clearing the flag makes each change go out once per voice; the cell keeps its value for
    // later comparisons and the plot.
    c.changed = false;
    v = c.value;
    return 1;
}

//==============================================================================
pitch_mod::pitch_mod() { registerBridgeFlag ("pitch_mod"); }

void pitch_mod::initialise (NodeBase* n)
{
    taiv_mod_base::initialise (n);

    // Starts at the owner itself and climbs, so a network inside a child module finds the nearest
    // enclosing generator.
    for (auto* p = getNetworkOwner(); p != nullptr; p = p->getParent())
    {
        if (dynamic_cast<taiv::ModulatorSynth*> (p) != nullptr)
        {
            generator = p;
            break;
        }
    }
}

void pitch_mod::prepare (PrepareSpecs ps)
{
    taiv_mod_base::prepare (ps);
    auto* g = dynamic_cast<taiv::ModulatorSynth*> (generator.get());

    if (g == nullptr)
    {
        reportSourceError ("the pitch_mod node must only be used in a sound generator with a pitch chain");
        return;
    }

    // A container passes the cast above because it is a generator too, so it has to be refused
    // separately, before any timing is set.
    if (dynamic_cast<taiv::ModulatorSynthChain*> (g) != nullptr)
    {
        reportSourceError ("the pitch_mod node cannot be used in a container");
        return;
    }

    if (ps.sampleRate > 0.0)
    {
        // The valid range matches the wrap length, so positions coming from step() fall inside it.
        // Before this both bounds are 0 and every read falls through to the constant value.
        setSourceTiming (g->getSampleRate(), g->getLargestBlockSize(), ps.sampleRate);
        firstValid = 0;
        endValid = g->getLargestBlockSize();
    }
}

double pitch_mod::getModulationValue (int position) noexcept
{
    auto* g = dynamic_cast<taiv::ModulatorSynth*> (generator.get());

    if (g == nullptr)
        return 0.0;

    // Position -1 from a reset fails this test and takes the constant path, as does a generator
    // that has no values for the voice.
    if (position >= firstValid && position < endValid)
        if (auto* values = g->getPitchValuesForVoice())
            return values[position];

    auto* chain = g->getPitchChain();
    // Outside voice rendering the current voice is -1, which is read as voice 0. A missing chain
    // gives 1, the factor that leaves the pitch unchanged.
    return chain != nullptr ? chain->getConstantVoiceValue (juce::jmax (0, getCurrentVoice())) : 1.0;
}

bool pitch_mod::hasSource() const noexcept { return generator.get() != nullptr; }

void pitch_mod::attachExternalData (const snex::ExternalData& d, int index)
{
    // The base runs first because the display buffer tested below depends on the attached data.
    taiv_mod_base::attachExternalData (d, index);

    if (rb == nullptr)
        return;

    // The plotter this node asked for is made now rather than after the attach,
    // so that it takes the transform.
    rb->createPropertyObjectForType();

    if (auto* plotter = dynamic_cast<taiv::ModPlotterPropertyObject*> (rb->getPropertyObject().get()))
        plotter->setTransformFunction (createDisplayTransform());
}

taiv::ModPlotterPropertyObject::TransformFunction pitch_mod::createDisplayTransform()
{
    // The last input and its result live in the closure and carry over between calls. Values are
    // replaced in place and not clamped: a factor of 4 becomes 1.5.
    return [lastInput = -1.0f, lastResult = 0.5f] (float* values, int numValues) mutable
    {
        for (int i = 0; i < numValues; ++i)
        {
            if (values[i] != lastInput)
            {
                lastInput = values[i];
                lastResult = (std::log2 (lastInput) + 1.0f) * 0.5f;
            }

            values[i] = lastResult;
        }
    };
}

//==============================================================================
extra_mod::extra_mod() { registerBridgeFlag ("extra_mod"); }

bool extra_mod::isScriptnodeSynthesiser (taiv::Processor* p)
{
    auto* s = dynamic_cast<taiv::ModulatorSynth*> (p);
    // More than three chains guarantees that indices 2 and 3 exist. A null module fails the cast
    // and gives false.
    return s != nullptr && s->getType() == juce::Identifier ("ScriptSynth") && s->getModulationChains().size() > 3;
}

void extra_mod::initialise (NodeBase* n)
{
    taiv_mod_base::initialise (n);

    // Only the direct owner counts; unlike the pitch bridge, parents are not searched.
    if (auto* owner = getNetworkOwner(); isScriptnodeSynthesiser (owner))
        synthesiser = owner;
}

void extra_mod::prepare (PrepareSpecs ps)
{
    taiv_mod_base::prepare (ps);
    auto* s = dynamic_cast<taiv::ModulatorSynth*> (synthesiser.get());

    if (s == nullptr)
    {
        reportSourceError ("the extra_mod node must only be used in a scriptnode synthesiser");
        return;
    }

    if (ps.sampleRate > 0.0)
        setSourceTiming (s->getSampleRate(), s->getLargestBlockSize(), ps.sampleRate);
}

double extra_mod::getModulationValue (int position) noexcept
{
    auto* s = dynamic_cast<taiv::ModulatorSynth*> (synthesiser.get());
    // Loaded once, so the index that is checked is also the one used if a parameter change arrives
    // meanwhile. It starts at -1, which gives 0 until an index has been chosen.
    const int index = chainIndex.load();

    if (s == nullptr || index < 2 || index >= s->getModulationChains().size())
        return 0.0;

    // A reset reads where the voice that starts begins in the block.
    if (position < 0)
        if (auto* v = s->getCurrentVoice())
            position = juce::jlimit (0, s->getLargestBlockSize(), v->getStartEvent().getTimestamp());

    const auto& chain = s->getModulationChains()[index];

    // The chain's buffer holds one block: a position at its end reads the
    // constant value rather than past it.
    if (chain.currentVoiceData != nullptr && juce::isPositiveAndBelow (position, chain.blockSize))
        return chain.currentVoiceData[position];

    return chain.constantValue;
}

void extra_mod::setIndex (double v) noexcept
{
    const int i = bridgeNearestInt (v);

    // Indices 0 and 1 select chains 2 and 3. Other values are ignored and keep the previous
    // choice: 1.5 rounds to 2 and changes nothing.
    if (i == 0 || i == 1)
        chainIndex.store (i + 2);
}

void extra_mod::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec p (0, "Index", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    p.valueNames = { "Extra 1", "Extra 2" };
    // The callback gets its object back as an untyped pointer, so the cast must name the same
    // class that is passed as this.
    p.setCallback (this, [] (void* o, double v) { static_cast<extra_mod*> (o)->setIndex (v); });
    list.add (p);
}

//==============================================================================
global_mod::global_mod()
{
    registerBridgeFlag ("global_mod");

    for (auto& n : noteNumbers)
        n = 0;
}

void global_mod::initialise (NodeBase* n)
{
    taiv_mod_base::initialise (n);

    auto* owner = getNetworkOwner();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    // Without an owning module the main controller is taken from the root network instead.
    if (auto* node = owningNode.get(); mc == nullptr && node != nullptr)
        if (auto* net = node->getRootNetwork())
            mc = net->getMainController();

    if (mc == nullptr)
        return;

    taiv::ModuleTreeWalker<taiv::Processor> walker (mc->getMainSynthChain());

    // The search ends at the first container the walker meets; any further ones are ignored.
    while (auto* p = walker.getNextProcessor())
    {
        if (dynamic_cast<taiv::GlobalModulatorContainer*> (p) != nullptr)
        {
            container = p;
            break;
        }
    }
}

void global_mod::prepare (PrepareSpecs ps)
{
    taiv_mod_base::prepare (ps);
    noteNumbers.prepare (ps);
    auto* c = dynamic_cast<taiv::GlobalModulatorContainer*> (container.get());

    if (c == nullptr)
    {
        reportSourceError ("You need a global modulator container in your signal path");
        return;
    }

    if (ps.sampleRate > 0.0)
        setSourceTiming (c->getSampleRate(), c->getLargestBlockSize(), ps.sampleRate);
}

void global_mod::handleEvent (taiv::TaivEvent& e) noexcept
{
    taiv_mod_base::handleEvent (e);

    // The key is kept per voice for voice-start modulators: note 60 with a transpose of -12 looks
    // up 48.
    if (e.isNoteOn())
        noteNumbers.getCurrent() = e.getNoteNumber() + e.getTransposeAmount();
}

void global_mod::setIndex (double v) noexcept
{
    // An index set before initialise has found the container has no effect.
    auto* c = dynamic_cast<taiv::GlobalModulatorContainer*> (container.get());

    if (c == nullptr)
        return;

    if (auto* chain = c->getGlobalChain())
        if (auto* m = dynamic_cast<taiv::Modulator*> (chain->getChildProcessor (bridgeNearestInt (v))))
        {
            // Waits until the reader lets go. The lookup is already done, so the hold covers just
            // the assignment of the weak reference.
            while (modulatorHold.exchange (true, std::memory_order_acquire))
                taiv::ReadWriteSpinLock::pause();

            modulator = m;
            modulatorHold.store (false, std::memory_order_release);
        }
}

double global_mod::getModulationValue (int position) noexcept
{
    // One attempt without waiting, so rendering is not held up by a change of modulator.
    if (modulatorHold.exchange (true, std::memory_order_acquire))
        return lastValue;

    auto* m = modulator.get();
    auto* c = dynamic_cast<taiv::GlobalModulatorContainer*> (container.get());

    // Three cases: nothing to read gives 0, block values are read at the position with a reset's
    // -1 taken as 0, and otherwise the value stored for the voice's key is used. All of them reach
    // the release below; an early return here would leave the hold taken and block setIndex().
    if (m == nullptr || c == nullptr)
        lastValue = 0.0;
    else if (auto* values = c->getBlockValuesFor (m, 0))
        lastValue = values[juce::jmax (0, position)];
    else
        lastValue = c->getStoredVoiceValue (m, noteNumbers.getCurrent());

    modulatorHold.store (false, std::memory_order_release);
    return lastValue;
}

bool global_mod::hasSource() const noexcept { return modulator.get() != nullptr; }

void global_mod::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec p (0, "Index", 0.0f, 16.0f, 0.0f, 1.0f, 1.0f);
    p.setCallback (this, [] (void* o, double v) { static_cast<global_mod*> (o)->setIndex (v); });
    list.add (p);
}

} // namespace scriptnode::core
