/*
 * Links one parameter's tree to the callback that drives its node, and offers both to scripts. A
 * change of the Value property reaches the callback through propertyListener and sendValue, while
 * setValueAsync calls sendValue directly and leaves the tree alone. Range changes arrive at the
 * same listener but end in updateRange, under the network's write lock. Connections are tree
 * elements that name a node and a parameter, so findConnectionSourceTree searches by those two ids
 * and keeps its hit in sourceConnection, which the removal listener uses later.
 */
#include "dsp_network/Parameter.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/ConnectionSourceManager.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/WrapperNode.h"

#include <limits>
#include <memory>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
/** A script's value as a double; NaN for anything that is no finite number. */
double scriptNumber (const juce::var& v) noexcept
{
    return taiv::checkedDouble (v, std::numeric_limits<double>::quiet_NaN());
}

/** The write scope for a change the audio thread may be reading meanwhile:
    taken once the node's network runs and the node is in its tree (another
    thread's writer is waited for rather than changed against). */
std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> writeScopeFor (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network != nullptr && network->isInitialised() && network->isInsideNetworkTree (node))
        if (auto* h = network->getParentHolder())
            return std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    // An empty pointer means that no lock is held: the network is not initialised yet, the node is
    // outside its tree, or there is no parent holder. Callers carry on in the same way in either
    // case.
    return {};
}
} // namespace

Parameter::Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree)
    : taiv::ConstScriptingObject (4),
      parent (parentNode),
      data (parameterTree)
{
    // Each constant holds its own name as text, which is the form in which setRangeProperty
    // compares ids.
    static const juce::Identifier rangeConstants[] = { "MinValue", "MaxValue", "MidPoint", "StepSize" };

    for (auto& c : rangeConstants)
        storeConstant (c, c.toString());

    registerScriptMethods();

    // One watcher for the range and the value: a parameter is made for every
    // knob of every node, and each watcher registers with the tree on its own.
    propertyListener.setCallback (data, RangeHelpers::getRangePropertyIds (true),
                                  [this] (const juce::Identifier& id, const juce::var& v)
                                  {
                                      // Nothing to forward to yet; installCallback passes on the
                                      // stored range and value itself once a callback arrives.
                                      if (dynamicParameter == nullptr)
                                          return;

                                      if (id == ids::Value)
                                      {
                                          sendValue ((double) v);
                                      }
                                      else
                                      {
                                          // A chain reads its targets' ranges with every value it sends.
                                          auto scope = writeScopeFor (parent);
                                          dynamicParameter->updateRange (data);
                                      }
                                  });

    // A parameter that leaves the tree takes its incoming connection along, so that the source's
    // list does not keep an element naming a parameter that is gone.
    removeListener.setCallback (data, taiv::valuetree::AsyncMode::Synchronous, true,
                                [this] (juce::ValueTree&)
                                {
                                    // During a move the connection has to stay, or moving a node
                                    // would cut it.
                                    if (parent != nullptr && parent->isBeingMoved (false))
                                        return;

                                    if (sourceConnection.isValid())
                                        sourceConnection.getParent().removeChild (sourceConnection, parent != nullptr ? parent->getUndoManager() : nullptr);
                                });
}

Parameter::~Parameter()
{
    dynamicParameter = nullptr;
    // Weak references to this parameter read as null from here on.
    masterReference.clear();
}

void Parameter::registerScriptMethods()
{
    using V = const juce::var&;

    // Every parameter has the same methods: their table and its names are made once.
    static const auto methods = []
    {
        // The functions capture nothing and get the parameter as their first argument, which is
        // what lets one table serve every instance.
        taiv::ApiClass::MethodTable::Ptr t = new taiv::ApiClass::MethodTable();
        t->addFunction ("getValue", [] (taiv::ApiClass* o) -> juce::var { return static_cast<Parameter*> (o)->getValue(); });
        t->addFunction ("addConnectionFrom", [] (taiv::ApiClass* o, V request) -> juce::var { return static_cast<Parameter*> (o)->addConnectionFrom (request); });
        // Whatever the script passes that is no finite number reaches the node as
        // NaN, which each node treats by its own rule (JUCE's reader of a text
        // overflows on a long exponent).
        t->addFunction ("setValueAsync", [] (taiv::ApiClass* o, V v) -> juce::var { static_cast<Parameter*> (o)->setValueAsync (scriptNumber (v)); return {}; });
        t->addFunction ("setValueSync", [] (taiv::ApiClass* o, V v) -> juce::var { static_cast<Parameter*> (o)->setValueSync (scriptNumber (v)); return {}; });
        // A name outside the range property list matches nothing and changes nothing. The write
        // gets no undo manager, whereas setRangeFromObject passes the node's.
        t->addFunction ("setRangeProperty", [] (taiv::ApiClass* o, V id, V v) -> juce::var
        {
            auto* p = static_cast<Parameter*> (o);
            auto name = taiv::numberText::toText (id);

            for (auto& rid : RangeHelpers::getRangePropertyIds (false))
                if (rid.toString() == name)
                    p->data.setProperty (rid, v, nullptr);

            return {};
        });
        t->addFunction ("getId", [] (taiv::ApiClass* o) -> juce::var { return static_cast<Parameter*> (o)->getId(); });
        t->addFunction ("setRangeFromObject", [] (taiv::ApiClass* o, V obj) -> juce::var
        {
            auto* p = static_cast<Parameter*> (o);
            ParameterRange r;
            // Missing entries fall back to a plain range from 0 to 1 with skew 1, no step and no
            // inversion, so an object holding just a MaxValue of 10 gives 0 to 10.
            auto lo = taiv::checkedDouble (obj.getProperty ("MinValue", 0.0), 0.0);
            auto hi = taiv::checkedDouble (obj.getProperty ("MaxValue", 1.0), 1.0);

            // juce::NormalisableRange expects its end above its start. An empty or reversed range
            // is therefore opened just above the minimum: 5 and 2 become 5 and 5.01.
            if (hi <= lo)
                hi = lo + 0.01;

            r.rng = juce::NormalisableRange<double> (lo, hi);
            r.rng.skew = taiv::checkedDouble (obj.getProperty ("SkewFactor", 1.0), 1.0);
            r.rng.interval = taiv::checkedDouble (obj.getProperty ("StepSize", 0.0), 0.0);
            r.inverted = (bool) obj.getProperty ("Inverted", false);
            // The fields above are assigned directly, so the flag is refreshed after the last of
            // them and before the range is stored.
            r.updateIdentityFlag();
            RangeHelpers::storeDoubleRange (p->data, r, p->parent != nullptr ? p->parent->getUndoManager() : nullptr);
            return {};
        });
        t->addFunction ("getRangeObject", [] (taiv::ApiClass* o) -> juce::var
        {
            // The keys are the ones setRangeFromObject reads, so a script can change one entry and
            // pass the object back.
            auto r = RangeHelpers::getDoubleRange (static_cast<Parameter*> (o)->data);
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("MinValue", r.rng.start);
            obj->setProperty ("MaxValue", r.rng.end);
            obj->setProperty ("SkewFactor", r.rng.skew);
            obj->setProperty ("StepSize", r.rng.interval);
            obj->setProperty ("Inverted", r.inverted);
            return juce::var (obj);
        });
        return t;
    }();

    useMethods (methods);
}

void Parameter::installCallback (parameter::dynamic_base::Ptr newCallback)
{
    // Swap, range and first value share one scope. When the lock is taken, the audio thread cannot
    // meet the new callback before its range is set.
    auto writeScope = writeScopeFor (parent);

    // Holds a reference to the previous callback, so that the assignment below does not destroy it
    // while the lock is held.
    auto old = dynamicParameter;
    dynamicParameter = newCallback;

    if (dynamicParameter != nullptr)
    {
        dynamicParameter->updateRange (data);

        // A tree without a Value leaves the new callback uncalled rather than sending it a made-up
        // 0.
        if (data.hasProperty (ids::Value))
            dynamicParameter->call ((double) data[ids::Value]);
    }

    // The lock goes first and the old callback second: if this was its last reference, its
    // destructor runs without blocking the audio thread.
    writeScope.reset();
    old = nullptr;
}

double Parameter::getValue() const
{
    // The callback is asked first because setValueAsync changes its value without writing the
    // tree. The stored Value, or 0 when absent, is used only when there is no callback.
    if (dynamicParameter != nullptr)
        return dynamicParameter->getDisplayValue();

    return (double) data.getProperty (ids::Value, 0.0);
}

void Parameter::sendValue (double v)
{
    snex::Types::PolyHandler* handler = nullptr;

    // The handler is taken from the top network, not from the node's own root network. It stays
    // null for a parameter without a node or network.
    if (parent != nullptr)
        if (auto* n = parent->getRootNetwork())
            handler = n->getTopNetwork()->getPolyHandler();

    // Has to stay in scope until the call below returns, since the value is meant for all voices.
    snex::Types::PolyHandler::ScopedAllVoiceSetter avs (handler);

    // The local reference keeps the callback alive until call returns, even if the call leads to
    // another one being installed.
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
    // Only the tree is written here; propertyListener does the sending. Storing the same double
    // again is no change to a juce::ValueTree, so nothing is sent then.
    data.setProperty (ids::Value, newValue, parent != nullptr ? parent->getUndoManager() : nullptr);
}

// Accepts two kinds of element. A Node tree matches if it is the parameter's own node or contains
// it at any depth; anything else is read as a connection and must name both the node and the
// parameter.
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

// Returns the first match, or an invalid tree if there is none. Container macros are searched
// before the modulation and switch targets of wrapper nodes.
juce::ValueTree Parameter::findConnectionSourceTree()
{
    auto* network = parent != nullptr ? parent->getRootNetwork() : nullptr;

    if (network == nullptr || network->getRootNode() == nullptr)
        return {};

    const auto rootTree = network->getRootNode()->getValueTree();
    const auto nodeId = parent->getValueTree()[ids::ID].toString();
    const auto parameterId = getId();

    auto matches = [&] (const juce::ValueTree& c)
    {
        return c[ids::NodeId].toString() == nodeId && c[ids::ParameterId].toString() == parameterId;
    };

    juce::Array<NodeBase*> nodes;

    for (auto* n : network->getNodeList())
    {
        auto t = n->getValueTree();

        // The network's list may hold nodes that are not under the root; a connection from one of
        // those must not count.
        if (t == rootTree || t.isAChildOf (rootTree))
            nodes.add (n);
    }

    // A node without "Parameters" simply has no macro connections: looking
    // must not add elements (or undo steps) to the tree.
    for (auto* n : nodes)
    {
        if (! n->isContainer())
            continue;

        // A missing child comes back as an invalid ValueTree, which iterates as empty, so neither
        // level needs a check.
        for (auto macro : n->getValueTree().getChildWithName (ids::Parameters))
            for (auto c : macro.getChildWithName (ids::Connections))
                if (matches (c))
                    return sourceConnection = c;
    }

    for (auto* n : nodes)
    {
        if (dynamic_cast<WrapperNode*> (n) == nullptr)
            continue;

        auto t = n->getValueTree();

        // Targets come in two shapes: a flat ModulationTargets list here, and below it
        // SwitchTargets, where each output has its own Connections list.
        for (auto c : t.getChildWithName (ids::ModulationTargets))
            if (matches (c))
                return sourceConnection = c;

        for (auto output : t.getChildWithName (ids::SwitchTargets))
            for (auto c : output.getChildWithName (ids::Connections))
                if (matches (c))
                    return sourceConnection = c;
    }

    return {};
}

juce::var Parameter::addConnectionFrom (const juce::var& request)
{
    auto* network = parent != nullptr ? parent->getRootNetwork() : nullptr;

    if (network == nullptr)
        return {};

    auto* um = network->getUndoManager();

    // Anything that is not an object, such as 0 or an empty string, is a request to disconnect.
    if (! request.getDynamicObject())
    {
        auto c = findConnectionSourceTree();

        // Cleared even when no connection is found, so a stale flag never
        // leaves the knob locked.
        if ((bool) data.getProperty (ids::Automated, false))
            data.setProperty (ids::Automated, false, um);

        if (c.isValid())
        {
            auto list = c.getParent();
            list.removeChild (list.indexOf (c), um);
        }

        sourceConnection = {};
        return {};
    }

    // An automated parameter takes no second source: the request is dropped until a disconnect has
    // cleared the flag.
    if ((bool) data.getProperty (ids::Automated, false))
        return {};

    const auto sourceId = request.getProperty (ids::ID, juce::String()).toString();
    const auto sourceParameter = request.getProperty (ids::ParameterId, juce::String()).toString();

    // The result of adding is not proof of a connection, so the tree is searched again. That
    // search also stores the new element in sourceConnection.
    auto markIfConnected = [this, um] (const juce::var& result)
    {
        // A source that added nothing (a plain node, a missing output) may
        // still hand back an object; the request connected nothing then.
        if (! findConnectionSourceTree().isValid())
            return juce::var();

        if (! (bool) data.getProperty (ids::Automated, false))
            data.setProperty (ids::Automated, true, um);

        return result;
    };

    // With Automated set, the request means a modulation output: only modulation sources under the
    // root qualify, and they get index 0 instead of a parameter name. If none has the id, the
    // general lookup below still runs.
    if ((bool) request.getProperty (ids::Automated, false))
    {
        const auto rootTree = network->getRootNode() != nullptr ? network->getRootNode()->getValueTree() : juce::ValueTree();

        for (auto* n : network->getNodeList())
        {
            auto t = n->getValueTree();

            if (! (t == rootTree || t.isAChildOf (rootTree)) || dynamic_cast<ModulationSourceNode*> (n) == nullptr)
                continue;

            if (t[ids::ID].toString() == sourceId)
                return markIfConnected (n->addConnectionTo (*this, 0));
        }
    }

    // A parameter cannot drive itself. Another parameter of the same node may, because both ids
    // have to match for a refusal.
    if (sourceId == parent->getValueTree()[ids::ID].toString() && sourceParameter == getId())
        return {};

    if (auto* source = network->findNodeById (sourceId))
        return markIfConnected (source->addConnectionTo (*this, sourceParameter));

    return {};
}

juce::String Parameter::getId() const
{
    return data[ids::ID].toString();
}

} // namespace scriptnode
