#include "dsp_network/Parameter.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/ConnectionSourceManager.h"
#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

Parameter::Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree)
    : taiv::ConstScriptingObject (4),
      parent (parentNode),
      data (parameterTree)
{
    for (auto c : { "MinValue", "MaxValue", "MidPoint", "StepSize" })
        storeConstant (c, juce::String (c));

    registerScriptMethods();

    rangeListener.setCallback (data, RangeHelpers::getRangePropertyIds (false),
                               [this] (const juce::Identifier&, const juce::var&)
                               {
                                   if (dynamicParameter != nullptr)
                                       dynamicParameter->updateRange (data);
                               });

    valueListener.setCallback (data, { ids::Value },
                               [this] (const juce::Identifier&, const juce::var& v)
                               {
                                   if (dynamicParameter != nullptr)
                                       sendValue ((double) v);
                               });

    removeListener.setCallback (data, taiv::valuetree::AsyncMode::Synchronous, true,
                                [this] (juce::ValueTree&)
                                {
                                    if (parent != nullptr && parent->isBeingMoved (false))
                                        return;

                                    if (sourceConnection.isValid())
                                        sourceConnection.getParent().removeChild (sourceConnection, parent != nullptr ? parent->getUndoManager() : nullptr);
                                });
}

Parameter::~Parameter()
{
    dynamicParameter = nullptr;
    masterReference.clear();
}

void Parameter::registerScriptMethods()
{
    using V = const juce::var&;

    addFunction ("getValue", [] (taiv::ApiClass* o) -> juce::var { return static_cast<Parameter*> (o)->getValue(); });
    addFunction ("addConnectionFrom", [] (taiv::ApiClass*, V) -> juce::var { return {}; });
    addFunction ("setValueAsync", [] (taiv::ApiClass* o, V v) -> juce::var { static_cast<Parameter*> (o)->setValueAsync ((double) v); return {}; });
    addFunction ("setValueSync", [] (taiv::ApiClass* o, V v) -> juce::var { static_cast<Parameter*> (o)->setValueSync ((double) v); return {}; });
    addFunction ("setRangeProperty", [] (taiv::ApiClass* o, V id, V v) -> juce::var
    {
        auto* p = static_cast<Parameter*> (o);
        auto name = id.toString();

        for (auto& rid : RangeHelpers::getRangePropertyIds (false))
            if (rid.toString() == name)
                p->data.setProperty (rid, v, nullptr);

        return {};
    });
    addFunction ("getId", [] (taiv::ApiClass* o) -> juce::var { return static_cast<Parameter*> (o)->getId(); });
    addFunction ("setRangeFromObject", [] (taiv::ApiClass* o, V obj) -> juce::var
    {
        auto* p = static_cast<Parameter*> (o);
        ParameterRange r;
        auto lo = (double) obj.getProperty ("MinValue", 0.0);
        auto hi = (double) obj.getProperty ("MaxValue", 1.0);

        if (hi <= lo)
            hi = lo + 0.01;

        r.rng = juce::NormalisableRange<double> (lo, hi);
        r.rng.skew = (double) obj.getProperty ("SkewFactor", 1.0);
        r.rng.interval = (double) obj.getProperty ("StepSize", 0.0);
        r.inverted = (bool) obj.getProperty ("Inverted", false);
        r.updateIdentityFlag();
        RangeHelpers::storeDoubleRange (p->data, r, p->parent != nullptr ? p->parent->getUndoManager() : nullptr);
        return {};
    });
    addFunction ("getRangeObject", [] (taiv::ApiClass* o) -> juce::var
    {
        auto r = RangeHelpers::getDoubleRange (static_cast<Parameter*> (o)->data);
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("MinValue", r.rng.start);
        obj->setProperty ("MaxValue", r.rng.end);
        obj->setProperty ("SkewFactor", r.rng.skew);
        obj->setProperty ("StepSize", r.rng.interval);
        obj->setProperty ("Inverted", r.inverted);
        return juce::var (obj);
    });
}

void Parameter::installCallback (parameter::dynamic_base::Ptr newCallback)
{
    auto* network = parent != nullptr ? parent->getRootNetwork() : nullptr;
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> writeScope;

    // Another thread's writer is waited for rather than swapped against.
    if (network != nullptr && network->isInitialised() && network->isInsideNetworkTree (parent))
        if (auto* h = network->getParentHolder())
            writeScope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    auto old = dynamicParameter;
    dynamicParameter = newCallback;

    if (dynamicParameter != nullptr)
    {
        dynamicParameter->updateRange (data);

        if (data.hasProperty (ids::Value))
            dynamicParameter->call ((double) data[ids::Value]);
    }

    writeScope.reset();
    old = nullptr;
}

double Parameter::getValue() const
{
    if (dynamicParameter != nullptr)
        return dynamicParameter->getDisplayValue();

    return (double) data.getProperty (ids::Value, 0.0);
}

void Parameter::sendValue (double v)
{
    snex::Types::PolyHandler* handler = nullptr;

    if (parent != nullptr)
        if (auto* n = parent->getRootNetwork())
            handler = n->getTopNetwork()->getPolyHandler();

    snex::Types::PolyHandler::ScopedAllVoiceSetter avs (handler);

    if (auto p = dynamicParameter)
        p->call (v);
}

void Parameter::setValueAsync (double newValue)
{
    if (dynamicParameter != nullptr)
        sendValue (newValue);
}

void Parameter::setValueSync (double newValue)
{
    data.setProperty (ids::Value, newValue, parent != nullptr ? parent->getUndoManager() : nullptr);
}

bool Parameter::matchesConnection (const Parameter& p, const juce::ValueTree& element)
{
    if (p.parent == nullptr)
        return false;

    const auto nodeTree = p.parent->getValueTree();

    if (element.hasType (ids::Node))
        return element == nodeTree || nodeTree.isAChildOf (element);

    return element[ids::NodeId].toString() == nodeTree[ids::ID].toString()
        && element[ids::ParameterId].toString() == p.getId();
}

bool Parameter::isInConnectionList (const ConnectionSourceManager& source, const Parameter& p)
{
    for (auto c : source.getConnectionTree())
        if (matchesConnection (p, c))
            return true;

    return false;
}

juce::String Parameter::getId() const
{
    return data[ids::ID].toString();
}

} // namespace scriptnode
