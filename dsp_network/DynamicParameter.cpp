#include "dsp_network/DynamicParameter.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"

#include <map>
#include <set>
#include <thread>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace parameter
{

void dynamic_base::updateRange (const juce::ValueTree& parameterTree)
{
    range = RangeHelpers::getDoubleRange (parameterTree);
    range.updateIdentityFlag();
}

void dynamic_chain::addTarget (dynamic_base::Ptr t, const ParameterRange& r)
{
    if (t != nullptr)
        targets.add ({ t, r });
}

void dynamic_chain::call (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    for (auto& t : targets)
        t.p->call (scaled ? t.range.convertFrom0to1 (v) : v);
}

dynamic_base_holder::~dynamic_base_holder()
{
    while (busy.exchange (true, std::memory_order_acquire))
        taiv::ReadWriteSpinLock::pause();

    target = nullptr;
    busy.store (false, std::memory_order_release);
}

void dynamic_base_holder::call (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    if (! busy.exchange (true, std::memory_order_acquire))
    {
        if (auto* t = target.get())
            t->call (v);

        busy.store (false, std::memory_order_release);

        if (pending.load (std::memory_order_relaxed))
            flushPending();
    }
    else
    {
        pending.store (true, std::memory_order_release);
    }
}

void dynamic_base_holder::flushPending() noexcept
{
    while (pending.exchange (false, std::memory_order_acquire))
    {
        if (busy.exchange (true, std::memory_order_acquire))
        {
            // Whoever holds it now flushes after leaving.
            pending.store (true, std::memory_order_release);
            return;
        }

        if (auto* t = target.get())
            t->call (lastValue.load (std::memory_order_relaxed));

        busy.store (false, std::memory_order_release);
    }
}

double dynamic_base_holder::getDisplayValue() const noexcept
{
    if (auto* t = target.get())
        return t->getDisplayValue();

    return lastValue.load (std::memory_order_relaxed);
}

void dynamic_base_holder::setParameter (NodeBase* n, dynamic_base::Ptr newTarget)
{
    auto v = getDisplayValue();
    dynamic_base::Ptr old;

    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    old = target;
    target = newTarget;
    targetNode = n;

    if (target != nullptr)
        target->call (v);

    busy.store (false, std::memory_order_release);
    flushPending();

    // The old target may die here, outside the flag.
    old = nullptr;
}

dynamic_base::Ptr createChainForConnections (NodeBase* source, juce::ValueTree list, bool scaled)
{
    if (source == nullptr || ! list.isValid())
        return nullptr;

    auto* network = source->getRootNetwork();

    if (network == nullptr)
        return nullptr;

    auto chain = new dynamic_chain (scaled);
    dynamic_base::Ptr chainPtr (chain);
    dynamic_base::Ptr single;

    for (auto c : list)
    {
        auto* n = network->findNodeById (c[ids::NodeId].toString());

        if (n == nullptr)
            continue;

        if (auto* p = n->getParameterFromName (c[ids::ParameterId].toString()))
        {
            if (auto cb = p->getDynamicParameter())
            {
                chain->addTarget (cb, RangeHelpers::getDoubleRange (p->data));
                single = cb;
            }
        }
    }

    if (chain->getNumTargets() == 0)
        return nullptr;

    if (chain->getNumTargets() == 1 && ! scaled)
        return single;

    return chainPtr;
}

} // namespace parameter

namespace
{
struct Registry
{
    juce::SpinLock lock;
    std::map<juce::String, std::set<juce::String>> flags;
    std::map<juce::String, juce::StringArray> unscaled;
    std::map<juce::String, juce::String> modeNamespaces;
};

Registry& getRegistry()
{
    static Registry r;
    return r;
}
} // namespace

void NodeFlagRegistry::addNodeId (const juce::String& nodeId, const juce::Identifier& flag)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.flags[nodeId].insert (flag.toString());
}

bool NodeFlagRegistry::hasFlag (const juce::String& nodeId, const juce::Identifier& flag)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.flags.find (nodeId);
    return it != r.flags.end() && it->second.count (flag.toString()) > 0;
}

void NodeFlagRegistry::addUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.unscaled[nodeId].addIfNotAlreadyThere (parameterId);
}

bool NodeFlagRegistry::isUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.unscaled.find (nodeId);
    return it != r.unscaled.end() && it->second.contains (parameterId);
}

juce::StringArray NodeFlagRegistry::getUnscaledParameters (const juce::String& nodeId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.unscaled.find (nodeId);
    return it != r.unscaled.end() ? it->second : juce::StringArray();
}

void NodeFlagRegistry::setModeNamespace (const juce::String& nodeId, const juce::String& modeNamespace)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.flags[nodeId].insert ("HasModeTemplateArgument");
    r.modeNamespaces[nodeId] = modeNamespace;
}

juce::String NodeFlagRegistry::getModeNamespace (const juce::String& nodeId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.modeNamespaces.find (nodeId);
    return it != r.modeNamespaces.end() ? it->second : juce::String();
}

juce::String NodeFlagRegistry::getNodeIdFromPath (const juce::String& factoryPath)
{
    return factoryPath.fromFirstOccurrenceOf (".", false, false);
}

} // namespace scriptnode
