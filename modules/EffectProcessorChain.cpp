/*
 * Keeps a sound generator's effects in three owning lists by kind, with allEffects as a plain
 * pointer list across them, and runs the master effects in series on a block. Edits go through the
 * handler, which prepares an effect before linking it under the locks and deletes only after
 * unlinking. killMasterEffects starts a fade and sets tailCountdown, renderMasterEffects counts it
 * down, and the end of that count or resetMasterEffects restores the effects' own bypass states
 * and clears their tails. prepareToPlay must come before rendering, as it sizes the shared dry
 * buffer and the tail.
 */
#include "modules/EffectProcessorChain.h"

#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"

namespace taiv
{

EffectProcessorChain::EffectProcessorChain (Processor* parent, int numVoices)
    : Processor (parent != nullptr ? parent->getMainController() : nullptr, "FX", numVoices),
      parentProcessor (parent),
      factoryType (std::make_unique<EffectProcessorChainFactoryType> (numVoices, parent))
{
    setEditorState (Processor::Visible, false);
}

EffectProcessorChain::~EffectProcessorChain()
{
    handler.clearAsync (this);
    factoryType.reset();

    // The owning lists delete the effects here; allEffects holds the same pointers without owning
    // them, so clearing it deletes nothing.
    monophonicEffects.clear (true);
    masterEffects.clear (true);
    voiceEffects.clear (true);
    allEffects.clear();
}

void EffectProcessorChain::setFactoryType (FactoryType* newType)
{
    // Takes ownership of newType. Resetting a unique_ptr to the pointer it already holds would
    // delete the object and keep it dangling, hence the test.
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

void EffectProcessorChain::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* e : allEffects)
        e->prepareToPlay (sampleRate, samplesPerBlock);

    // The buffer starts with two channels of no samples and only ever grows. setSize is told not
    // to zero the added space, so the clear below does it unless the buffer still counts as
    // cleared.
    if (samplesPerBlock > 0 && softBypassBuffer.getNumSamples() < samplesPerBlock)
    {
        softBypassBuffer.setSize (softBypassBuffer.getNumChannels(), samplesPerBlock, true, false, false);

        if (! softBypassBuffer.hasBeenCleared())
            softBypassBuffer.clear();
    }

    // 120 ms in samples, truncated: 48000 Hz gives 5760.
    tailLength = (int) (sampleRate * 0.12);

    for (auto* m : masterEffects)
        m->setSoftBypassBuffer (&softBypassBuffer);
}

void EffectProcessorChain::renderMasterEffects (juce::AudioBuffer<float>& buffer)
{
    if (isBypassed())
        return;

    // List order is signal order: each effect works in place on what the one before it left in the
    // buffer.
    for (auto* m : masterEffects)
        if (m->getSoftBypassState() != MasterEffectProcessor::FullyBypassed)
            m->renderWholeBuffer (buffer);

    // Counted down only while a tail rings.
    if (tailCountdown <= 0)
        return;

    // Counts whole blocks, so a tail can overrun its length: 5760 samples in blocks of 512 end in
    // the twelfth block, at -384.
    tailCountdown -= buffer.getNumSamples();

    if (tailCountdown <= 0)
    {
        // The fade of killMasterEffects is undone here, so effects that are not bypassed ramp back
        // in. Their tails are cleared before the next block, or the old sound would return with
        // the ramp.
        for (auto* m : masterEffects)
            m->updateSoftBypass();

        tailCountdown = -1;

        for (auto* m : masterEffects)
            if (m->hasTail())
                m->clearTail();
    }
}

void EffectProcessorChain::killMasterEffects()
{
    // A tail already under way is left to finish; a second call neither restarts the fade nor
    // extends the count.
    if (tailCountdown > 0)
        return;

    // renderMasterEffects returns early while the chain is bypassed, so a countdown started now
    // would stand still.
    if (isBypassed())
    {
        tailCountdown = -1;
        return;
    }

    bool anyTail = false;

    // Bypassed effects do not count, even when they could ring on. One active effect with a tail
    // is enough to fade all active ones below.
    for (auto* m : masterEffects)
        anyTail |= ! m->isBypassed() && m->hasTail();

    if (! anyTail)
        return;

    LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);

    for (auto* m : masterEffects)
        if (! m->isBypassed())
            m->setSoftBypass (true, true);

    // Set under the same audio lock as the fades, so a block rendered under that lock sees both or
    // neither.
    tailCountdown = tailLength;
}

void EffectProcessorChain::resetMasterEffects()
{
    // The same steps as at the end of a countdown, without waiting for it.
    for (auto* m : masterEffects)
        m->updateSoftBypass();

    tailCountdown = -1;

    for (auto* m : masterEffects)
        if (m->hasTail())
            m->clearTail();
}

//==============================================================================
void EffectProcessorChain::EffectChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    // Only effects can live here: anything else would sit in the render lists
    // as a null entry. The handler owns what it is given, so it goes.
    if (dynamic_cast<EffectProcessor*> (newProcessor) == nullptr)
    {
        jassertfalse;
        delete newProcessor;
        return;
    }

    // The effect's modulator chains take its colour and offer only what this
    // chain's constrainer allows, down through the modulators inside them.
    auto* constrainer = chain->factoryType != nullptr ? chain->factoryType->getConstrainer() : nullptr;

    for (int i = 0; i < newProcessor->getNumInternalChains(); ++i)
    {
        if (auto* modChain = dynamic_cast<ModulatorChain*> (newProcessor->getChildProcessor (i)))
        {
            modChain->setColour (newProcessor->getColour());

            // The constrainer is lent, not handed over: false keeps the modulator chain's factory
            // from deleting it.
            if (auto* f = modChain->getFactoryType())
                f->setConstrainer (constrainer, false);

            for (int j = 0; j < modChain->getHandler()->getNumProcessors(); ++j)
                if (auto* m = dynamic_cast<Modulator*> (modChain->getHandler()->getProcessor (j)))
                    m->setConstrainerForAllInternalChains (constrainer);
        }
    }

    newProcessor->setParentProcessor (chain);

    // Done before the effect is linked, so its buffers are allocated while the render cannot reach
    // it and no lock is taken here. A chain without a sample rate yet leaves this to its own
    // prepareToPlay.
    if (chain->getSampleRate() > 0.0)
        newProcessor->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    {
        const ScopedTreeEditLock sl (chain);

        newProcessor->setActiveInTree (chain->isActiveInTree());

        auto insertInto = [sibling] (auto& list, auto* effect)
        {
            using EffectType = std::remove_pointer_t<decltype (effect)>;
            // A null sibling, or one of another kind, casts to null and gives index -1, which
            // JUCE's insert treats as an append.
            const auto index = list.indexOf (dynamic_cast<EffectType*> (sibling));
            list.insert (index, effect);
        };

        if (auto* ve = dynamic_cast<VoiceEffectProcessor*> (newProcessor))
        {
            insertInto (chain->voiceEffects, ve);
            ve->setRenderPolyFxAsMono (chain->renderPolyFxAsMono);
        }
        else if (auto* me = dynamic_cast<MasterEffectProcessor*> (newProcessor))
        {
            insertInto (chain->masterEffects, me);
            me->setSoftBypassBuffer (&chain->softBypassBuffer);

            // The event buffer belongs to the parent sound generator; under any other parent the
            // effect gets null.
            auto* owner = dynamic_cast<ModulatorSynth*> (chain->parentProcessor);
            me->setEventBuffer (owner != nullptr ? &owner->getEventBuffer() : nullptr);
        }
        else if (auto* mo = dynamic_cast<MonophonicEffectProcessor*> (newProcessor))
        {
            insertInto (chain->monophonicEffects, mo);
        }

        // Appended whatever the sibling was, so this order can differ from that of the list the
        // effect was inserted into.
        chain->allEffects.add (dynamic_cast<EffectProcessor*> (newProcessor));
    }

    if (auto* routable = dynamic_cast<RoutableProcessor*> (newProcessor))
    {
        if (auto* ownerRoutable = dynamic_cast<RoutableProcessor*> (chain->parentProcessor))
        {
            // Both sides of the matrix take the owner's source channel count: an owner with four
            // source channels gives the effect four in and four out.
            const auto n = ownerRoutable->getMatrix().getNumSourceChannels();
            routable->getMatrix().setNumSourceChannels (n, juce::sendNotification);
            routable->getMatrix().setNumDestinationChannels (n, juce::sendNotification);
        }
    }

    notifyListeners (Listener::ProcessorAdded, newProcessor);
}

void EffectProcessorChain::EffectChainHandler::remove (Processor* p, bool deleteProcessor)
{
    auto* effect = dynamic_cast<EffectProcessor*> (p);

    // A module that is not ours belongs to someone else: neither announce it
    // nor delete it.
    if (effect == nullptr || ! chain->allEffects.contains (effect))
        return;

    // Announced while the effect is still linked and alive, so listeners can still look it up.
    notifyListeners (Listener::ProcessorRemoved, p);

    {
        auto* mc = chain->getMainController();
        LockHelpers::ScopedLockByType iteratorLock (mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audioLock (mc, LockHelpers::Type::AudioLock);

        p->setActiveInTree (false);
        chain->allEffects.removeAllInstancesOf (effect);

        // False unlinks without deleting, which keeps the destructor out of the audio lock. If
        // deleteProcessor is false, the caller is left holding the effect.
        if (auto* ve = dynamic_cast<VoiceEffectProcessor*> (p))
            chain->voiceEffects.removeObject (ve, false);
        else if (auto* me = dynamic_cast<MasterEffectProcessor*> (p))
            chain->masterEffects.removeObject (me, false);
        else if (auto* mo = dynamic_cast<MonophonicEffectProcessor*> (p))
            chain->monophonicEffects.removeObject (mo, false);
    }

    if (deleteProcessor)
        delete p;
}

Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index)
{
    return const_cast<Processor*> (static_cast<const EffectChainHandler*> (this)->getProcessor (index));
}

const Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index) const
{
    // Indices run through voice, then monophonic, then master effects, not in the order of
    // allEffects. With two voice, one monophonic and three master effects, index 4 becomes 2, then
    // 1, and gives the second master effect.
    if (index < 0)
        return nullptr;

    if (index < chain->voiceEffects.size())
        return chain->voiceEffects.getUnchecked (index);

    index -= chain->voiceEffects.size();

    if (index < chain->monophonicEffects.size())
        return chain->monophonicEffects.getUnchecked (index);

    index -= chain->monophonicEffects.size();

    if (index < chain->masterEffects.size())
        return chain->masterEffects.getUnchecked (index);

    return nullptr;
}

void EffectProcessorChain::EffectChainHandler::moveProcessor (Processor* p, int delta)
{
    // Only master effects can be moved; voice and monophonic ones are ignored.
    auto* me = dynamic_cast<MasterEffectProcessor*> (p);

    if (me == nullptr)
        return;

    const auto oldIndex = chain->masterEffects.indexOf (me);

    if (oldIndex == -1)
        return;

    // The move is a swap, not a shift: among three effects, moving the first by 2 exchanges it
    // with the last and leaves the middle one in place.
    const auto newIndex = juce::jlimit (0, chain->masterEffects.size(), oldIndex + delta);

    if (newIndex == oldIndex)
        return;

    const auto oldAll = chain->allEffects.indexOf (me);
    const auto newAll = juce::jlimit (0, chain->allEffects.size(), oldAll + delta);

    LockHelpers::ScopedLockByType audioLock (chain->getMainController(), LockHelpers::Type::AudioLock);

    // An index equal to the size swaps nothing: the last effect stays last.
    chain->masterEffects.swap (oldIndex, newIndex);
    chain->allEffects.swap (oldAll, newAll);
}

void EffectProcessorChain::EffectChainHandler::clear()
{
    notifyListeners (Listener::ChainCleared, nullptr);

    juce::OwnedArray<VoiceEffectProcessor> voice;
    juce::OwnedArray<MasterEffectProcessor> master;
    juce::OwnedArray<MonophonicEffectProcessor> mono;

    {
        // The render walks these lists: they change only under the locks, and
        // the effects die after the locks are released, as in remove.
        const ScopedTreeEditLock sl (chain);

        for (auto* e : chain->allEffects)
            e->setActiveInTree (false);

        // Drops the plain pointers only. The swaps then leave the chain's lists empty and hand
        // ownership to the locals, which delete the effects on return.
        chain->allEffects.clear();
        chain->voiceEffects.swapWith (voice);
        chain->masterEffects.swapWith (master);
        chain->monophonicEffects.swapWith (mono);
    }
}

} // namespace taiv
