#pragma once

#include "dsp_network/ConnectionBase.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

namespace scriptnode::test
{

/** A test container whose "Parameters" elements are macro parameters: each
    drives its "Connections" through the chain made from the list, rebuilt at
    every prepare (the real containers rebuild on every list change too). */
class MacroTestContainer : public TestContainer
{
public:
    MacroTestContainer (DspNetwork* n, juce::ValueTree t, bool perFrame)
        : TestContainer (n, t, perFrame)
    {
        for (auto pt : t.getChildWithName (ids::Parameters))
            insertParameter (new Parameter (this, pt));
    }

    void prepare (PrepareSpecs ps) override
    {
        TestContainer::prepare (ps);
        rebuildMacros();
    }

    /** Adds the target to the named macro parameter's list, as a container does. */
    juce::var addConnectionTo (Parameter& target, const juce::var& sourceInfo) override
    {
        auto macro = getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, sourceInfo.toString());

        if (! macro.isValid())
            return {};

        auto c = parameter::addConnectionToList (macro.getChildWithName (ids::Connections), target.parent->getId(),
                                                 target.getId(), getUndoManager());
        return juce::var (new ConnectionBase (getRootNetwork(), c));
    }

    void rebuildMacros()
    {
        for (auto* p : parameters)
            p->installCallback (parameter::createChainForConnections (this, p->data.getChildWithName (ids::Connections), true));
    }
};

/** The model's test node types, with macro test containers for
    "container.chain", "container.frame", "container.soft_bypass" and
    "container.macros", "core.rawgain" (a gain whose "Gain"
    takes unscaled values) and "core.cable" (a cable node passing its "Value"
    to its output). */
struct ScopedConnectionFactories
{
    struct CableObject
    {
        void prepare (PrepareSpecs) {}
        void reset() {}
        void process (ProcessBlockData&) {}
        void processFrame (float*, int) {}

        void createParameters (juce::Array<ParameterSpec>& list)
        {
            ParameterSpec p (0, "Value", 0.0f, 1.0f, 0.0f);
            p.setCallback (this, [] (void* o, double v) { static_cast<CableObject*> (o)->output.call (v); });
            list.add (p);
        }

        parameter::dynamic_base_holder& getParameter() { return output; }
        static bool isNormalisedModulation() { return true; }

        parameter::dynamic_base_holder output;
    };

    ScopedConnectionFactories()
    {
        NodeFlagRegistry::addUnscaledParameter ("rawgain", "Gain");

        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            auto container = [] (bool perFrame)
            {
                return [perFrame] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new MacroTestContainer (n, t, perFrame); };
            };

            if (f.getId() == juce::Identifier ("container"))
            {
                f.registerMonoItem ("chain", container (false));
                f.registerMonoItem ("frame", container (true));
                f.registerMonoItem ("soft_bypass", container (false));
                f.registerMonoItem ("macros", container (false));
            }
            else if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("rawgain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("mod", InterpretedModNode::createNode<ModObject>);
                f.registerMonoItem ("cable", InterpretedCableNode::createNode<CableObject>);
            }
        });
    }

    ~ScopedConnectionFactories() { DspNetwork::setFactoryInitialiser (nullptr); }
};

/** A network "net" under a test holder; nodes are given as trees. */
struct ConnectionFixture : public ::testing::Test
{
    DspNetwork* build (const juce::Array<juce::ValueTree>& children)
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (makeNetwork ("net", children), -1, nullptr);
        holder.restoreNetworks (state);
        return holder.getActiveNetwork();
    }

    static void setRange (juce::ValueTree t, double start, double end, double interval = 0.0, double skew = 1.0)
    {
        t.setProperty (ids::MinValue, start, nullptr);
        t.setProperty (ids::MaxValue, end, nullptr);
        t.setProperty (ids::StepSize, interval, nullptr);
        t.setProperty (ids::SkewFactor, skew, nullptr);
    }

    static juce::ValueTree parameterTree (NodeBase* n, const juce::String& id)
    {
        return n->getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, id);
    }

    /** A macro parameter element with a range and a "Connections" list. */
    static juce::ValueTree addMacro (juce::ValueTree container, const juce::String& id, double start, double end)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, id, nullptr);
        setRange (p, start, end);
        p.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
        container.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
        return p;
    }

    static juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId)
    {
        juce::ValueTree c (ids::Connection);
        c.setProperty (ids::NodeId, nodeId, nullptr);
        c.setProperty (ids::ParameterId, parameterId, nullptr);
        return c;
    }

    ScopedConnectionFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };
};

} // namespace scriptnode::test
