/*
 * Hosts one exchangeable effect and passes rendering, note events, bypass and tail calls on to it.
 * A load builds and prepares the new effect first, takes the old one out, and then puts the new
 * one in; clearing does the same with an empty effect. The held pointer and the clear flag change
 * under the audio lock, while building and disposal stay outside it. The slot's own index into the
 * list of allowed types tells which one is loaded, with -1 for none.
 */
#include "modules/effects/SlotFX.h"

#include "modules/GlobalAsyncModuleHandler.h"
#include "core/MainControllerBase.h"
#include "core/threads/LockHelpers.h"
#include "modules/Constrainers.h"
#include "modules/EffectProcessorChainFactoryType.h"
#include "modules/effects/EmptyFX.h"

namespace taiv
{

namespace
{
/** The iterator and audio locks, taken only while the slot is part of the running tree. */
struct ScopedTreeLocks
{
    // The members are built in the order of their declaration, so the iterator lock is taken
    // before the audio lock and released after it. While the slot is outside the tree, as during
    // construction, neither is taken.
    ScopedTreeLocks (MainControllerBase* mc, bool inTree)
        : iteratorLock (mc, LockHelpers::Type::IteratorLock, inTree && mc != nullptr),
          audioLock (mc, LockHelpers::Type::AudioLock, inTree && mc != nullptr)
    {
    }

    LockHelpers::ScopedLockByType iteratorLock, audioLock;
};

// Takes ownership of the removed effect. With a controller the raw pointer is released to its
// deferred removal; without one the unique_ptr deletes the effect when this function returns.
void disposeOf (MainControllerBase* mc, std::unique_ptr<MasterEffectProcessor> old)
{
    if (old == nullptr)
        return;

    if (mc != nullptr)
        mc->getGlobalAsyncModuleHandler().removeAsync (old.release(), {});
}
} // namespace

SlotFX::SlotFX (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();

    EffectProcessorChainFactoryType factory (1, this);
    factory.setConstrainer (new SlotFXConstrainer());

    // The position of a type in this list is the index that setEffect looks up and currentIndex
    // stores.
    for (auto& e : factory.getAllowedTypes())
        effectList.add (e.type.toString());

    clearEffect();
}

SlotFX::~SlotFX() = default;

Processor* SlotFX::getChildProcessor (int) { return wrappedEffect.get(); }
const Processor* SlotFX::getChildProcessor (int) const { return wrappedEffect.get(); }

juce::String SlotFX::getCurrentEffectId() const
{
    return juce::isPositiveAndBelow (currentIndex, effectList.size()) ? effectList[currentIndex] : juce::String ("No Effect");
}

void SlotFX::adopt (MasterEffectProcessor& e, const juce::String& typeName)
{
    // Before the slot has a sample rate there is nothing to prepare with; the slot's own
    // prepareToPlay then prepares the held effect later. Both callers run this before they take
    // the locks, so the work done here does not hold up the audio thread.
    if (getSampleRate() > 0.0)
        e.prepareToPlay (getSampleRate(), getLargestBlockSize());

    e.setParentProcessor (this);
    // A slot with the id "Slot1" that loads "Delay" names its child "Slot1_Delay".
    e.setModuleId (getId() + "_" + typeName, juce::dontSendNotification);
}

void SlotFX::removeWrappedEffect()
{
    std::unique_ptr<MasterEffectProcessor> old;

    {
        ScopedTreeLocks sl (getMainController(), isActiveInTree());

        // Deactivated while the locks are still held, so nobody who holds one of them finds an
        // effect that is in the slot but inactive.
        if (wrappedEffect != nullptr)
            wrappedEffect->setActiveInTree (false);

        old = std::move (wrappedEffect);
    }

    // The inner scope has ended and the locks are free again, so disposal does not extend the time
    // they are held.
    disposeOf (getMainController(), std::move (old));
}

void SlotFX::installEffect (std::unique_ptr<MasterEffectProcessor> newEffect)
{
    if (newEffect != nullptr)
    {
        newEffect->setSoftBypassBuffer (getSoftBypassBuffer());
        newEffect->setEventBuffer (getEventBuffer());
    }

    ScopedTreeLocks sl (getMainController(), isActiveInTree());

    if (newEffect != nullptr && isActiveInTree())
        newEffect->setActiveInTree (true);

    wrappedEffect = std::move (newEffect);
    // Set under the same locks as the pointer, so the flag and the effect it describes change
    // together for a thread that holds the audio lock.
    isClearFlag = wrappedEffect == nullptr || dynamic_cast<EmptyFX*> (wrappedEffect.get()) != nullptr;
}

void SlotFX::clearEffect()
{
    removeWrappedEffect();

    // A cleared slot reports nothing loaded, so loading the same type again works.
    currentIndex = -1;

    // The slot gets an empty effect instead of staying null, so the one child it reports exists
    // again after a clear.
    auto empty = std::make_unique<EmptyFX> (getMainController(), "Empty");
    adopt (*empty, "Empty");
    installEffect (std::move (empty));
}

bool SlotFX::setEffect (const juce::String& effectId, bool)
{
    const auto index = effectList.indexOf (effectId);

    if (index == -1)
    {
        clearEffect();
        return false;
    }

    // Only a shortcut when the held effect really is of that type.
    if (index == currentIndex && wrappedEffect != nullptr && wrappedEffect->getType().toString() == effectId)
        return true;

    EffectProcessorChainFactoryType factory (1, this);
    factory.setConstrainer (new SlotFXConstrainer());

    std::unique_ptr<Processor> created (FactoryType::createProcessorOfType (factory, effectId, effectId));
    // Until the release below, both pointers refer to the same object. The only return in between
    // is taken when the cast failed; then this pointer is null and the other one alone deletes the
    // object.
    std::unique_ptr<MasterEffectProcessor> effect (dynamic_cast<MasterEffectProcessor*> (created.get()));

    if (effect == nullptr)
    {
        clearEffect();
        return false;
    }

    created.release();
    adopt (*effect, effectId);
    // The new effect is complete by now, so the old one plays on while it is built. Between this
    // call and the next the locks are free and the slot holds null with the clear flag unchanged,
    // which is why the forwarding methods test the pointer as well as the flag.
    removeWrappedEffect();
    installEffect (std::move (effect));
    currentIndex = index;
    return true;
}

bool SlotFX::swap (HotswappableProcessor* other)
{
    auto* otherSlot = dynamic_cast<SlotFX*> (other);

    if (otherSlot == nullptr || otherSlot == this)
        return false;

    // The index travels with its effect. Both slots fill their lists through the same factory and
    // constrainer, so it names the same type on the other side.
    std::swap (currentIndex, otherSlot->currentIndex);

    {
        LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::AudioLock, getMainController() != nullptr);
        std::swap (isClearFlag, otherSlot->isClearFlag);
        std::swap (wrappedEffect, otherSlot->wrappedEffect);
    }

    for (auto* s : { this, otherSlot })
    {
        if (s->wrappedEffect != nullptr)
            s->wrappedEffect->sendRebuildMessage (true);

        s->sendPooledChangeMessage();
    }

    return true;
}

juce::ValueTree SlotFX::exportAsValueTree() const
{
    // The base writes the held effect as the one child and the routing matrix.
    return MasterEffectProcessor::exportAsValueTree();
}

void SlotFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const auto child = v.getChildWithName ("ChildProcessors").getChild (0);

    // A state without a child entry leaves the current effect loaded, whereas an entry of unknown
    // type makes setEffect clear the slot.
    if (! child.isValid())
        return;

    if (setEffect (child.getProperty ("Type").toString()) && wrappedEffect != nullptr)
        wrappedEffect->restoreFromValueTree (child);
}

void SlotFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::AudioLock, getMainController() != nullptr);

    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (wrappedEffect != nullptr)
    {
        wrappedEffect->prepareToPlay (sampleRate, samplesPerBlock);
        wrappedEffect->setSoftBypassBuffer (getSoftBypassBuffer());
    }
}

bool SlotFX::hasTail() const { return wrappedEffect != nullptr && wrappedEffect->hasTail(); }

void SlotFX::clearTail()
{
    if (wrappedEffect != nullptr)
        wrappedEffect->clearTail();
}

void SlotFX::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp)
{
    // An empty effect never takes a bypass state; a real one gets its own, which the event and
    // render methods read to skip it once it is fully bypassed.
    if (wrappedEffect != nullptr && dynamic_cast<EmptyFX*> (wrappedEffect.get()) == nullptr)
        wrappedEffect->setSoftBypass (shouldBeSoftBypassed, useRamp);
}

void SlotFX::handleEvent (TaivEvent& e)
{
    if (! isClearFlag && wrappedEffect != nullptr && wrappedEffect->getSoftBypassState() != FullyBypassed)
        wrappedEffect->handleEvent (e);
}

void SlotFX::startMonophonicVoice()
{
    if (! isClearFlag && wrappedEffect != nullptr && wrappedEffect->getSoftBypassState() != FullyBypassed)
        wrappedEffect->startMonophonicVoice();
}

void SlotFX::stopMonophonicVoice()
{
    if (! isClearFlag && wrappedEffect != nullptr && wrappedEffect->getSoftBypassState() != FullyBypassed)
        wrappedEffect->stopMonophonicVoice();
}

void SlotFX::resetMonophonicVoice()
{
    if (! isClearFlag && wrappedEffect != nullptr && wrappedEffect->getSoftBypassState() != FullyBypassed)
        wrappedEffect->resetMonophonicVoice();
}

void SlotFX::renderWholeBuffer (juce::AudioBuffer<float>& buffer)
{
    if (isClearFlag || wrappedEffect == nullptr || wrappedEffect->getSoftBypassState() == FullyBypassed)
        return;

    const auto n = buffer.getNumSamples();
    wrappedEffect->renderAllChains (buffer, 0, n);

    const auto l = leftSourceChannel.load (std::memory_order_relaxed);
    const auto r = rightSourceChannel.load (std::memory_order_relaxed);

    // With up to two channels, or with sources 0 and 1 in either order, the effect gets the buffer
    // as it is. Only other routings in wider buffers need the pair built below.
    if (buffer.getNumChannels() < 3 || l + r == 1)
    {
        wrappedEffect->renderWholeBuffer (buffer);
        return;
    }

    if (! juce::isPositiveAndBelow (l, buffer.getNumChannels()) || ! juce::isPositiveAndBelow (r, buffer.getNumChannels()))
        return;

    // The temporary buffer only refers to the two chosen channels and allocates no samples, so the
    // effect writes straight into the caller's buffer. With sources 2 and 3 the effect sees them
    // as its channels 0 and 1.
    float* channels[2] = { buffer.getWritePointer (l), buffer.getWritePointer (r) };
    juce::AudioBuffer<float> pair (channels, 2, n);
    wrappedEffect->renderWholeBuffer (pair);
}

} // namespace taiv
