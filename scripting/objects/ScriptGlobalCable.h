#pragma once

#include "core/ControlledObject.h"
#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "script_objects/ComponentForDebugInformation.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <atomic>

namespace taiv
{

/** Drives one macro slot from a cable: the value times 127, optionally only
    when it changed. Owned by the cable it is connected to, so the connection
    lasts as long as the cable, whichever script reference made it. */
class MacroCableTarget : public scriptnode::routing::GlobalRoutingManager::CableTargetBase,
                         public ControlledObject
{
public:
    MacroCableTarget (MainControllerBase* mc, int macroIndex, bool dropRepeats);
    ~MacroCableTarget() override;

    juce::String getTargetId() const override { return "Macro " + juce::String (macroIndex + 1); }
    void sendValue (double v) override;

    int getMacroIndex() const noexcept { return macroIndex; }

private:
    const bool dropRepeats;
    std::atomic<float> lastValue { -1.0f };
    const int macroIndex;
};

} // namespace taiv

namespace taiv::ScriptingObjects
{

/** "GlobalRoutingManager": the script's handle on the controller's routing
    manager; keeps it alive. */
class GlobalRoutingManagerReference : public ConstScriptingObject
{
public:
    explicit GlobalRoutingManagerReference (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    /** A new reference on the cable of that name, made when missing. */
    juce::var getCable (const juce::String& id);

    /** Makes the global routing viewer of a controller. The viewer lives in
        the interface layer, which registers its maker when it starts. */
    using ViewerFactory = std::unique_ptr<juce::Component> (*) (MainController* mc);

    /** Any thread; null unregisters. */
    static void setViewerFactory (ViewerFactory f) noexcept;
    static ViewerFactory getViewerFactory() noexcept;

    /** The debugger's popup: the controller's routing viewer while the
        reference it was opened from, or the one of the same expression after
        a recompile, exists; "no object" otherwise. Message thread. */
    class RoutingPopup : public juce::Component,
                         public ComponentForDebugInformation,
                         public PooledUIUpdater::SimpleTimer
    {
    public:
        RoutingPopup (GlobalRoutingManagerReference& reference, ApiProviderBase::Holder* holder,
                      PooledUIUpdater* updater, std::unique_ptr<juce::Component> viewer);
        ~RoutingPopup() override;

        void timerCallback() override { updateDebugView(); }
        void updateDebugView() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Component* getViewer() const noexcept { return viewer.get(); }

    private:
        std::unique_ptr<juce::Component> viewer;
    };

    /** The routing popup; none before the interface registered the viewer. */
    std::unique_ptr<juce::Component> createPopupComponent() override;

private:
    scriptnode::routing::GlobalRoutingManager::Ptr manager;
};

/** "GlobalCable": reads and sends a cable's value through a script range,
    calls script functions with its values and connects it to macros. Owns
    its callbacks; the macro connections belong to the cable. */
class GlobalCableReference : public ConstScriptingObject
{
public:
    using Cable = scriptnode::routing::GlobalRoutingManager::Cable;
    using CableTargetBase = scriptnode::routing::GlobalRoutingManager::CableTargetBase;

    /** Shows the script reference as a connection of the cable. */
    struct DummyTarget : public CableTargetBase
    {
        explicit DummyTarget (GlobalCableReference& o) : owner (o) {}
        juce::String getTargetId() const override;
        void sendValue (double) override {}
        GlobalCableReference& owner;
    };

    /** A script function told about the cable's values: every value queued at
        once (synchronous), or the latest one at the next 30 ms tick. */
    struct Callback : public CableTargetBase,
                      public PooledUIUpdater::SimpleTimer
    {
        Callback (GlobalCableReference& o, const juce::var& function, bool synchronous);
        ~Callback() override;

        juce::String getTargetId() const override { return name; }
        void sendValue (double v) override;
        void timerCallback() override;

        GlobalCableReference& owner;
        WeakCallbackHolder callback;
        const bool synchronous;
        std::atomic<bool> pending { false };
        std::atomic<float> lastValue { 0.0f };
        juce::String name;
    };

    GlobalCableReference (ProcessorWithScriptingContent* owner, Cable* cable);
    ~GlobalCableReference() override;

    juce::Identifier getObjectName() const override;

    double getValue() const;
    double getValueNormalised() const;
    void setValue (double v);
    void setValueNormalised (double u);
    void setRange (double min, double max, double interval, double skew);
    void setRangeWithSkew (double min, double max, double mid);
    void registerCallback (const juce::var& f, bool synchronous);
    void connectToMacroControl (int macroIndex, bool macroReceives, bool dropRepeats);

    Cable* getCable() const noexcept { return cable.get(); }
    int getNumCallbacks() const noexcept { return callbacks.size(); }

private:
    Cable::Ptr cable;
    std::unique_ptr<DummyTarget> dummyTarget;
    juce::OwnedArray<Callback> callbacks;
    juce::NormalisableRange<double> range;
};

} // namespace taiv::ScriptingObjects
