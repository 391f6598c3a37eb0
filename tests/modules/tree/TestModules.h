/*
 * Supplies small processors for tests that need a module tree without real sound modules: a leaf,
 * a chain that holds children, and the factory that builds both by type index. A chain owns its
 * factory, and the factory asks its owner for the main controller whenever it creates something. A
 * created processor belongs to nobody until it is handed to the chain's handler, which takes
 * ownership, links it to the chain and tells the listeners.
 */
#pragma once

#include "controller/MainController.h"
#include "modules/Chain.h"
#include "modules/FactoryType.h"

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** A leaf module with two attributes that it saves by name. */
struct TestModule : public Processor
{
    TestModule (MainController* mc, const juce::String& id) : Processor (mc, id, 1)
    {
        // The order of these entries matches the attribute indices used below: 0 is Gain, 1 is
        // Mix.
        parameterNames.add ("Gain");
        parameterDescriptions.add ("the gain");
        parameterNames.add ("Mix");
        parameterDescriptions.add ("the mix");
    }

    juce::Identifier getType() const override { return "TestModule"; }
    float getAttribute (int index) const override { return index == 0 ? gain : (index == 1 ? mix : 0.0f); }

    void setInternalAttribute (int index, float v) override
    {
        if (index == 0)
            gain = v;
        else if (index == 1)
            mix = v;
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = Processor::exportAsValueTree();
        v.setProperty ("Gain", gain, nullptr);
        v.setProperty ("Mix", mix, nullptr);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        Processor::restoreFromValueTree (v);
        // A tree without the property resets the attribute to its default of 1.0 (0.5 for Mix)
        // instead of keeping the current value.
        gain = v.getProperty ("Gain", 1.0f);
        mix = v.getProperty ("Mix", 0.5f);
    }

    void setDisplayValue (int index, float v) { displayValues[index] = v; }

    float gain = 1.0f, mix = 0.5f;
};

/** Creates test modules and test chains; "Unbuilt" is listed but never built. */
struct TestFactory : public FactoryType
{
    explicit TestFactory (Processor* owner) : FactoryType (owner)
    {
        // The position here is the type index, so isBuilt and the switch in createProcessor must
        // follow the same order; index 2 is listed but yields null.
        addEntries (typeNames, { { "TestModule", "Test Module" }, { "TestChain", "Test Chain" }, { "Unbuilt", "Unbuilt" } });
    }

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override { return typeIndex == 0 || typeIndex == 1; }
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    juce::Array<ProcessorEntry> typeNames;
};

/** A chain of test modules; optionally with one built-in chain "Internal" that
    comes first in the child order, as the internal chains of a sound generator. */
struct TestChain : public Processor, public Chain
{
    struct TestHandler : public Chain::Handler
    {
        explicit TestHandler (TestChain& c) : chain (c) {}

        void add (Processor* p, Processor* sibling) override
        {
            // Inserts in front of the sibling. With no sibling, or one that isn't in this chain,
            // the index is -1 and OwnedArray appends at the end.
            const auto index = sibling != nullptr ? modules.indexOf (sibling) : -1;
            modules.insert (index, p);
            p->setParentProcessor (&chain);
            p->setActiveInTree (chain.isActiveInTree());
            // Sent last, so listeners find the module already in the list, with its parent and
            // active state set.
            notifyListeners (Listener::ProcessorAdded, p);
        }

        void remove (Processor* p, bool deleteProcessor) override
        {
            // Sent before the removal, while the pointer is still valid and the module still has
            // its place in the list.
            notifyListeners (Listener::ProcessorRemoved, p);
            // With deleteProcessor false the module is only released, and the caller owns it from
            // then on.
            modules.removeObject (p, deleteProcessor);
        }

        Processor* getProcessor (int i) override { return modules[i]; }
        const Processor* getProcessor (int i) const override { return modules[i]; }
        int getNumProcessors() const override { return modules.size(); }

        void clear() override
        {
            // Listeners hear of the clearing while the modules still exist; the next line deletes
            // them all.
            notifyListeners (Listener::ChainCleared, nullptr);
            modules.clear();
        }

        TestChain& chain;
        juce::OwnedArray<Processor> modules;
    };

    TestChain (MainController* mc, const juce::String& id, bool withInternalChain = false)
        : Processor (mc, id, 1), handler (*this)
    {
        factory.reset (new TestFactory (this));

        if (withInternalChain)
        {
            // The nested chain takes the default for withInternalChain, so the nesting stops after
            // one level.
            internalChain = std::make_unique<TestChain> (mc, "Internal");
            internalChain->setParentProcessor (this);
        }
    }

    // Deletes the modules first, without notifying listeners, while the factory and the internal
    // chain still exist.
    ~TestChain() override { handler.modules.clear(); }

    juce::Identifier getType() const override { return "TestChain"; }
    int getNumInternalChains() const override { return internalChain != nullptr ? 1 : 0; }
    int getNumChildProcessors() const override { return getNumInternalChains() + handler.getNumProcessors(); }

    Processor* getChildProcessor (int i) override
    {
        if (i < getNumInternalChains())
            return internalChain.get();

        // Shifts past the internal chain: with one present, child 0 is that chain and child 1 is
        // the handler's module 0; without it, child 0 is module 0.
        return handler.getProcessor (i - getNumInternalChains());
    }

    const Processor* getChildProcessor (int i) const override
    {
        return const_cast<TestChain*> (this)->getChildProcessor (i);
    }

    // Gives the chain itself, the same object that add sets as parent of its modules, not the
    // processor above the chain.
    Processor* getParentProcessor() override { return this; }
    const Processor* getParentProcessor() const override { return this; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    void setFactoryType (FactoryType* f) override
    {
        // Takes ownership of the factory. Resetting to the pointer already held would delete it
        // and leave it dangling, hence the check.
        if (f != factory.get())
            factory.reset (f);
    }

    FactoryType* getFactoryType() const override { return factory.get(); }

    TestHandler handler;
    std::unique_ptr<FactoryType> factory;
    std::unique_ptr<TestChain> internalChain;
};

// Defined after TestChain because creating one needs the complete type.
inline Processor* TestFactory::createProcessor (int typeIndex, const juce::String& id)
{
    auto* o = getOwner();

    if (o == nullptr)
        return nullptr;

    switch (typeIndex)
    {
        case 0: return new TestModule (asMainController (o->getMainController()), id);
        case 1: return new TestChain (asMainController (o->getMainController()), id);
        default: return nullptr;
    }
}

} // namespace taiv::test
