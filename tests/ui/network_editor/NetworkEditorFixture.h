#pragma once

#include "tests/dsp_network/connections/ConnectionTestDoubles.h"
#include "tests/support/MessageLoop.h"

namespace scriptnode::test
{

/** A node object with five parameters: "Mode" (0..1, named Off and On),
    "Small" (0..4), "Wide" (0..4.5), "Bipolar" (-1..1) and "Skewed" (0..1, skew 2). */
struct FiveObject
{
    void prepare (PrepareSpecs) {}
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Mode", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
        list.add (ParameterSpec (1, "Small", 0.0f, 4.0f, 1.0f));
        list.add (ParameterSpec (2, "Wide", 0.0f, 4.5f, 1.0f));
        list.add (ParameterSpec (3, "Bipolar", -1.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (4, "Skewed", 0.0f, 1.0f, 0.5f, 2.0f));
    }
};

/** The connection test network (a macro container "macros" with Param1, a
    modulation source "mod", gains "a" and "b") plus "five" (FiveObject),
    with undo on; editors are made off screen. */
struct NetworkEditorFixture : public ConnectionFixture
{
    NetworkEditorFixture()
    {
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("container"))
            {
                f.registerMonoItem ("chain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new MacroTestContainer (n, t, false); });
                f.registerMonoItem ("macros", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new MacroTestContainer (n, t, false); });
            }
            else if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("mod", InterpretedModNode::createNode<ModObject>);
                f.registerMonoItem ("five", InterpretedNode::createNode<FiveObject>);
            }
        });

        auto macros = makeNode ("macros", "container.macros");
        addMacro (macros, "Param1", 0.0, 10.0);
        network = build ({ macros, makeNode ("mod", "core.mod"), makeNode ("a", "core.gain"),
                           makeNode ("b", "core.gain"), makeNode ("five", "core.five") });
        network->setEnableUndoManager (true);
        network->findNodeById ("five")->getParameterFromName ("Mode")->valueNames = { "Off", "On" };
    }

    ~NetworkEditorFixture() override { taiv::test::pumpMessages(); }

    NodeBase* node (const juce::String& id) const { return network->findNodeById (id); }

    static juce::var request (const juce::String& id, const juce::var& parameterId = {}, bool automated = false)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ID", id);

        if (! parameterId.isVoid())
            o->setProperty ("ParameterId", parameterId);

        if (automated)
            o->setProperty ("Automated", true);

        return juce::var (o);
    }

    DspNetwork* network = nullptr;
};

} // namespace scriptnode::test
