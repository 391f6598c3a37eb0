/*
 * Links scripts to the named cables of the controller's routing manager and passes cable values on
 * to script functions and macro slots. A manager reference finds or creates a cable and wraps it
 * in a cable reference, which registers a placeholder target and later its callbacks, so that
 * values arrive through their sendValue. The cable's value is handled as normalised; the script
 * range belongs to the reference and is applied by getValue and undone by setValue. Callbacks and
 * the placeholder are registered by raw pointer and must unregister before they die, while macro
 * targets are handed over to the cable.
 */
#include "scripting/objects/ScriptGlobalCable.h"

#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/Processor.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

MacroCableTarget::MacroCableTarget (MainControllerBase* mc, int index, bool shouldDropRepeats)
    : ControlledObject (mc), dropRepeats (shouldDropRepeats), macroIndex (index)
{
}

MacroCableTarget::~MacroCableTarget() = default;

void MacroCableTarget::sendValue (double v)
{
    const auto m = checkedFloat<float> (v, 0.0f, 0.0f, 1.0f) * 127.0f;

    // The scaled value is compared, and lastValue starts at -1, which the 0 to 127 scale cannot
    // produce, so the first value passes even when it is 0.
    if (dropRepeats && m == lastValue.load())
        return;

    lastValue.store (m);

    // The macro owner is looked up again for each value instead of being cached; without a
    // controller, owner or slot the value goes no further.
    auto* mc = getMainController();
    auto* macros = mc != nullptr ? mc->getMacroLearnState().macroOwner.get() : nullptr;
    auto* slot = macros != nullptr ? macros->getMacroControlData (macroIndex) : nullptr;

    if (slot == nullptr)
        return;

    slot->value = m;

    // The slot keeps the 0 to 127 scale but its parameters take 0 to 1: a cable value of 0.5 is
    // stored as 63.5 and set as 63.5 / 127 = 0.5.
    for (int i = 0; i < slot->getNumParameters(); ++i)
        if (auto* p = slot->getParameter (i))
            p->setValue (mc, (double) m / 127.0);
}

} // namespace taiv

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;
using Manager = scriptnode::routing::GlobalRoutingManager;

// The cast is unchecked, so functions that use it may be added to cable references only.
GlobalCableReference* asCable (ApiClass* o) { return static_cast<GlobalCableReference*> (o); }

// Gives an empty id when the script processor is gone, so target names can still be built.
juce::String ownerId (const ScriptingObject& o)
{
    auto* p = o.getScriptProcessor() != nullptr ? o.getProcessor() : nullptr;
    return p != nullptr ? p->getId() : juce::String();
}
} // namespace

//==============================================================================
GlobalRoutingManagerReference::GlobalRoutingManagerReference (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0)
{
    if (auto* mc = controllerOf (owner))
        manager = Manager::acquireForController (mc);

    addFunction ("getCable", [] (ApiClass* o, V id) -> juce::var
    {
        return static_cast<GlobalRoutingManagerReference*> (o)->getCable (numberText::toText (id));
    });
}

juce::Identifier GlobalRoutingManagerReference::getObjectName() const
{
    static const juce::Identifier name ("GlobalRoutingManager");
    return name;
}

juce::var GlobalRoutingManagerReference::getCable (const juce::String& id)
{
    // The manager stays null when the owner had no controller; scripts then get an undefined-like
    // empty value instead of a cable.
    if (manager == nullptr)
        return {};

    auto slot = manager->findOrCreateSlot (Manager::SlotBase::SlotType::Cable, id);

    if (auto* cable = dynamic_cast<Manager::Cable*> (slot.get()))
        return juce::var (new GlobalCableReference (getScriptProcessor(), cable));

    return {};
}

namespace
{
std::atomic<GlobalRoutingManagerReference::ViewerFactory> viewerFactory { nullptr };
} // namespace

void GlobalRoutingManagerReference::setViewerFactory (ViewerFactory f) noexcept
{
    viewerFactory.store (f);
}

GlobalRoutingManagerReference::ViewerFactory GlobalRoutingManagerReference::getViewerFactory() noexcept
{
    return viewerFactory.load();
}

std::unique_ptr<juce::Component> GlobalRoutingManagerReference::createPopupComponent()
{
    auto* mc = controllerOf (getScriptProcessor());
    // Read once into a local, so a factory unregistered on another thread between the test and the
    // call cannot turn into a null call.
    auto f = getViewerFactory();

    if (mc == nullptr || f == nullptr)
        return {};

    auto viewer = f (mc);

    if (viewer == nullptr)
        return {};

    return std::make_unique<RoutingPopup> (*this, getDebugHolder(), mc->getGlobalUIUpdater(), std::move (viewer));
}

GlobalRoutingManagerReference::RoutingPopup::RoutingPopup (GlobalRoutingManagerReference& reference, ApiProviderBase::Holder* h,
                                                           PooledUIUpdater* updater, std::unique_ptr<juce::Component> v)
    : ComponentForDebugInformation (&reference, h),
      SimpleTimer (updater, false),
      viewer (std::move (v))
{
    setName (viewer->getName());
    addAndMakeVisible (*viewer);
    // Taking over the viewer's size runs resized(), which uses the viewer, so the member has to be
    // set by then. The timer was created stopped and starts last, once there is something to
    // update.
    setSize (viewer->getWidth(), viewer->getHeight());
    start();
}

GlobalRoutingManagerReference::RoutingPopup::~RoutingPopup()
{
    detach();
}

// The viewer covers the whole popup, so it must be hidden for the message drawn by paint() to
// show.
void GlobalRoutingManagerReference::RoutingPopup::updateDebugView()
{
    searchDebugObject();
    viewer->setVisible (getDebugObject() != nullptr);
    repaint();
}

void GlobalRoutingManagerReference::RoutingPopup::paint (juce::Graphics& g)
{
    if (getDebugObject() == nullptr)
        paintNoObject (g, getLocalBounds());
}

void GlobalRoutingManagerReference::RoutingPopup::resized()
{
    viewer->setBounds (getLocalBounds());
}

//==============================================================================
juce::String GlobalCableReference::DummyTarget::getTargetId() const
{
    return ownerId (owner) + ".GlobalCable (Script Reference)";
}

GlobalCableReference::Callback::Callback (GlobalCableReference& o, const juce::var& function, bool isSynchronous)
    : SimpleTimer (controllerOf (o.getScriptProcessor()) != nullptr ? controllerOf (o.getScriptProcessor())->getGlobalUIUpdater() : nullptr,
                   false),
      owner (o),
      callback (o.getScriptProcessor(), function, 1),
      synchronous (isSynchronous),
      name (ownerId (o) + ".")
{
    callback.keepFunctionAlive();
    callback.markHighPriority();
}

// Stops the timer first, then leaves the cable. This reads the owner's cable, which therefore has
// to be set still while callbacks are being deleted.
GlobalCableReference::Callback::~Callback()
{
    stop();

    if (auto* c = owner.getCable())
        c->unregisterTarget (this);
}

void GlobalCableReference::Callback::sendValue (double v)
{
    if (synchronous)
    {
        juce::var arg (v);
        callback.call (&arg, 1);
        return;
    }

    // The limits keep a double that is too large for a float from becoming infinite.
    const auto f = checkedFloat<float> (v, 0.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());

    if (f != lastValue.load())
    {
        // The value is stored before the flag is raised, so a tick that sees the flag finds this
        // value or a newer one. An unchanged value raises no flag.
        lastValue.store (f);
        pending.store (true);
    }
}

void GlobalCableReference::Callback::timerCallback()
{
    // Lowering the flag before reading the value means that one arriving during the call raises it
    // again for the next tick. If 0.2, 0.3 and 0.4 arrive between two ticks, the function is
    // called once, with 0.4.
    if (synchronous || ! pending.exchange (false))
        return;

    juce::var arg ((double) lastValue.load());
    callback.call (&arg, 1);
}

//==============================================================================
GlobalCableReference::GlobalCableReference (ProcessorWithScriptingContent* owner, Cable* c)
    : ConstScriptingObject (owner, 0),
      cable (c),
      dummyTarget (std::make_unique<DummyTarget> (*this))
{
    if (cable != nullptr)
        cable->registerTarget (dummyTarget.get());

    addFunction ("getValue", [] (ApiClass* o) -> juce::var { return asCable (o)->getValue(); });
    addFunction ("getValueNormalised", [] (ApiClass* o) -> juce::var { return asCable (o)->getValueNormalised(); });
    addFunction ("setValue", [] (ApiClass* o, V v) -> juce::var { if (isFiniteNumber (v)) asCable (o)->setValue (checkedDouble (v, 0.0)); return {}; });
    addFunction ("setValueNormalised", [] (ApiClass* o, V v) -> juce::var { if (isFiniteNumber (v)) asCable (o)->setValueNormalised (checkedDouble (v, 0.0)); return {}; });
    addFunction ("setRange", [] (ApiClass* o, V mn, V mx) -> juce::var
    {
        // A bound that is no number would pass every limit after it: the range stays.
        if (isFiniteNumber (mn) && isFiniteNumber (mx))
            asCable (o)->setRange (checkedDouble (mn, 0.0), checkedDouble (mx, 1.0), 0.0, 1.0);
        return {};
    });
    // The script setters give either a skew or a step, never both, since each overwrites the whole
    // range.
    addFunction ("setRangeWithSkew", [] (ApiClass* o, V mn, V mx, V mid) -> juce::var
    {
        if (isFiniteNumber (mn) && isFiniteNumber (mx) && isFiniteNumber (mid))
            asCable (o)->setRangeWithSkew (checkedDouble (mn, 0.0), checkedDouble (mx, 1.0), checkedDouble (mid, 0.5));
        return {};
    });
    addFunction ("setRangeWithStep", [] (ApiClass* o, V mn, V mx, V step) -> juce::var
    {
        if (isFiniteNumber (mn) && isFiniteNumber (mx) && isFiniteNumber (step))
            asCable (o)->setRange (checkedDouble (mn, 0.0), checkedDouble (mx, 1.0), checkedDouble (step, 0.0), 1.0);
        return {};
    });
    addFunction ("registerCallback", [] (ApiClass* o, V f, V sync) -> juce::var
    {
        asCable (o)->registerCallback (f, (bool) sync);
        return {};
    });
    addFunction ("connectToMacroControl", [] (ApiClass* o, V index, V receives, V drop) -> juce::var
    {
        asCable (o)->connectToMacroControl (checkedInt (index, -1), (bool) receives, (bool) drop);
        return {};
    });
}

// The order matters: the callbacks unregister themselves through getCable(), and the placeholder
// must leave the cable before it is deleted, so the cable pointer is dropped last.
GlobalCableReference::~GlobalCableReference()
{
    callbacks.clear();

    if (cable != nullptr)
        cable->unregisterTarget (dummyTarget.get());

    dummyTarget.reset();
    cable = nullptr;
}

juce::Identifier GlobalCableReference::getObjectName() const
{
    static const juce::Identifier name ("GlobalCable");
    return name;
}

double GlobalCableReference::getValueNormalised() const
{
    return cable != nullptr ? cable->getValue() : 0.0;
}

double GlobalCableReference::getValue() const
{
    const auto t = getValueNormalised();

    // Computes t to the power of 1 / skew. Zero and below are caught first because they have no
    // usable logarithm; they give the start. A skew other than 1 takes precedence, and the
    // interval is then ignored.
    if (range.skew != 1.0)
        return t > 0.0 ? range.start + (range.end - range.start) * std::exp (std::log (t) / range.skew) : range.start;

    auto result = range.start + (range.end - range.start) * t;

    // Rounds toward zero to a multiple of the interval, counted from 0 and not from the start:
    // with a range of 0 to 10 and a step of 3, t = 0.5 gives 5, then 3.
    if (range.interval != 0.0)
        result -= std::fmod (result, range.interval);

    return result;
}

void GlobalCableReference::setValue (double v)
{
    const auto width = range.end - range.start;

    // An empty range would divide by zero below, so whatever is set sends 0.
    if (width == 0.0)
        return setValueNormalised (0.0);

    double u;

    if (range.skew != 1.0)
        u = std::pow ((v - range.start) / width, range.skew);
    else if (range.interval != 0.0)
        u = (v - std::fmod (v, range.interval) - range.start) / width;
    else
        u = (v - range.start) / width;

    // With a skew, a value below the start raises a negative number to a fractional power, which
    // gives NaN; 0 is sent in its place.
    setValueNormalised (std::isfinite (u) ? u : 0.0);
}

void GlobalCableReference::setValueNormalised (double u)
{
    if (cable != nullptr)
        cable->sendValue (u, nullptr);
}

void GlobalCableReference::setRange (double min, double max, double interval, double skew)
{
    range.start = min;
    range.end = max;
    range.interval = interval;
    range.skew = skew;
    range.symmetricSkew = false;
}

// Picks the skew that puts mid at a normalised 0.5. For 0 to 100 with mid 25 it is log (0.5) / log
// (0.25) = 0.5, so getValue turns 0.5 into 100 * 0.5^2 = 25. A mid on or outside the bounds gives
// no positive finite skew, and the range becomes linear.
void GlobalCableReference::setRangeWithSkew (double min, double max, double mid)
{
    const auto skew = std::log (0.5) / std::log ((mid - min) / (max - min));
    setRange (min, max, 0.0, std::isfinite (skew) && skew > 0.0 ? skew : 1.0);
}

void GlobalCableReference::registerCallback (const juce::var& f, bool synchronous)
{
    // A temporary holder tests whether the argument holds a function; otherwise nothing is
    // registered.
    if (WeakCallbackHolder (getScriptProcessor(), f, 1).getFunction() == nullptr)
        return;

    auto* c = callbacks.add (new Callback (*this, f, synchronous));

    // Routing views tell an inline function's callback by its function.
    if (inlinecalls::isInlineFunction (f))
        c->name << inlinecalls::getName (f).toString();

    if (cable != nullptr)
        cable->registerTarget (c);

    // Only the delayed kind needs the timer, as a synchronous callback is called straight from
    // sendValue.
    c->startOrStop (! synchronous);
}

// With macroReceives false nothing changes, and existing connections stay. Otherwise the old
// connections to this index go before the new one is made, so connecting macro 2 twice leaves one
// target with the latest dropRepeats. An index of -1 removes the cable's macro connections and
// adds none.
void GlobalCableReference::connectToMacroControl (int macroIndex, bool macroReceives, bool dropRepeats)
{
    if (cable == nullptr || ! macroReceives)
        return;

    // Every macro connection of the cable counts, whichever reference made it.
    cable->releaseOwnedTargets ([macroIndex] (const CableTargetBase& t)
    {
        auto* m = dynamic_cast<const MacroCableTarget*> (&t);
        return m != nullptr && (macroIndex == -1 || m->getMacroIndex() == macroIndex);
    });

    if (macroIndex != -1)
        cable->registerOwnedTarget (std::make_unique<MacroCableTarget> (asMainController (getScriptMainController()), macroIndex, dropRepeats));
}

} // namespace taiv::ScriptingObjects
