/*
 * Lets a script replace the painting of widgets: it registers functions by name, and an override
 * in Laf that finds its function calls it instead of the built-in drawing. Such an override
 * collects the widget's state into a property object, the script function records draw actions
 * into a shared graphics object, and runDrawFunction replays them into the JUCE context. When the
 * function is absent, or the script lock is not had in time, the inherited drawing runs. The
 * function table, image list and font request are shared between threads under tableLock; tables
 * and lists are replaced whole and not edited in place. Calls into the interpreter need the script
 * lock first, which HeldObject and callWithEngine take for a limited time.
 */
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"

#include "core/threads/LockHelpers.h"
#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "pools/ExpansionHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "script_objects/DebugInformation.h"
#include "scripting/api/ScriptTableListModel.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/look_and_feel/PanelTypeHolder.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{
namespace ScriptingObjects
{

namespace
{
using SLAF = ScriptedLookAndFeel;
using Obj = juce::DynamicObject;

// The cast is unchecked: it relies on the callbacks in the constructor's method table being called
// with a ScriptedLookAndFeel. Handing those callbacks to another ApiClass type would break it.
SLAF* asScriptLaf (ApiClass* o) { return static_cast<SLAF*> (o); }

// The tallest (and widest) popup menu item a script function may ask for.
constexpr int maxPopupMenuItemSize = 10000;

// Scripts receive a rectangle as an array in the order x, y, width, height. The overloads below
// end here, so a change of order or number type reaches every area property built with lafArea.
juce::var lafArea (juce::Rectangle<float> r)
{
    return juce::Array<juce::var> { (double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight() };
}

juce::var lafArea (juce::Rectangle<int> r) { return lafArea (r.toFloat()); }

// The area is in the component's own coordinates, so it starts at 0, 0 wherever the component
// sits: one of 120 by 24 placed at 40, 10 gives [0, 0, 120, 24].
juce::var lafArea (const juce::Component& c) { return lafArea (juce::Rectangle<int> (0, 0, c.getWidth(), c.getHeight())); }

// Widened to 64 bits because an opaque colour does not fit a signed 32-bit integer: 0xff112233
// reaches the script as 4279312947, where an int would make it -15654349.
juce::var lafColour (juce::Colour c) { return (juce::int64) c.getARGB(); }

/** The names most draw functions pass, pooled once: a name made from text
    searches JUCE's string pool under its lock, on every paint. */
namespace lafIds
{
// The spelling of these names is what script functions read from their argument object, so
// renaming one breaks scripts without an error in C++.
const juce::Identifier area ("area"), text ("text"), enabled ("enabled"), hover ("hover"), value ("value"),
    over ("over"), down ("down"), id ("id"), bgColour ("bgColour"), itemColour ("itemColour"),
    itemColour1 ("itemColour1"), itemColour2 ("itemColour2"), textColour ("textColour"),
    parentName ("parentName"), parentType ("parentType");
}

/** The colour ids the component wrappers write the script colours to. */
enum ScriptColourIds
{
    // These numbers have to stay equal to the ids the wrappers write. With a different id, findOwn
    // has nothing to find and addComponentColour passes 0 to the script.
    scriptBgColourId = (int) 0xff123535,
    scriptItemColour1Id = (int) 0xff123533,
    scriptItemColour2Id = (int) 0xff123534,
    scriptTextColourId = (int) 0xff123536
};

// Passes the four script colours under the names with itemColour1, unlike the table, slider pack
// and preset browser helpers, which call their first item colour itemColour. Scripts depend on the
// name used for each widget.
void addScriptColours (Obj& obj, const juce::Component& c)
{
    SLAF::Laf::addComponentColour (obj, lafIds::bgColour, c, scriptBgColourId);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour1, c, scriptItemColour1Id);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour2, c, scriptItemColour2Id);
    SLAF::Laf::addComponentColour (obj, lafIds::textColour, c, scriptTextColourId);
}

// The const_cast is there because getTableColourData is called with a non-const component. Note
// the shift in names: the data's itemColour1 arrives as itemColour, while itemColour2 keeps its
// name.
void addTableColours (Obj& obj, const juce::Component& header)
{
    const auto data = ScriptTableListModel::getTableColourData (const_cast<juce::Component*> (&header));
    obj.setProperty (lafIds::bgColour, lafColour (data.bgColour));
    obj.setProperty (lafIds::itemColour, lafColour (data.itemColour1));
    obj.setProperty (lafIds::itemColour2, lafColour (data.itemColour2));
    obj.setProperty (lafIds::textColour, lafColour (data.textColour));
}

/** Through the slider's range, its skew and any custom mapping included. */
double normalised (juce::Slider& s, double v)
{
    // The limit keeps the result within 0 to 1 for a value outside the slider's range. On an
    // unskewed slider from 0 to 10, a value of 2.5 gives 0.25.
    return juce::jlimit (0.0, 1.0, s.valueToProportionOfLength (v));
}

/** The slider's value; read from its value object, which two-value styles allow too. */
double currentValueOf (juce::Slider& s)
{
    return (double) s.getValueObject().getValue();
}

// Covers the two styles for which drawLinearSlider reads a lower and an upper value. The
// three-value styles are not included and are passed to scripts like single-value ones.
bool isTwoValue (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

// Button background and button text both decide with this test, so the two halves of a preset
// browser button come from the same set of methods.
bool isInsidePresetBrowser (const juce::Component& c)
{
    return PanelTypeHolder::findParentPanelTypeId (c) == "PresetBrowser";
}

// True until the slider is in the exact state that switchOffTextBox sets: no text box, editable,
// width and height both -1. The unusual size serves as the mark that the work is done.
bool needsScriptKnobTextBox (const juce::Slider& s)
{
    return s.getTextBoxPosition() != juce::Slider::NoTextBox || ! s.isTextBoxEditable() || s.getTextBoxWidth() != -1
           || s.getTextBoxHeight() != -1;
}

void switchOffTextBox (juce::Slider& s)
{
    // Needed to end a recursion: setTextBoxStyle makes JUCE refresh the slider's look, which asks
    // getSliderEffect again, and that calls this function. By then the state is set, so the nested
    // call returns here.
    if (! needsScriptKnobTextBox (s))
        return;

    // The editable flag is part of the state tested above. The false passed to setTextBoxStyle
    // means "not read-only", so it agrees with this line; a true there would leave the test
    // unsatisfied for good.
    s.setTextBoxIsEditable (true);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, -1, -1);
    s.repaint();
}

} // namespace

//==============================================================================
ScriptedLookAndFeel::ScriptedLookAndFeel (ProcessorWithScriptingContent* owner, bool registerAsGlobal)
    : ConstScriptingObject (owner, 0),
      graphicsObject (new GraphicsObject (owner, this)),
      registeredFunctions (new juce::DynamicObject()),
      registeredAsGlobal (registerAsGlobal),
      namedImages (new ImageList())
{
    // Enabled before the object is handed to the controller below, since the destructor takes the
    // write lock only when the lock is enabled.
    callLock.setEnabled (true);

    // Every look-and-feel object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        // The callbacks capture nothing and work on the object they are given. They are shared by
        // later instances, so a captured `this` would tie them to the first object, which may be
        // gone by then.
        addFunction ("registerFunction", [] (ApiClass* o, const juce::var& name, const juce::var& f) -> juce::var
        {
            asScriptLaf (o)->registerFunction (name, f);
            return juce::var::undefined();
        });

        // The name goes through numberText::toText and the size through ApiHelpers::fontHeight
        // before they are stored, so setGlobalFont itself deals with plain C++ types.
        addFunction ("setGlobalFont", [] (ApiClass* o, const juce::var& name, const juce::var& size) -> juce::var
        {
            asScriptLaf (o)->setGlobalFont (numberText::toText (name), ApiHelpers::fontHeight (size));
            return juce::var::undefined();
        });

        addFunction ("loadImage", [] (ApiClass* o, const juce::var& file, const juce::var& name) -> juce::var
        {
            asScriptLaf (o)->loadImage (numberText::toText (file), numberText::toText (name));
            return juce::var::undefined();
        });

        return copyMethods();
    }();

    // Runs for each object, whereas the initialiser above runs for the first one alone. Without
    // this call a second look-and-feel object would have no script methods.
    useMethods (methods);

    // Comes last in the constructor: from here on the controller can hand this object to a Laf, so
    // the table, the lock and the graphics object must be ready.
    if (registeredAsGlobal)
        if (auto* mc = getScriptMainController())
            mc->setScriptLookAndFeelObject (this);
}

ScriptedLookAndFeel::~ScriptedLookAndFeel()
{
    // A paint that already counted itself in finishes first; later ones skip.
    if (callLock.isEnabled())
    {
        // The write lock waits for readers already inside, while runDrawFunction and
        // runValueFunction merely try for the read lock and give up. The order is callLock first,
        // then tableLock; keep it wherever both are needed.
        ReadWriteSpinLock::ScopedWriteLock wl (callLock);

        {
            const juce::SpinLock::ScopedLockType sl (tableLock);
            // A void table, as opposed to an empty one, marks the object as being destroyed.
            // registerFunction and clearFunctions test for it and leave the table alone;
            // namedImages uses null in the same way for loadImage.
            registeredFunctions = juce::var();
            namedImages = nullptr;
        }

        // Dropped while the write lock is still held, so a draw call that got its read lock
        // earlier has finished with the graphics object.
        graphicsObject = nullptr;
    }
}

// The debugger sees one child for each registered function, in the order of the table. A cleared
// or destroyed table has no children.
int ScriptedLookAndFeel::getNumChildElements() const
{
    // Held: another thread may replace the table meanwhile.
    const auto table = getFunctionTable();

    if (auto* obj = table.getDynamicObject())
        return obj->getProperties().size();

    return 0;
}

// The name is fixed when the entry is made, while the value is looked up by index on each request.
// Registering a known name again keeps its place and a new name goes to the end, so the two agree
// until the table is cleared and filled in another order.
DebugInformationBase::Ptr ScriptedLookAndFeel::getChildElement (int index)
{
    juce::String name;

    if (auto* table = getFunctionTable().getDynamicObject(); table != nullptr && juce::isPositiveAndBelow (index, table->getProperties().size()))
        name = table->getProperties().getName (index).toString();

    // Read when the debugger asks: the function at that place while the object lives.
    const juce::WeakReference<ConstScriptingObject> safe (this);
    // Captures a weak reference and the index, not the function itself. An open debugger view
    // therefore neither keeps the object nor an old function alive, and a vanished object yields a
    // void value.
    const auto valueFunction = [safe, index]() -> juce::var
    {
        if (auto* o = static_cast<ScriptedLookAndFeel*> (safe.get()))
            if (auto* table = o->getFunctionTable().getDynamicObject(); table != nullptr && juce::isPositiveAndBelow (index, table->getProperties().size()))
                return table->getProperties().getValueAt (index);

        return {};
    };

    // %PARENT% is a placeholder in front of the function's name. An index outside the table still
    // gives an entry, with nothing after the dot, and not a null pointer.
    return new LambdaValueInformation (valueFunction, juce::Identifier ("%PARENT%." + name), {}, 0, {});
}

// Accepts ordinary script functions and inline functions. A void value is neither, so the same
// test answers "was this name registered" when used on a table lookup.
bool ScriptedLookAndFeel::isScriptFunction (const juce::var& value)
{
    return TaivJavascriptEngine::RootObject::FunctionObject::fromVar (value) != nullptr
           || inlinecalls::isInlineFunction (value);
}

// Hands out a counted reference under the lock, so the caller can go on reading after the lock is
// released, even if the member is replaced. Treat the table as read-only: other threads may hold
// the same one.
juce::var ScriptedLookAndFeel::getFunctionTable() const
{
    const juce::SpinLock::ScopedLockType sl (tableLock);
    return registeredFunctions;
}

// Same scheme as getFunctionTable: the lock covers just the copying of the pointer, and the list
// behind it must not be changed. The result is null once the destructor has cleared it.
ScriptedLookAndFeel::ImageList::Ptr ScriptedLookAndFeel::getImages() const
{
    const juce::SpinLock::ScopedLockType sl (tableLock);
    return namedImages;
}

// The request is copied under the spin lock and the font is looked up after its release, because a
// search through the fonts would keep other threads spinning. Without a request, or without a
// controller, the bold font at 14 is used.
juce::Font ScriptedLookAndFeel::getScriptFont() const
{
    std::optional<FontRequest> request;

    {
        const juce::SpinLock::ScopedLockType sl (tableLock);
        request = scriptFont;
    }

    // Looked up when painting, not when the script sets it or makes this
    // object: the first in-memory face has JUCE scan every system font.
    if (request.has_value())
        if (auto* mc = getScriptMainController())
            return mc->findFontByName (request->name, request->size);

    return Typefaces::getBoldFont (14.0f);
}

// Builds a copy of the current table, adds the entry and swaps the copy in. Registering an
// existing name replaces its function: with A and B present, registering A again still leaves two
// entries.
void ScriptedLookAndFeel::registerFunction (const juce::var& name, const juce::var& function)
{
    // A function table entry needs a name (JUCE makes no identifier of an empty one).
    const auto functionName = numberText::toText (name);

    // A value that is no function, or an empty name, is ignored without a message to the script.
    if (! isScriptFunction (function) || functionName.isEmpty())
        return;

    // Done before the function is stored, so that the table is emptied when the interpreter that
    // owns the function goes away.
    listenToEngineOfFunctions();

    // Paints may be reading the current table: a new one replaces it whole.
    juce::DynamicObject::Ptr next (new juce::DynamicObject());

    // Holds the old table until the method returns. Locals are destroyed in reverse order, so the
    // table read here outlives the spin lock below and is not freed while other threads spin on
    // it.
    const auto currentTable = getFunctionTable();

    if (auto* current = currentTable.getDynamicObject())
        next->getProperties() = current->getProperties();

    next->setProperty (juce::Identifier (functionName), function);

    // Wrapped in a var before the lock is taken, which keeps the locked part down to one test and
    // one assignment.
    const juce::var nextTable (next.get());
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (! registeredFunctions.isVoid()) // not while the destructor clears it
        registeredFunctions = nextTable;
}

// Called at each registration but subscribes once per engine. A processor that is not a
// JavascriptProcessor, or that has no engine yet, leaves things as they are.
void ScriptedLookAndFeel::listenToEngineOfFunctions()
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    // The second test keeps a script that registers twenty functions from adding twenty listeners.
    // After a recompile the engine is a different one, so the new one gets its own listener.
    if (engine == nullptr || engine == functionEngine.get())
        return;

    functionEngine = engine;

    // A function keeps the scope of its last call, which holds this object as
    // `this`: a cycle the interpreter's collector cannot see through this native
    // object. The functions go with their interpreter (a recompiled script
    // registers again); a stale one is never called.
    engine->shutdownBroadcaster.addListener<ConstScriptingObject> (*this, [] (ConstScriptingObject& o, bool goingAway)
    {
        // The broadcaster hands back the base type it was registered with, hence the cast.
        // Messages with goingAway false are ignored and keep the functions.
        if (goingAway)
            static_cast<ScriptedLookAndFeel&> (o).clearFunctions();
    }, false);
}

// Swaps in an empty table, not a void one, so a recompiled script can register again on the same
// object. A table already void belongs to an object under destruction and stays void.
void ScriptedLookAndFeel::clearFunctions()
{
    // Both the new empty table and the holder for the old one are made outside the lock. The
    // allocation happens before it, and the release of the functions after it.
    const juce::var empty (new juce::DynamicObject());
    juce::var old;

    {
        const juce::SpinLock::ScopedLockType sl (tableLock);

        if (registeredFunctions.isVoid())
            return;

        // Keeps the functions alive past the inner block. Freeing them can run destructors of
        // whatever their scopes hold, and one that came back for tableLock would wait forever on a
        // lock this thread already has.
        old = registeredFunctions;
        registeredFunctions = empty;
    }
}

// Stores the name and size and nothing more; getScriptFont does the lookup at paint time. A later
// call replaces the earlier request.
void ScriptedLookAndFeel::setGlobalFont (const juce::String& fontName, float fontSize)
{
    if (getScriptMainController() == nullptr)
        return;

    const juce::SpinLock::ScopedLockType sl (tableLock);
    scriptFont = FontRequest { fontName, fontSize };
}

// Loads an image under a name for scripts to draw by. The work is done on a copy of the list, with
// file access outside the spin lock, and the copy is published at the end. Calling it again with
// the same name and file changes nothing; with another file it replaces the image.
void ScriptedLookAndFeel::loadImage (const juce::String& imageFile, const juce::String& prettyName)
{
    auto* mc = getScriptMainController();
    auto current = getImages();

    if (mc == nullptr || current == nullptr)
        return;

    const PoolHelpers::Reference ref (mc, imageFile, FileHandlerBase::Images);
    // A fresh list with copied entries: painters may be walking the current one through
    // getLoadedImage, so edits to the entries below must touch the copy alone.
    ImageList::Ptr next (new ImageList());
    next->entries = current->entries;

    bool found = false;
    juce::String refusal;

    for (auto& entry : next->entries)
    {
        if (entry.prettyName != prettyName)
            continue;

        found = true;

        // Same name, same file: the copy is dropped and the published list stays. The null test
        // comes first, since getRef is wanted only from a handle that holds data; a name whose
        // earlier load failed is tried again.
        if (entry.image.getData() != nullptr && entry.image.getRef().getHashCode() == ref.getHashCode())
            return;

        // An existing name takes whatever the load returns. If that is nothing, the name stays in
        // the list with an empty handle, and getLoadedImage answers with a null image.
        entry.image = ExpansionHandler::loadImageReference (mc, ref, PoolHelpers::ReuseOrLoadWeak, &refusal);
        break;
    }

    ImagePool::EntryHandle handle;

    // Loaded apart from the loop because a new name is added only after the image proves valid,
    // further down.
    if (! found)
        handle = ExpansionHandler::loadImageReference (mc, ref, PoolHelpers::ReuseOrLoadWeak, &refusal);

    // A missing file is passed over: the drawImage of its name says so. One
    // that is there and refused says why, which drawImage cannot.
    if (refusal.isNotEmpty())
        ScriptingApi::reportScriptError ("Image " + imageFile + " not loaded: " + refusal);

    if (! found)
    {
        // An unusable image under a new name is not entered, so the count from getNumLoadedImages
        // does not grow and the published list is left as it was.
        if (handle.getData() == nullptr || ! handle.getData()->isValid())
            return;

        next->entries.add ({ handle, prettyName });
    }

    // `current` still refers to the old list here and outlives this lock, so the swap does not
    // free images under it. The null test keeps a list from being put back after the destructor
    // cleared it.
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (namedImages != nullptr)
        namedImages = next;
}

// The first entry with the name decides, and loadImage keeps names unique by updating a match. An
// unknown name and a name with an empty handle both give a null image, so callers need just one
// test.
juce::Image ScriptedLookAndFeel::getLoadedImage (const juce::String& prettyName) const
{
    if (auto images = getImages())
        for (const auto& entry : images->entries)
            if (entry.prettyName == prettyName)
                return entry.image.getData() != nullptr ? *entry.image.getData() : juce::Image();

    return {};
}

// Counts entries, including names whose replacement image failed to load.
int ScriptedLookAndFeel::getNumLoadedImages() const
{
    auto images = getImages();
    return images != nullptr ? images->entries.size() : 0;
}

// Registers a maker, not an instance, so whoever asks gets a Laf of its own.
void ScriptedLookAndFeel::installAsMainLookAndFeel()
{
    // The lambda captures the controller and not this object. The maker may outlive this object,
    // and the Laf it makes asks the controller for the current script object when it paints.
    if (auto* mc = getScriptMainController())
        mc->setMainLookAndFeelMaker ([mc]() -> std::unique_ptr<juce::LookAndFeel> { return std::make_unique<Laf> (mc); });
}

// Runs f with the current engine under the script lock and returns true if f was run. False means
// nothing happened: no processor, no lock within the timeout, or no engine. Callers then use their
// defaults.
bool ScriptedLookAndFeel::callWithEngine (bool takeLookAndFeelLock, const std::function<void (TaivJavascriptEngine&)>& f)
{
    auto* mc = getScriptMainController();
    auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor());

    if (mc == nullptr || jp == nullptr)
        return false;

    // The script thread may be running other code of the same interpreter:
    // a paint that cannot get in soon draws its default rather than wait (a
    // restore or a preset's load holds the lock one step at a time). Through the helper: the end of the
    // paint's hold saves the object values its functions changed in place,
    // and a state request never waits for it.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (! LockHelpers::holdScriptLockWithin (mc, sl, scriptLockTimeoutMs))
        return false;

    // The engine is replaced by each compile, under the script lock.
    auto* engine = jp->getScriptEngine();

    // Possible even with the lock held, for a processor that has no interpreter at the moment.
    if (engine == nullptr)
        return false;

    // Draw functions ask for this second lock, value functions do not. It is taken inside the
    // script lock, so code that needs both has to take them in the same order or risk a deadlock.
    if (takeLookAndFeelLock)
    {
        const juce::ScopedLock sl (mc->getJavascriptThreadPool().getLookAndFeelCallLock());
        f (*engine);
    }
    else
    {
        f (*engine);
    }

    return true;
}

// Calls the script function and replays what it drew. True means the painting is dealt with, even
// if it left the widget blank; false tells the caller to draw the default. The component may be
// null, in which case parentName is not set and the actions are performed without a target
// component.
bool ScriptedLookAndFeel::runDrawFunction (juce::Graphics& g, const juce::Identifier& name, const juce::var& argsObject,
                                           juce::Component* c)
{
    // A copy, not a reference into the table: it keeps the function alive for the whole call even
    // if the table is replaced or cleared meanwhile.
    const auto function = getFunctionTable()[name];

    // Tested before the lock, so an unregistered name gives false and thus the default drawing.
    // drawNumberTag and drawPresetBrowserDialog rely on this test in place of a lookup of their
    // own.
    if (! isScriptFunction (function))
        return false;

    // Only the destructor writes: while it cleans up, the widget stays blank.
    const ReadWriteSpinLock::ScopedTryReadLock rl (callLock);

    if (! rl.ok())
        return true;

    // A counted reference of its own, so the graphics object lives until the replay below is over.
    GraphicsObject::Ptr graphics (graphicsObject);

    if (graphics == nullptr)
        return true;

    // Copying the var copies the reference, not the object. parentName below is therefore written
    // into the caller's object, and changes made by the script are visible there too;
    // drawAlertWindowIcon reads one back.
    auto properties = argsObject;

    if (auto* obj = properties.getDynamicObject(); obj != nullptr && c != nullptr)
        if (auto* parent = c->getParentComponent())
            obj->setProperty (lafIds::parentName, parent->getName());

    auto& handler = graphics->getDrawHandler();

    const bool called = callWithEngine (true, [&] (TaivJavascriptEngine& engine)
    {
        // The handler is shared by the draw calls of this object, so anything recorded earlier
        // would be painted again into this widget without this line.
        handler.clearRecordedActions();

        // The script function is called as f(g, obj), with the look-and-feel object as `this`. The
        // array must hold exactly the two values announced in callArgs.
        const juce::var args[2] = { juce::var (graphics.get()), properties };
        const juce::var thisObject (this);
        const juce::var::NativeFunctionArgs callArgs (thisObject, args, 2);

        // A failing function keeps what it drew before it failed; nothing is reported.
        juce::Result ignored = juce::Result::ok();
        engine.invokeFunctionObject (function, callArgs, &ignored);
    });

    // The function did not run, so nothing was recorded for this paint. Returning before the flush
    // lets the caller paint its default.
    if (! called)
        return false;

    // Replayed right here: nobody listens to a look-and-feel's own handler.
    handler.flush (juce::dontSendNotification);
    DrawActions::Handler::Iterator it (&handler);

    // render gets the component along with the context. Without one, as for popup menus, the
    // recorded actions are performed one after another straight on g.
    if (c != nullptr)
    {
        it.render (g, c);
    }
    else
    {
        for (int i = 0; i < it.getNumActions(); ++i)
            it.getAction (i)->perform (g);
    }

    return true;
}

// For functions that return a value and draw nothing, so neither the graphics object nor the
// look-and-feel lock is involved. Every failure gives a void result, and callers check the type of
// the result before they use it.
juce::var ScriptedLookAndFeel::runValueFunction (const juce::Identifier& name, const juce::var& argument)
{
    const auto function = getFunctionTable()[name];

    if (! isScriptFunction (function))
        return {};

    // Not waiting for a destructor that is under way: the object would be gone after it.
    const ReadWriteSpinLock::ScopedTryReadLock rl (callLock);

    if (! rl.ok())
        return {};

    juce::var result;

    callWithEngine (false, [&] (TaivJavascriptEngine& engine)
    {
        // A single argument, unlike the draw functions: the value or object the caller passes,
        // with the look-and-feel object again as `this`.
        const juce::var args[1] = { argument };
        const juce::var thisObject (this);
        const juce::var::NativeFunctionArgs callArgs (thisObject, args, 1);

        auto r = juce::Result::ok();
        result = engine.invokeFunctionObject (function, callArgs, &r);

        // A function that failed part of the way may have left some value; it is discarded, so a
        // caller sees either a complete answer or void.
        if (r.failed())
            result = juce::var();
    });

    return result;
}

//==============================================================================
ScriptedLookAndFeel::Laf::Laf (MainController* mc)
    : ControlledObject (mc)
{
}

ScriptedLookAndFeel::Laf::~Laf() = default;

// The result is a plain pointer that a compile can invalidate, so reach it through HeldObject,
// which takes the script lock first. The dynamic_cast gives null if the controller holds another
// kind of object, or none.
ScriptedLookAndFeel* ScriptedLookAndFeel::Laf::getLookAndFeelObject()
{
    auto* mc = getMainController();
    return mc != nullptr ? dynamic_cast<ScriptedLookAndFeel*> (mc->getScriptLookAndFeelObject()) : nullptr;
}

/** The look-and-feel's object, read only once the calling thread holds the
    script lock (tried for at most a paint's timeout) and kept while this
    lives: a compile destroys the object, and clears the references to it,
    under that lock. Null when the lock was not had, on an audio thread (which
    neither waits for the lock nor runs script code), or without an object. */
class ScriptedLookAndFeel::Laf::HeldObject
{
public:
    // The pointer is set only after the lock was obtained, so a non-null object implies a held
    // lock. In the other cases the holder tests false, and callers take that as "no script".
    explicit HeldObject (Laf& laf)
    {
        auto* mc = laf.getMainController();

        // Checked before the lock is tried, since even a wait with a timeout is too long for an
        // audio callback.
        if (mc == nullptr || mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread)
            return;

        if (LockHelpers::holdScriptLockWithin (mc, lock, scriptLockTimeoutMs))
            object = laf.getLookAndFeelObject();
    }

    ScriptedLookAndFeel* get() const noexcept { return object; }
    ScriptedLookAndFeel* operator->() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    // Released when the holder goes out of scope, so `object` must not be copied out and used
    // after that.
    std::optional<LockHelpers::ScopedLockByType> lock;
    ScriptedLookAndFeel* object = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeldObject)
};

// A quick question asked before the argument object is built, which saves that work for widgets
// the script does not draw. The lock is given back on return, so the answer may be outdated by the
// time draw is called; draw checks again.
bool ScriptedLookAndFeel::Laf::hasScriptFunction (const juce::Identifier& name)
{
    const HeldObject o (*this);
    return o && isScriptFunction (o->getFunctionTable()[name]);
}

// Takes shared ownership of the argument object, so it lives through the call. The holder stays in
// scope until runDrawFunction returns, which keeps the object alive during the replay as well.
// False asks the caller to paint the default.
bool ScriptedLookAndFeel::Laf::draw (juce::Graphics& g, const juce::Identifier& name, juce::DynamicObject::Ptr obj,
                                     juce::Component* c)
{
    // Asked again: the object found by hasScriptFunction may be gone since.
    const HeldObject o (*this);
    return o && o->runDrawFunction (g, name, juce::var (obj.get()), c);
}

// Passes a colour only if the component has one of its own for this id. Otherwise the property is
// set to 0, so a script can count on the key and test for zero.
void ScriptedLookAndFeel::Laf::addComponentColour (juce::DynamicObject& obj, const juce::Identifier& property,
                                                   const juce::Component& c, int colourId)
{
    const auto own = LookAndFeelColours::findOwn (c, colourId);
    obj.setProperty (property, own ? lafColour (*own) : juce::var (0));
}

// Sets parentType just for components inside a panel with a type id. Elsewhere the key is absent,
// so a script reads it as undefined and not as an empty string.
void ScriptedLookAndFeel::Laf::addParentTileType (const juce::Component& c, juce::DynamicObject& obj)
{
    const auto type = PanelTypeHolder::findParentPanelTypeId (c);

    if (type.isNotEmpty())
        obj.setProperty (lafIds::parentType, type);
}

// The holder's scope ends with the if, so the default font is fetched without the script lock. It
// is the same default the object gives when the script has set no font.
juce::Font ScriptedLookAndFeel::Laf::getScriptFont()
{
    if (const HeldObject o (*this); o)
        return o->getScriptFont();

    return Typefaces::getBoldFont (14.0f);
}

//==============================================================================
void ScriptedLookAndFeel::Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width,
                                              int height, bool isScrollbarVertical, int thumbStartPosition,
                                              int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // The draw overrides below follow this pattern: a static identifier, so the name is pooled
    // once; a lookup; the argument object; the call; and the inherited method if either the lookup
    // or the call says no.
    static const juce::Identifier fn ("drawScrollbar");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (x, y, width, height)));

        // The thumb position counts along the bar from its start, so it is added to y or to x by
        // direction. For a vertical bar at 0, 0 of 12 by 200 with the thumb at 50 and 40 long, the
        // handle is [0, 50, 12, 40].
        const auto handle = isScrollbarVertical ? juce::Rectangle<int> (x, y + thumbStartPosition, width, thumbSize)
                                                : juce::Rectangle<int> (x + thumbStartPosition, y, thumbSize, height);
        obj->setProperty ("handle", lafArea (handle));
        obj->setProperty ("vertical", isScrollbarVertical);
        obj->setProperty (lafIds::over, isMouseOver);
        obj->setProperty (lafIds::down, isMouseDown);
        // Scroll bars are read with JUCE's own colour ids, not the script ids of addScriptColours,
        // and there is no itemColour1 or textColour here.
        addComponentColour (*obj, "bgColour", scrollbar, juce::ScrollBar::backgroundColourId);
        addComponentColour (*obj, "itemColour", scrollbar, juce::ScrollBar::thumbColourId);
        addComponentColour (*obj, "itemColour2", scrollbar, juce::ScrollBar::trackColourId);
        addParentTileType (scrollbar, *obj);

        if (draw (g, fn, obj, &scrollbar))
            return;
    }

    GlobalTaivLookAndFeel::drawScrollbar (g, scrollbar, x, y, width, height, isScrollbarVertical, thumbStartPosition,
                                          thumbSize, isMouseOver, isMouseDown);
}

// Serves text buttons under the script name drawDialogButton. When the script draws,
// drawButtonText stays silent, so the function has to paint the label from the text property too.
void ScriptedLookAndFeel::Laf::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                     const juce::Colour& buttonColour, bool isMouseOverButton,
                                                     bool isButtonDown)
{
    static const juce::Identifier fn ("drawDialogButton");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (button));
        obj->setProperty (lafIds::text, button.getButtonText());
        obj->setProperty (lafIds::enabled, button.isEnabled());
        obj->setProperty (lafIds::over, isMouseOverButton);
        obj->setProperty (lafIds::down, isButtonDown);
        obj->setProperty (lafIds::value, button.getToggleState());
        // The background is the colour JUCE passed in and the text colour is a member of this
        // look-and-feel; neither is read from the button as its own colour.
        obj->setProperty (lafIds::bgColour, lafColour (buttonColour));
        obj->setProperty (lafIds::textColour, lafColour (textColour));
        addParentTileType (button, *obj);

        if (draw (g, fn, obj, &button))
            return;
    }

    // Reached without a script function or when the call was not possible. The preset browser has
    // its own button look, which must match the choice made in drawButtonText.
    if (isInsidePresetBrowser (button))
        drawPresetBrowserButtonBackground (g, button);
    else
        GlobalTaivLookAndFeel::drawButtonBackground (g, button, buttonColour, isMouseOverButton, isButtonDown);
}

juce::Font ScriptedLookAndFeel::Laf::getTextButtonFont (juce::TextButton&, int)
{
    return getScriptFont();
}

void ScriptedLookAndFeel::Laf::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                                               bool isButtonDown)
{
    // The script's button function draws the whole button, text included.
    if (hasScriptFunction ("drawDialogButton"))
        return;

    // The same split as in drawButtonBackground; changing one without the other would mix two
    // button styles.
    if (isInsidePresetBrowser (button))
        drawPresetBrowserButtonText (g, button, isMouseOverButton, isButtonDown);
    else
        GlobalTaivLookAndFeel::drawButtonText (g, button, isMouseOverButton, isButtonDown);
}

// Draws the complete toggle, label included, in one function. Unlike drawButtonBackground it uses
// the script colour ids, as toggle buttons are handed over with addScriptColours.
void ScriptedLookAndFeel::Laf::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                                 bool isButtonDown)
{
    static const juce::Identifier fn ("drawToggleButton");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (button));
        obj->setProperty (lafIds::enabled, button.isEnabled());
        obj->setProperty (lafIds::text, button.getButtonText());
        obj->setProperty (lafIds::over, isMouseOverButton);
        obj->setProperty (lafIds::down, isButtonDown);
        obj->setProperty (lafIds::value, button.getToggleState());
        addScriptColours (*obj, button);
        addParentTileType (button, *obj);

        if (draw (g, fn, obj, &button))
            return;
    }

    GlobalTaivLookAndFeel::drawToggleButton (g, button, isMouseOverButton, isButtonDown);
}

// The script gets the window's area, its title and, where there is one, the parent type. The
// prepared text layout and its area are not passed on and serve the default drawing only.
void ScriptedLookAndFeel::Laf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                             const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    static const juce::Identifier fn ("drawAlertWindow");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (window));
        obj->setProperty ("title", window.getName());
        addParentTileType (window, *obj);

        if (draw (g, fn, obj, &window))
            return;
    }

    GlobalTaivLookAndFeel::drawAlertBox (g, window, textArea, layout);
}

juce::Font ScriptedLookAndFeel::Laf::getAlertWindowTitleFont() { return getScriptFont(); }
juce::Font ScriptedLookAndFeel::Laf::getAlertWindowMessageFont() { return getScriptFont(); }
juce::Font ScriptedLookAndFeel::Laf::getAlertWindowFont() { return getScriptFont(); }

// No component is at hand here, so the call goes without one and the object carries no parentName.
// The size comes as width and height, not as an area array.
void ScriptedLookAndFeel::Laf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    static const juce::Identifier fn ("drawPopupMenuBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty ("width", width);
        obj->setProperty ("height", height);

        if (draw (g, fn, obj, nullptr))
            return;
    }

    // The default is a plain fill in the menu's background colour and does not call the inherited
    // method.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

// The shortcut text, icon and text colour do not reach the script function; they are used by the
// default drawing. The row's area arrives as given, in the menu's coordinates.
void ScriptedLookAndFeel::Laf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                                  bool hasSubMenu, const juce::String& text,
                                                  const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                  const juce::Colour* textColourToUse)
{
    static const juce::Identifier fn ("drawPopupMenuItem");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty ("isSeparator", isSeparator);
        obj->setProperty ("isActive", isActive);
        obj->setProperty ("isHighlighted", isHighlighted);
        obj->setProperty ("isTicked", isTicked);
        obj->setProperty ("hasSubMenu", hasSubMenu);
        obj->setProperty (lafIds::text, text);

        if (draw (g, fn, obj, nullptr))
            return;
    }

    GlobalTaivLookAndFeel::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                              shortcutKeyText, icon, textColourToUse);
}

juce::Font ScriptedLookAndFeel::Laf::getPopupMenuFont() { return getScriptFont(); }

// The script may answer with an array of width and height or with a single number for the height.
// [180, 28] sets both, 28 sets the height and leaves idealWidth as it came in. Another kind of
// answer, or a void one after a failure, leads to the inherited size.
void ScriptedLookAndFeel::Laf::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                          int standardMenuItemHeight, int& idealWidth,
                                                          int& idealHeight)
{
    static const juce::Identifier fn ("getIdealPopupMenuItemSize");

    if (hasScriptFunction (fn))
    {
        // A second holder, since the one inside hasScriptFunction has already given its lock back.
        // It spans the call, so the object cannot be destroyed by a compile in between.
        if (const HeldObject o (*this); o)
        {
            juce::DynamicObject::Ptr obj (new juce::DynamicObject());
            obj->setProperty (lafIds::text, text);
            obj->setProperty ("isSeparator", isSeparator);
            obj->setProperty ("standardMenuHeight", standardMenuItemHeight);

            const auto result = o->runValueFunction (fn, juce::var (obj.get()));

            // A short array says nothing usable: the inherited size, as for other values.
            // A size beyond any screen would overflow the menu's sum of item heights.
            auto itemSize = [] (const juce::var& v, int fallback) { return checkedInt (v, fallback, 0, maxPopupMenuItemSize); };

            // The array belongs to `result`, so the pointer is good only while that lives. Entries
            // after the second are ignored, and an unusable entry falls back to the incoming size.
            if (auto* a = result.getArray(); a != nullptr && a->size() >= 2)
            {
                idealWidth = itemSize ((*a)[0], idealWidth);
                idealHeight = itemSize ((*a)[1], idealHeight);
                return;
            }

            // Numbers alone count as a height. Booleans are ruled out explicitly, so a function
            // returning true does not produce a menu item one pixel high.
            if (! result.isBool() && (result.isInt() || result.isInt64() || result.isDouble()))
            {
                idealHeight = itemSize (result, idealHeight);
                return;
            }
        }
    }

    GlobalTaivLookAndFeel::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

// The buttonX to buttonH values and the pressed flag go to the default drawing only; a script
// works from the whole box area and the hover property.
void ScriptedLookAndFeel::Laf::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                             int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    static const juce::Identifier fn ("drawComboBox");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (box));

        auto text = box.getText();

        // An empty box shows a placeholder, and which one depends on the content: with three items
        // and no selection it is the "nothing selected" text, with no items the "no choices" text.
        if (text.isEmpty())
            text = box.getNumItems() > 0 ? box.getTextWhenNothingSelected() : box.getTextWhenNoChoicesAvailable();

        obj->setProperty (lafIds::text, text);
        // JUCE uses the id 0 for "nothing selected", so active tells a script whether the text is
        // a real choice or a placeholder.
        obj->setProperty ("active", box.getSelectedId() != 0);
        // A box without items is reported as disabled even if the component is enabled, because
        // there is nothing to open.
        obj->setProperty (lafIds::enabled, box.isEnabled() && box.getNumItems() > 0);
        // Stays true while the popup is open, although the mouse is then over the menu and not
        // over the box. The true arguments include child components such as the label.
        obj->setProperty (lafIds::hover, box.isMouseOver (true) || box.isMouseButtonDown (true) || box.isPopupActive());
        addScriptColours (*obj, box);
        addParentTileType (box, *obj);

        if (draw (g, fn, obj, &box))
            return;
    }

    GlobalTaivLookAndFeel::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

juce::Font ScriptedLookAndFeel::Laf::getComboBoxFont (juce::ComboBox&) { return getScriptFont(); }

void ScriptedLookAndFeel::Laf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The script's box function draws the text itself.
    if (hasScriptFunction ("drawComboBox"))
    {
        // Hidden, because the label is a child component and would paint its own text on top of
        // what the script drew.
        label.setVisible (false);
        return;
    }

    // Needed for the way back: a label hidden while a script function existed would otherwise stay
    // invisible after the function is gone.
    label.setVisible (true);
    GlobalTaivLookAndFeel::positionComboBoxText (box, label);
}

void ScriptedLookAndFeel::Laf::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                                    juce::Label& label)
{
    // The placeholder is already in the text property that drawComboBox passes, so drawing it here
    // would show it twice.
    if (hasScriptFunction ("drawComboBox"))
        return;

    GlobalTaivLookAndFeel::drawComboBoxTextWhenNothingSelected (g, box, label);
}

// Hands the slider's state to the script as values and as normalised positions, not as the pixel
// positions JUCE computed; those go to the default drawing only. The text property is the slider's
// name, while the formatted value is in valueAsText.
void ScriptedLookAndFeel::Laf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    static const juce::Identifier fn ("drawLinearSlider");

    if (hasScriptFunction (fn))
    {
        const bool twoValue = isTwoValue (style);
        // Lower and upper values exist just for two-value styles. Others get the fixed numbers 0
        // and 1, taken as slider values: on an unskewed slider from 0 to 10 their normalised forms
        // are 0 and 0.1, so scripts should use them for two-value styles.
        const auto rangeMin = twoValue ? slider.getMinValue() : 0.0;
        const auto rangeMax = twoValue ? slider.getMaxValue() : 1.0;
        const auto value = currentValueOf (slider);
        const auto valueText = slider.getTextFromValue (value);

        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, slider.getComponentID());
        obj->setProperty (lafIds::enabled, slider.isEnabled());
        obj->setProperty (lafIds::text, slider.getName());
        obj->setProperty (lafIds::area, lafArea (slider));
        obj->setProperty ("valueAsText", valueText);
        // Carries the same string as valueAsText. Both keys are part of what scripts may read, so
        // they change together.
        obj->setProperty ("valueSuffixString", valueText);
        obj->setProperty ("suffix", slider.getTextValueSuffix());
        obj->setProperty ("skew", slider.getSkewFactor());
        obj->setProperty ("style", (int) style);
        obj->setProperty ("min", slider.getMinimum());
        obj->setProperty ("max", slider.getMaximum());
        obj->setProperty (lafIds::value, value);
        obj->setProperty ("valueNormalized", normalised (slider, value));
        obj->setProperty ("valueRangeStyleMin", rangeMin);
        obj->setProperty ("valueRangeStyleMax", rangeMax);
        obj->setProperty ("valueRangeStyleMinNormalized", normalised (slider, rangeMin));
        obj->setProperty ("valueRangeStyleMaxNormalized", normalised (slider, rangeMax));
        // The false here and in the next line leaves out child components, so the mouse over the
        // slider's text box does not count as over the slider.
        obj->setProperty ("clicked", slider.isMouseButtonDown (false));
        obj->setProperty (lafIds::hover, slider.isMouseOver (false));
        addScriptColours (*obj, slider);

        // A bar of a slider pack: the pack's name and the pack's own colours,
        // in the places the slider's took.
        if (auto* pack = slider.findParentComponentOfClass<SliderPack>())
        {
            // These calls overwrite properties set earlier, so the block has to stay after
            // addScriptColours and the first text. A pack without a colour of its own sets 0, even
            // if the bar had one.
            obj->setProperty (lafIds::text, pack->getName());
            addComponentColour (*obj, "bgColour", *pack, juce::Slider::backgroundColourId);
            addComponentColour (*obj, "itemColour1", *pack, juce::Slider::thumbColourId);
            addComponentColour (*obj, "itemColour2", *pack, juce::Slider::textBoxOutlineColourId);
            addComponentColour (*obj, "textColour", *pack, juce::Slider::trackColourId);
        }

        addParentTileType (slider, *obj);

        if (draw (g, fn, obj, &slider))
            return;
    }

    GlobalTaivLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

// JUCE asks for the effect when a slider's look is refreshed, outside of painting. That makes it a
// fitting moment to remove the text box of a knob the script draws, as its child component can be
// rebuilt here.
juce::ImageEffectFilter* ScriptedLookAndFeel::Laf::getSliderEffect (juce::Slider& slider)
{
    if (slider.isRotary() && hasScriptFunction ("drawRotarySlider"))
    {
        switchOffTextBox (slider);
        return nullptr;
    }

    return GlobalTaivLookAndFeel::getSliderEffect (slider);
}

// Like drawLinearSlider but without the style and range values, since a knob has one value. The
// angles and the proportional position are not passed; scripts work from valueNormalized.
void ScriptedLookAndFeel::Laf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPosProportional, float rotaryStartAngle,
                                                 float rotaryEndAngle, juce::Slider& slider)
{
    static const juce::Identifier fn ("drawRotarySlider");

    if (hasScriptFunction (fn))
    {
        // A function registered after this look-and-feel was set: the text box goes
        // right after this paint, as changing it rebuilds the slider's children.
        if (needsScriptKnobTextBox (slider))
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Slider> (&slider)]
            {
                // By the time the message is handled, the slider may be deleted, may use another
                // look-and-feel, or the function may be gone. The three tests in this order cover
                // those cases before the slider is changed.
                if (safe != nullptr)
                    if (auto* laf = dynamic_cast<Laf*> (&safe->getLookAndFeel()); laf != nullptr && laf->hasScriptFunction ("drawRotarySlider"))
                        switchOffTextBox (*safe);
            });

        const auto value = currentValueOf (slider);
        const auto valueText = slider.getTextFromValue (value);

        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, slider.getComponentID());
        obj->setProperty (lafIds::enabled, slider.isEnabled());
        obj->setProperty (lafIds::text, slider.getName());
        obj->setProperty (lafIds::area, lafArea (slider));
        obj->setProperty ("valueAsText", valueText);
        obj->setProperty (lafIds::value, value);
        obj->setProperty ("valueNormalized", normalised (slider, value));
        obj->setProperty ("valueSuffixString", valueText);
        obj->setProperty ("suffix", slider.getTextValueSuffix());
        obj->setProperty ("skew", slider.getSkewFactor());
        obj->setProperty ("min", slider.getMinimum());
        obj->setProperty ("max", slider.getMaximum());
        obj->setProperty ("clicked", slider.isMouseButtonDown (false));
        obj->setProperty (lafIds::hover, slider.isMouseOver (false));
        addScriptColours (*obj, slider);
        addParentTileType (slider, *obj);

        if (draw (g, fn, obj, &slider))
            return;
    }

    GlobalTaivLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                             rotaryEndAngle, slider);
}

void ScriptedLookAndFeel::Laf::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    static const juce::Identifier fn ("drawTableHeaderBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        addTableColours (*obj, header);
        obj->setProperty (lafIds::area, lafArea (header));

        if (draw (g, fn, obj, &header))
            return;
    }

    // Fills the clip region, which is the part that needs repainting, with the header colour of
    // the table. No inherited method is used for this default.
    g.setColour (ScriptTableListModel::getTableColourData (&header).itemColour2);
    g.fillRect (g.getClipBounds());
}

// The unnamed last parameter holds JUCE's column flags; it is not used, and the default drawing is
// given 0 in its place.
void ScriptedLookAndFeel::Laf::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                      const juce::String& columnName, int columnId, int width,
                                                      int height, bool isMouseOver, bool isMouseDown, int)
{
    static const juce::Identifier fn ("drawTableHeaderColumn");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        addTableColours (*obj, header);
        obj->setProperty (lafIds::text, columnName);
        // JUCE column ids start at 1, because 0 is not a valid id, while scripts count columns
        // from 0: id 1 becomes index 0.
        obj->setProperty ("columnIndex", columnId - 1);
        obj->setProperty (lafIds::hover, isMouseOver);
        obj->setProperty (lafIds::down, isMouseDown);
        // The context is already moved to the column, so its area starts at 0, 0 and has the
        // column's size, not the header's.
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (0, 0, width, height)));

        if (draw (g, fn, obj, &header))
            return;
    }

    ScriptTableListModel::drawDefaultTableHeaderColumn (g, header, columnName, columnId, width, height, isMouseOver,
                                                       isMouseDown, 0);
}

//==============================================================================
MarkdownStyleData ScriptedLookAndFeel::Laf::getDefaultAlertWindowMarkdownStyle()
{
    // The starting point for getAlertWindowMarkdownStyleData and its answer when no script
    // function applies. The text colour is white at 80 percent opacity, 0xcc being 204 of 255.
    MarkdownStyleData s;
    s.fontSize = 14.0f;
    s.textColour = 0xccffffff;
    return s;
}

// Renders the icon into an image. With a script function present, the built-in icon is no longer
// used: if the call cannot run, the image comes back transparent, as the result of draw is not
// looked at.
juce::Image ScriptedLookAndFeel::Laf::drawAlertWindowIcon (int type)
{
    static const juce::Identifier fn ("drawAlertWindowIcon");

    if (! hasScriptFunction (fn))
        return MessageWithIcon::LookAndFeelMethods::drawAlertWindowIcon (type);

    // Scripts are asked for the types 0 to 3; another number gives a null image without a call.
    if (! juce::isPositiveAndBelow (type, 4))
        return {};

    // The last argument clears the image. Without it the pixels the script leaves untouched would
    // be undefined.
    juce::Image image (juce::Image::ARGB, MessageWithIcon::iconWidth, MessageWithIcon::iconHeight, true);

    juce::DynamicObject::Ptr obj (new juce::DynamicObject());
    obj->setProperty ("type", type);
    obj->setProperty (lafIds::area, lafArea (image.getBounds()));

    {
        // The block ends the life of the graphics context before the image is handed on, so that
        // drawing into it is finished by then.
        juce::Graphics g (image);
        draw (g, fn, obj, nullptr);
    }

    // The function may take the icon away by setting the type to -1.
    if (checkedInt (obj->getProperty ("type"), 0) == -1)
        return {};

    return image;
}

// The component is passed as a pointer and may be null, which draw allows; then parentName is
// missing and the actions run without a target.
void ScriptedLookAndFeel::Laf::drawKeyboardBackground (juce::Graphics& g, juce::Component* keyboard, int width, int height)
{
    static const juce::Identifier fn ("drawKeyboardBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (0, 0, width, height)));

        if (draw (g, fn, obj, keyboard))
            return;
    }

    CustomKeyboardLookAndFeelBase::drawKeyboardBackground (g, keyboard, width, height);
}

namespace
{
// Shared by white and black keys; the script tells them apart by which of its functions is called.
// Without a keyboard state the key colour is transparent black, which a script sees as 0.
juce::DynamicObject::Ptr makeScriptKeyObject (CustomKeyboardState* state, int note, int x, int y, int w, int h,
                                              bool isDown, bool isOver)
{
    juce::DynamicObject::Ptr obj (new juce::DynamicObject());
    obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (x, y, w, h)));
    obj->setProperty ("noteNumber", note);
    obj->setProperty (lafIds::hover, isOver);
    obj->setProperty (lafIds::down, isDown);
    obj->setProperty ("keyColour", lafColour (state != nullptr ? state->getColourForSingleKey (note) : juce::Colour()));
    return obj;
}
} // namespace

void ScriptedLookAndFeel::Laf::drawWhiteNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber,
                                              juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                              const juce::Colour& lineColour, const juce::Colour& textColour)
{
    static const juce::Identifier fn ("drawWhiteNote");

    // The order matters: the object is built only when the function was found, since && stops at
    // the first false. A failed draw falls through to the built-in key.
    if (hasScriptFunction (fn) && draw (g, fn, makeScriptKeyObject (state, midiNoteNumber, x, y, w, h, isDown, isOver), keyboard))
        return;

    CustomKeyboardLookAndFeelBase::drawWhiteNote (state, keyboard, midiNoteNumber, g, x, y, w, h, isDown, isOver,
                                                  lineColour, textColour);
}

void ScriptedLookAndFeel::Laf::drawBlackNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber,
                                              juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                              const juce::Colour& noteFillColour)
{
    static const juce::Identifier fn ("drawBlackNote");

    // Same flow as for white keys. Registering one of the two functions leaves the other kind of
    // key with its built-in look.
    if (hasScriptFunction (fn) && draw (g, fn, makeScriptKeyObject (state, midiNoteNumber, x, y, w, h, isDown, isOver), keyboard))
        return;

    CustomKeyboardLookAndFeelBase::drawBlackNote (state, keyboard, midiNoteNumber, g, x, y, w, h, isDown, isOver,
                                                  noteFillColour);
}

// Sends the default style to the script and reads the style from the object it returns. Changing
// the argument has no effect unless the function returns it. A void, empty or non-object answer
// keeps the defaults.
MarkdownStyleData ScriptedLookAndFeel::Laf::getAlertWindowMarkdownStyleData()
{
    static const juce::Identifier fn ("getAlertWindowMarkdownStyleData");

    auto s = getDefaultAlertWindowMarkdownStyle();
    const HeldObject o (*this);

    // The holder stays in scope to the end, so the function found here and the one called below
    // belong to the same living object.
    if (! o || ! isScriptFunction (o->getFunctionTable()[fn]))
        return s;

    juce::DynamicObject::Ptr obj (new juce::DynamicObject());
    obj->setProperty (lafIds::textColour, lafColour (juce::Colour (s.textColour)));
    obj->setProperty ("codeColour", lafColour (juce::Colour (s.codeColour)));
    obj->setProperty ("linkColour", lafColour (juce::Colour (s.linkColour)));
    obj->setProperty ("headlineColour", lafColour (juce::Colour (s.headlineColour)));
    obj->setProperty ("headlineFont", s.boldFont.getTypefaceName());
    obj->setProperty ("font", s.f.getTypefaceName());
    obj->setProperty ("fontSize", (double) s.fontSize);

    const auto result = o->runValueFunction (fn, juce::var (obj.get()));
    // Points into the object that `result` keeps alive, and the helper lambdas below capture this
    // pointer, so result has to outlive them.
    auto* r = result.getDynamicObject();

    if (r == nullptr || r->getProperties().isEmpty())
        return s;

    // Read as given: a missing key is 0 or the default font, not the default style.
    const auto colourOf = [r] (const char* key) { return juce::Colour (ApiHelpers::colourValueFromVar (r->getProperty (key))); };
    const auto textOf = [r] (const char* key)
    {
        return r->hasProperty (key) ? numberText::toText (r->getProperty (key)) : juce::String ("Default");
    };

    s.textColour = colourOf ("textColour").getARGB();
    s.linkColour = colourOf ("linkColour").getARGB();
    s.codeColour = colourOf ("codeColour").getARGB();
    s.headlineColour = colourOf ("headlineColour").getARGB();

    // Fonts can be looked up by name only through the controller. Without it the default faces
    // stay, and the size from the script is still applied.
    if (auto* mc = getMainController())
    {
        s.boldFont = mc->findFontByName (textOf ("headlineFont"), s.boldFont.getHeight());
        s.fontSize = ApiHelpers::fontHeight (r->getProperty ("fontSize"));
        s.f = mc->findFontByName (textOf ("font"), s.boldFont.getHeight());
    }
    else
    {
        s.fontSize = ApiHelpers::fontHeight (r->getProperty ("fontSize"));
    }

    return s;
}

// The number -1 skips the script and goes to the default drawing.
void ScriptedLookAndFeel::Laf::drawNumberTag (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> area,
                                              int margin, int size, int number)
{
    // No lookup first: the draw call finds out itself whether the function is there.
    if (const HeldObject o (*this); o && number != -1)
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        // Tags are numbered from 1 and scripts count from 0, so the tag 1 arrives as macroIndex 0.
        obj->setProperty ("macroIndex", number - 1);

        // Called on the held object directly, as draw would take the script lock a further time
        // just to reach the same method.
        if (o->runDrawFunction (g, "drawNumberTag", juce::var (obj.get()), nullptr))
            return;
    }

    NumberTag::LookAndFeelMethods::drawNumberTag (g, colour, area, margin, size, number);
}

// The function gets the icon's id as a plain string and must return a path object. For ids it does
// not know it can return nothing, and the built-in icon is used.
juce::Path ScriptedLookAndFeel::Laf::createPresetBrowserIcons (const juce::String& id)
{
    static const juce::Identifier fn ("createPresetBrowserIcons");

    if (const HeldObject o (*this); o && isScriptFunction (o->getFunctionTable()[fn]))
    {
        const auto result = o->runValueFunction (fn, id);

        // getObject gives null for numbers, strings and void, and the dynamic_cast rejects other
        // object types, so one test covers every unusable answer.
        if (auto* path = dynamic_cast<PathObject*> (result.getObject()))
            return path->getPath();
    }

    return PresetBrowserLookAndFeelMethods::createPresetBrowserIcons (id);
}

// The colours come from the members of this look-and-feel, which the preset browser shares, and
// not from the component's own colours. The highlight is passed as itemColour and the modal
// background as itemColour2.
void ScriptedLookAndFeel::Laf::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    static const juce::Identifier fn ("drawPresetBrowserBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (browser));
        obj->setProperty (lafIds::bgColour, lafColour (backgroundColour));
        obj->setProperty (lafIds::itemColour, lafColour (highlightColour));
        obj->setProperty (lafIds::itemColour2, lafColour (modalBackgroundColour));
        obj->setProperty (lafIds::textColour, lafColour (textColour));

        if (draw (g, fn, obj, &browser))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (g, browser);
}

// Receives an area and the text for an empty list, but no component, so a script cannot tell the
// columns apart by parentName.
void ScriptedLookAndFeel::Laf::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                                  const juce::String& emptyText)
{
    static const juce::Identifier fn ("drawPresetBrowserColumnBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (listArea));
        obj->setProperty (lafIds::text, emptyText);
        obj->setProperty (lafIds::bgColour, lafColour (backgroundColour));
        obj->setProperty (lafIds::itemColour, lafColour (highlightColour));
        obj->setProperty (lafIds::itemColour2, lafColour (modalBackgroundColour));
        obj->setProperty (lafIds::textColour, lafColour (textColour));

        if (draw (g, fn, obj, nullptr))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (g, listArea, emptyText);
}

//==============================================================================
namespace
{
// The colours go through addComponentColour, so an id without an own colour on the editor arrives
// as 0 and not as the colour the default drawing would use.
void addTableEditorColours (Obj& obj, const TableEditor& te)
{
    // The script table's wrapper writes the script's colours to these ids.
    SLAF::Laf::addComponentColour (obj, lafIds::bgColour, te, TableEditor::bgColour);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour, te, TableEditor::fillColour);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour2, te, TableEditor::lineColour);
    SLAF::Laf::addComponentColour (obj, lafIds::textColour, te, TableEditor::rulerColour);
}

// The same four ids are read for the bars in drawLinearSlider, where the first item colour is
// named itemColour1. A new id has to be added in both places.
void addSliderPackColours (Obj& obj, const SliderPack& s)
{
    SLAF::Laf::addComponentColour (obj, lafIds::bgColour, s, juce::Slider::backgroundColourId);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour, s, juce::Slider::thumbColourId);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour2, s, juce::Slider::textBoxOutlineColourId);
    SLAF::Laf::addComponentColour (obj, lafIds::textColour, s, juce::Slider::trackColourId);
}

// The graph keeps its colours under the small ids 0 to 3. It is the one helper here with an
// itemColour3 and without a textColour.
void addAhdsrColours (Obj& obj, const AhdsrGraph& graph)
{
    SLAF::Laf::addComponentColour (obj, lafIds::bgColour, graph, 0);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour, graph, 1);
    SLAF::Laf::addComponentColour (obj, lafIds::itemColour2, graph, 2);
    SLAF::Laf::addComponentColour (obj, "itemColour3", graph, 3);
}

// Takes the colours from data handed in by the caller, whereas addTableColours asks the header
// component for them. Scripts see the same four names in both cases.
void addTableListColours (Obj& obj, const ScriptTableListModel::LookAndFeelData& data)
{
    obj.setProperty (lafIds::bgColour, lafColour (data.bgColour));
    obj.setProperty (lafIds::itemColour, lafColour (data.itemColour1));
    obj.setProperty (lafIds::itemColour2, lafColour (data.itemColour2));
    obj.setProperty (lafIds::textColour, lafColour (data.textColour));
}
} // namespace

// The single place where the members are mapped to script names for tags, dialogs, list items and
// the search bar.
void ScriptedLookAndFeel::Laf::addPresetBrowserColours (juce::DynamicObject& obj) const
{
    obj.setProperty (lafIds::bgColour, lafColour (backgroundColour));
    obj.setProperty (lafIds::itemColour, lafColour (highlightColour));
    obj.setProperty (lafIds::itemColour2, lafColour (modalBackgroundColour));
    obj.setProperty (lafIds::textColour, lafColour (textColour));
}

// value and selected are separate flags, passed on as they come, next to blinking.
void ScriptedLookAndFeel::Laf::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool value, bool selected,
                                                     const juce::String& name, juce::Rectangle<int> position)
{
    static const juce::Identifier fn ("drawPresetBrowserTag");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (position));
        obj->setProperty (lafIds::text, name);
        obj->setProperty ("blinking", blinking);
        obj->setProperty (lafIds::value, value);
        obj->setProperty ("selected", selected);
        addPresetBrowserColours (*obj);

        if (draw (g, fn, obj, nullptr))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (g, blinking, value, selected, name, position);
}

// The script gets two areas: the whole dialog and the part for the label.
void ScriptedLookAndFeel::Laf::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> dialogArea,
                                                        juce::Rectangle<int> labelArea, const juce::String& title,
                                                        const juce::String& text)
{
    // Only the object is asked here; the draw call finds out about the function.
    if (HeldObject (*this))
    {
        // The holder above was a temporary and has released its lock by now, so draw takes it
        // afresh and may still answer false.
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (dialogArea));
        obj->setProperty ("labelArea", lafArea (labelArea));
        obj->setProperty ("title", title);
        obj->setProperty (lafIds::text, text);
        addPresetBrowserColours (*obj);

        if (draw (g, "drawPresetBrowserDialog", obj, nullptr))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (g, dialogArea, labelArea, title, text);
}

// editMode is not passed to the script and affects the default drawing only. Column and row arrive
// as given, without an offset.
void ScriptedLookAndFeel::Laf::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex,
                                                          const juce::String& itemName, bool selected,
                                                          juce::Rectangle<int> position, bool editMode, bool hover)
{
    static const juce::Identifier fn ("drawPresetBrowserListItem");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (position));
        obj->setProperty ("columnIndex", columnIndex);
        obj->setProperty ("rowIndex", rowIndex);
        obj->setProperty (lafIds::text, itemName);
        obj->setProperty ("selected", selected);
        obj->setProperty (lafIds::hover, hover);
        addPresetBrowserColours (*obj);

        if (draw (g, fn, obj, nullptr))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (g, columnIndex, rowIndex, itemName, selected, position,
                                                                editMode, hover);
}

// Builds a magnifying glass from a stroked circle and a thick line, turns it and fits it into a
// small box. The shape is handed to scripts as the icon of the search bar.
juce::Path ScriptedLookAndFeel::Laf::createSearchBarIcon()
{
    // Drawn on a canvas of about 1700 units; only its proportions matter once fitted.
    juce::Path lens;
    // The circle has its centre at 650, 650 and a radius of 550. Its lower right point at 45
    // degrees is 650 + 550 * 0.707, about 1039, which is where the handle starts with 1040.
    lens.addEllipse (100.0f, 100.0f, 1100.0f, 1100.0f);

    juce::Path glyph;
    juce::PathStrokeType (150.0f).createStrokedPath (glyph, lens);

    juce::Path handle;
    handle.addLineSegment ({ 1040.0f, 1040.0f, 1650.0f, 1650.0f }, 220.0f);
    glyph.addPath (handle);
    // Ring and handle overlap. With the even-odd rule the overlap would be cut out as a hole;
    // non-zero winding fills it.
    glyph.setUsingNonZeroWinding (true);

    // Half a turn around the origin moves the handle from the lower right to the upper left and
    // makes the coordinates negative. That does no harm, since the fit below starts from the
    // current bounds.
    glyph.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));

    // scaleToFit divides by the width and height, so an empty path must not get there. The box is
    // 18 by 18 at 6, 5, and the final true keeps the proportions.
    if (const auto b = glyph.getBounds(); b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        glyph.scaleToFit (6.0f, 5.0f, 18.0f, 18.0f, true);

    return glyph;
}

void ScriptedLookAndFeel::Laf::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    static const juce::Identifier fn ("drawPresetBrowserSearchBar");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        addPresetBrowserColours (*obj);
        // Made anew for each paint, so a script that changes the path does not affect the next
        // one.
        obj->setProperty ("icon", makePathObject (createSearchBarIcon()));

        if (draw (g, fn, obj, nullptr))
            return;
    }

    PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (g, area);
}

// Wraps a copy of the path for the script. The function may keep the object after the paint, when
// the caller's path is gone. Without a look-and-feel object the result is void, and the property
// is then undefined in the script.
juce::var ScriptedLookAndFeel::Laf::makePathObject (const juce::Path& p)
{
    const HeldObject o (*this);

    if (! o)
        return {};

    // Held by a counted pointer from the start, so the object is owned before the var takes its
    // share.
    PathObject::Ptr path (new PathObject (o->getScriptProcessor()));
    path->getPath() = p;
    return juce::var (path.get());
}

bool ScriptedLookAndFeel::Laf::shouldClosePath() { return true; }

// The ruler position is passed as position, next to the area in the editor's coordinates. The
// editor's name serves as the id, so one function can treat several tables differently.
void ScriptedLookAndFeel::Laf::drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                    double rulerPosition)
{
    static const juce::Identifier fn ("drawTableBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty (lafIds::id, te.getName());
        obj->setProperty ("position", rulerPosition);
        obj->setProperty (lafIds::enabled, te.isEnabled());
        addTableEditorColours (*obj, te);
        addParentTileType (te, *obj);

        if (draw (g, fn, obj, &te))
            return;
    }

    TableEditor::LookAndFeelMethods::drawTableBackground (g, te, area, rulerPosition);
}

// The script receives a copy of the curve, so transforming it does not alter the editor's own
// path, which the default drawing may still need if the call fails.
void ScriptedLookAndFeel::Laf::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p,
                                              juce::Rectangle<float> area, float lineThickness)
{
    static const juce::Identifier fn ("drawTablePath");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty ("path", makePathObject (p));
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty ("lineThickness", (double) lineThickness);
        obj->setProperty (lafIds::enabled, te.isEnabled());
        addTableEditorColours (*obj, te);
        addParentTileType (te, *obj);

        if (draw (g, fn, obj, &te))
            return;
    }

    TableEditor::LookAndFeelMethods::drawTablePath (g, te, p, area, lineThickness);
}

// Called for a single point. The rectangle of the point goes under tablePoint and there is no area
// property, unlike in the other table functions.
void ScriptedLookAndFeel::Laf::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint,
                                               bool isEdge, bool isHover, bool isDragged)
{
    static const juce::Identifier fn ("drawTablePoint");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty ("tablePoint", lafArea (tablePoint));
        obj->setProperty ("isEdge", isEdge);
        obj->setProperty (lafIds::hover, isHover);
        obj->setProperty ("clicked", isDragged);
        obj->setProperty (lafIds::enabled, te.isEnabled());
        addTableEditorColours (*obj, te);
        addParentTileType (te, *obj);

        if (draw (g, fn, obj, &te))
            return;
    }

    TableEditor::LookAndFeelMethods::drawTablePoint (g, te, tablePoint, isEdge, isHover, isDragged);
}

// Uses the same key, position, for the ruler as drawTableBackground, and adds the line thickness.
void ScriptedLookAndFeel::Laf::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                               float lineThickness, double rulerPosition)
{
    static const juce::Identifier fn ("drawTableRuler");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty ("position", rulerPosition);
        obj->setProperty ("lineThickness", (double) lineThickness);
        obj->setProperty (lafIds::enabled, te.isEnabled());
        addTableEditorColours (*obj, te);
        addParentTileType (te, *obj);

        if (draw (g, fn, obj, &te))
            return;
    }

    TableEditor::LookAndFeelMethods::drawTableRuler (g, te, area, lineThickness, rulerPosition);
}

//==============================================================================
namespace thumbnail_laf
{

// Reads three colours; there is no itemColour2 for thumbnails. The functions for text leaves them
// out altogether.
void addThumbnailColours (juce::DynamicObject& obj, const TaivAudioThumbnail& th)
{
    ScriptedLookAndFeel::Laf::addComponentColour (obj, lafIds::bgColour, th, TaivAudioThumbnail::backgroundColourId);
    ScriptedLookAndFeel::Laf::addComponentColour (obj, lafIds::itemColour, th, TaivAudioThumbnail::fillColourId);
    ScriptedLookAndFeel::Laf::addComponentColour (obj, lafIds::textColour, th, TaivAudioThumbnail::outlineColourId);
}

} // namespace thumbnail_laf

// enabled describes the area being drawn, not the component: one thumbnail can have both enabled
// and disabled areas.
void ScriptedLookAndFeel::Laf::drawThumbnailBackground (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                                        juce::Rectangle<int> area)
{
    static const juce::Identifier fn ("drawThumbnailBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty (lafIds::enabled, areaIsEnabled);
        thumbnail_laf::addThumbnailColours (*obj, th);

        if (draw (g, fn, obj, &th))
            return;
    }

    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (g, th, areaIsEnabled, area);
}

void ScriptedLookAndFeel::Laf::drawThumbnailPath (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                                  const juce::Path& path)
{
    static const juce::Identifier fn ("drawThumbnailPath");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        // The area is the bounding box of the waveform path, so a quiet signal gives a flat area
        // and not the height of the thumbnail.
        obj->setProperty (lafIds::area, lafArea (path.getBounds()));
        obj->setProperty (lafIds::enabled, areaIsEnabled);
        obj->setProperty ("path", makePathObject (path));
        thumbnail_laf::addThumbnailColours (*obj, th);

        if (draw (g, fn, obj, &th))
            return;
    }

    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (g, th, areaIsEnabled, path);
}

void ScriptedLookAndFeel::Laf::drawThumbnailRectList (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                                      const juce::RectangleList<int>& rectList)
{
    // No script function: bars always draw the default way.
    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRectList (g, th, areaIsEnabled, rectList);
}

// The script gets just the text and its area, without colours or an enabled flag.
void ScriptedLookAndFeel::Laf::drawThumbnailText (juce::Graphics& g, TaivAudioThumbnail& th, const juce::String& text,
                                                  juce::Rectangle<float> area)
{
    static const juce::Identifier fn ("drawThumbnailText");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty (lafIds::text, text);

        if (draw (g, fn, obj, &th))
            return;
    }

    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailText (g, th, text, area);
}

// The range's own colour is passed as rangeColour beside the thumbnail's colours, and rangeIndex
// tells the script which range it is drawing.
void ScriptedLookAndFeel::Laf::drawThumbnailRange (juce::Graphics& g, TaivAudioThumbnail& th, int areaIndex,
                                                   juce::Colour c, bool areaEnabled, juce::Rectangle<float> area)
{
    static const juce::Identifier fn ("drawThumbnailRange");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty ("rangeIndex", areaIndex);
        obj->setProperty ("rangeColour", lafColour (c));
        obj->setProperty (lafIds::enabled, areaEnabled);
        thumbnail_laf::addThumbnailColours (*obj, th);

        if (draw (g, fn, obj, &th))
            return;
    }

    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRange (g, th, areaIndex, c, areaEnabled, area);
}

// The area is the whole thumbnail; the ruler itself is given by xPosition, and its width is left
// to the script.
void ScriptedLookAndFeel::Laf::drawThumbnailRuler (juce::Graphics& g, TaivAudioThumbnail& th, int xPosition)
{
    static const juce::Identifier fn ("drawThumbnailRuler");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (th));
        obj->setProperty ("xPosition", xPosition);
        thumbnail_laf::addThumbnailColours (*obj, th);

        if (draw (g, fn, obj, &th))
            return;
    }

    TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (g, th, xPosition);
}

// Lets a script adjust the options for rendering the waveform. The current options go out as an
// object, and the answer is applied to a copy, so a failed call or an unusable answer leaves them
// as they are.
TaivAudioThumbnail::RenderOptions ScriptedLookAndFeel::Laf::getThumbnailRenderOptions (
    TaivAudioThumbnail& th, const TaivAudioThumbnail::RenderOptions& current)
{
    static const juce::Identifier fn ("getThumbnailRenderOptions");
    juce::ignoreUnused (th);

    // No object on an audio thread: a buffer handed over there must not run script code.
    const HeldObject o (*this);

    if (! o || ! isScriptFunction (o->getFunctionTable()[fn]))
        return current;

    juce::DynamicObject::Ptr obj (new juce::DynamicObject());
    obj->setProperty ("displayMode", current.displayMode);
    obj->setProperty ("manualDownSampleFactor", current.manualDownSampleFactor);
    obj->setProperty ("drawHorizontalLines", current.drawHorizontalLines);
    obj->setProperty ("scaleVertically", current.scaleVertically);
    obj->setProperty ("displayGain", current.displayGain);
    obj->setProperty ("useRectList", current.useRectList);
    obj->setProperty ("forceSymmetry", current.forceSymmetry);

    const auto result = o->runValueFunction (fn, juce::var (obj.get()));
    // The object belongs to `result`, and the read lambda captures this pointer, so both are used
    // within the life of result.
    auto* r = result.getDynamicObject();

    if (r == nullptr || result.isArray())
        return current;

    auto n = current;
    // A missing key keeps the current option, so a script may return only what it changes: an
    // answer with just displayGain leaves the other six alone. This differs from the alert window
    // style, where missing keys are reset.
    auto read = [r] (const char* name, const juce::var& fallback)
    {
        return r->hasProperty (name) ? r->getProperty (name) : fallback;
    };

    // The 0 is for a key that is present but has no usable integer; a missing key has been
    // replaced by the current value before it gets here.
    n.displayMode = checkedInt (read ("displayMode", n.displayMode), 0);
    n.manualDownSampleFactor = ApiHelpers::sanitiseFloat (read ("manualDownSampleFactor", n.manualDownSampleFactor));
    n.drawHorizontalLines = (bool) read ("drawHorizontalLines", n.drawHorizontalLines);
    n.scaleVertically = (bool) read ("scaleVertically", n.scaleVertically);
    n.displayGain = ApiHelpers::sanitiseFloat (read ("displayGain", n.displayGain));
    n.useRectList = (bool) read ("useRectList", n.useRectList);
    n.forceSymmetry = checkedInt (read ("forceSymmetry", n.forceSymmetry), 0);
    return n;
}

// Draws what lies behind the bars; the bars themselves go through drawLinearSlider one by one.
void ScriptedLookAndFeel::Laf::drawSliderPackBackground (juce::Graphics& g, SliderPack& s)
{
    static const juce::Identifier fn ("drawSliderPackBackground");

    if (hasScriptFunction (fn))
    {
        auto* data = s.getData();

        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, s.getName());
        addSliderPackColours (*obj, s);
        obj->setProperty ("numSliders", s.getNumSliders());
        // -1 stands for "no bar shown" when the pack has no data attached; the pointer is
        // therefore tested before use.
        obj->setProperty ("displayIndex", data != nullptr ? data->getDisplayedIndex() : -1);
        obj->setProperty (lafIds::area, lafArea (s));

        if (draw (g, fn, obj, &s))
            return;
    }

    SliderPack::LookAndFeelMethods::drawSliderPackBackground (g, s);
}

// Here displayIndex is the bar that flashes, not the displayed index from the data as in the
// background function. Without data the value is 0.
void ScriptedLookAndFeel::Laf::drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex,
                                                           juce::Rectangle<int> sliderBounds, float intensity)
{
    static const juce::Identifier fn ("drawSliderPackFlashOverlay");

    if (hasScriptFunction (fn))
    {
        auto* data = s.getData();

        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, s.getName());
        addSliderPackColours (*obj, s);
        obj->setProperty ("numSliders", s.getNumSliders());
        obj->setProperty ("displayIndex", sliderIndex);
        obj->setProperty (lafIds::value, data != nullptr ? (double) data->getValue (sliderIndex) : 0.0);
        obj->setProperty ("intensity", (double) intensity);
        // The bar's whole column, not just the value part the default fills.
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (sliderBounds.getX(), 0, sliderBounds.getWidth(), s.getHeight())));

        if (draw (g, fn, obj, &s))
            return;
    }

    SliderPack::LookAndFeelMethods::drawSliderPackFlashOverlay (g, s, sliderIndex, sliderBounds, intensity);
}

// Passes the line as four numbers and no area. x1 and y1 are the start of the line, x2 and y2 its
// end.
void ScriptedLookAndFeel::Laf::drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s,
                                                             juce::Line<float> lineToDraw)
{
    static const juce::Identifier fn ("drawSliderPackRightClickLine");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, s.getName());
        addSliderPackColours (*obj, s);
        obj->setProperty ("x1", (double) lineToDraw.getStartX());
        obj->setProperty ("x2", (double) lineToDraw.getEndX());
        obj->setProperty ("y1", (double) lineToDraw.getStartY());
        obj->setProperty ("y2", (double) lineToDraw.getEndY());

        if (draw (g, fn, obj, &s))
            return;
    }

    SliderPack::LookAndFeelMethods::drawSliderPackRightClickLine (g, s, lineToDraw);
}

// The text arrives ready to show, while index and value describe the bar being dragged, so a
// script can use either. The area is that of the whole pack.
void ScriptedLookAndFeel::Laf::drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& textToDraw)
{
    static const juce::Identifier fn ("drawSliderPackTextPopup");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::id, s.getName());
        addSliderPackColours (*obj, s);
        obj->setProperty ("index", s.getCurrentlyDraggedIndex());
        obj->setProperty (lafIds::value, s.getCurrentlyDraggedValue());
        obj->setProperty (lafIds::area, lafArea (s));
        obj->setProperty (lafIds::text, textToDraw);

        if (draw (g, fn, obj, &s))
            return;
    }

    SliderPack::LookAndFeelMethods::drawSliderPackTextPopup (g, s, textToDraw);
}

//==============================================================================
void ScriptedLookAndFeel::Laf::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area,
                                                const juce::String& text, MidiDropperView& dropper)
{
    static const juce::Identifier fn ("drawMidiDropper");

    if (hasScriptFunction (fn))
    {
        // The dropper is a view interface, so its component is fetched separately: colours are
        // read from it, and the recorded actions are rendered for it.
        auto& c = dropper.getDropperComponent();
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (area));
        obj->setProperty (lafIds::hover, dropper.isHovered());
        // Tells whether there is a sequence to drag out, and externalDrag whether a drag is going
        // on, so a script can show the empty and the dragging state.
        obj->setProperty ("active", dropper.holdsSequence());
        obj->setProperty ("externalDrag", dropper.isExternalDragActive());
        addComponentColour (*obj, "bgColour", c, MidiDropperView::backgroundColourId);
        addComponentColour (*obj, "itemColour", c, MidiDropperView::outlineColourId);
        addComponentColour (*obj, "textColour", c, MidiDropperView::labelColourId);
        obj->setProperty (lafIds::text, text);

        if (draw (g, fn, obj, &c))
            return;
    }

    MidiDropperView::LookAndFeelMethods::drawMidiDropper (g, area, text, dropper);
}

void ScriptedLookAndFeel::Laf::drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph)
{
    static const juce::Identifier fn ("drawAhdsrBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::enabled, graph.isEnabled());
        obj->setProperty (lafIds::area, lafArea (graph.getBoundsInParent()));
        addAhdsrColours (*obj, graph);
        addParentTileType (graph, *obj);

        if (draw (g, fn, obj, &graph))
            return;
    }

    AhdsrGraph::LookAndFeelMethods::drawAhdsrBackground (g, graph);
}

// The script gets a copy of the path and its bounding box as the area. isActive tells it which of
// the drawings this is, and the state of the envelope is passed as a number.
void ScriptedLookAndFeel::Laf::drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& s, bool isActive)
{
    static const juce::Identifier fn ("drawAhdsrPath");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::enabled, graph.isEnabled());
        obj->setProperty ("isActive", isActive);
        obj->setProperty ("path", makePathObject (s));
        obj->setProperty ("currentState", (int) graph.getBallPosition());
        obj->setProperty (lafIds::area, lafArea (s.getBounds()));
        addAhdsrColours (*obj, graph);
        addParentTileType (graph, *obj);

        if (draw (g, fn, obj, &graph))
            return;
    }

    AhdsrGraph::LookAndFeelMethods::drawAhdsrPath (g, graph, s, isActive);
}

void ScriptedLookAndFeel::Laf::drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> p)
{
    static const juce::Identifier fn ("drawAhdsrBall");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        obj->setProperty (lafIds::area, lafArea (graph));
        // An array of x and y, not a rectangle, so a script chooses the size of the ball itself.
        obj->setProperty ("position", juce::Array<juce::var> { (double) p.x, (double) p.y });
        obj->setProperty ("currentState", (int) graph.getBallPosition());
        obj->setProperty (lafIds::enabled, graph.isEnabled());
        addAhdsrColours (*obj, graph);
        addParentTileType (graph, *obj);

        if (draw (g, fn, obj, &graph))
            return;
    }

    AhdsrGraph::LookAndFeelMethods::drawAhdsrBall (g, graph, p);
}

//==============================================================================
void ScriptedLookAndFeel::Laf::drawTableRowBackground (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& data,
                                                       int rowNumber, int width, int height, bool rowIsSelected)
{
    // The row is painted without a component, so neither parentName nor parentType is set. The
    // colours come from the table's data, and the area starts at 0, 0 of the row.
    static const juce::Identifier fn ("drawTableRowBackground");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        addTableListColours (*obj, data);
        obj->setProperty ("rowIndex", rowNumber);
        obj->setProperty ("selected", rowIsSelected);
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (0, 0, width, height)));

        if (draw (g, fn, obj, nullptr))
            return;
    }

    ScriptTableListModel::LookAndFeelMethods::drawTableRowBackground (g, data, rowNumber, width, height, rowIsSelected);
}

// The area is that of the cell, starting at 0, 0. Row and column are passed unchanged, in contrast
// to the header function, which turns its column id into an index.
void ScriptedLookAndFeel::Laf::drawTableCell (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& data,
                                              const juce::String& text, int rowNumber, int columnIndex, int width,
                                              int height, bool rowIsSelected, bool cellIsClicked, bool cellIsHovered)
{
    static const juce::Identifier fn ("drawTableCell");

    if (hasScriptFunction (fn))
    {
        juce::DynamicObject::Ptr obj (new juce::DynamicObject());
        addTableListColours (*obj, data);
        obj->setProperty (lafIds::text, text);
        obj->setProperty ("rowIndex", rowNumber);
        obj->setProperty ("columnIndex", columnIndex);
        obj->setProperty ("selected", rowIsSelected);
        obj->setProperty ("clicked", cellIsClicked);
        obj->setProperty (lafIds::hover, cellIsHovered);
        obj->setProperty (lafIds::area, lafArea (juce::Rectangle<int> (0, 0, width, height)));

        if (draw (g, fn, obj, nullptr))
            return;
    }

    ScriptTableListModel::LookAndFeelMethods::drawTableCell (g, data, text, rowNumber, columnIndex, width, height,
                                                             rowIsSelected, cellIsClicked, cellIsHovered);
}

//==============================================================================
ScriptedLookAndFeel::LocalLaf::LocalLaf (ScriptedLookAndFeel& object)
    : Laf (object.getScriptMainController()), lafObject (&object)
{
}

} // namespace ScriptingObjects
} // namespace taiv
