#include "tests/scripting/hostile/SweepFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include "ui/interface/ColumnListBoxModel.h"
#include "ui/interface/ScriptContentComponent.h"
#include "widgets/MouseCallbackComponent.h"
#include "widgets/QxComboBox.h"
#include "widgets/ShownText.h"

namespace taiv::test::hostile
{
namespace
{

/** Each kind of component by its Content adder. */
struct Kind
{
    const char* label;
    const char* adder;
};

constexpr Kind kinds[] = {
    { "Knob", "addKnob" },         { "Button", "addButton" },       { "Label", "addLabel" },
    { "ComboBox", "addComboBox" }, { "Table", "addTable" },         { "Image", "addImage" },
    { "Viewport", "addViewport" }, { "Panel", "addPanel" },         { "Waveform", "addAudioWaveform" },
    { "SliderPack", "addSliderPack" }, { "Tile", "addFloatingTile" },
};

/** What a script hands the interface, followed to the live interface: the
    script's calls run inside its onInit (through a native function of
    `Globals`, so that an error one call reports does not end the others),
    then the live interface is built and painted, the script compiled again
    under it, and the interface dropped. A property set to several values in
    one compile would show the interface only the last, so each compile gives
    every property one value. */
struct HostileInterface : public SweepFixture
{
    ~HostileInterface() override
    {
        mc.getGlobalVariableObject()->removeProperty (callsId);
    }

    using Calls = std::function<void (Sweep&)>;

    /** Compiles a script that runs `code` and then the calls, shows its
        interface, compiles it again while it is shown, and drops it. When
        asked, gives the heap allocations the interface made to be built,
        painted and dropped, counted on a second build (the first fills the
        caches of fonts and images every interface shares). */
    size_t showAndRecompile (Sweep& sweep, const juce::String& what, const juce::String& code, const Calls& calls,
                             bool countAllocations = false)
    {
        mc.getGlobalVariableObject()->setProperty (callsId, juce::var (juce::var::NativeFunction ([&sweep, calls] (const juce::var::NativeFunctionArgs&)
        {
            calls (sweep);
            return juce::var();
        })));

        const auto script = code + "\nGlobals." + callsId.toString() + "();\n";
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        compileGuarded (sweep, "the compile " + what, script);

        std::unique_ptr<ScriptContentComponent> live;
        size_t allocations = 0;

        sweep.runCall ("the live interface " + what, [&]
        {
            live = std::make_unique<ScriptContentComponent> (processor);
            live->setSize (600, 400);
            paint (*live);
            processor->getScriptingContent()->getUpdateDispatcher().timerCallback();
            pumpMessages();
            paint (*live);
            expectShownTextsBounded (*live, what);

            if (! countAllocations)
                return;

            live = nullptr;

            {
                const ScopedAllocationCounter counter;
                live = std::make_unique<ScriptContentComponent> (processor);
                live->setSize (600, 400);
                paint (*live);
                live = nullptr;
                allocations = counter.getNumAllocations();
            }

            live = std::make_unique<ScriptContentComponent> (processor);
            live->setSize (600, 400);
        });

        compileGuarded (sweep, "the compile again under the live interface " + what, script);

        sweep.runCall ("the live interface after the compile " + what, [&]
        {
            pumpMessages();
            paint (*live);
            live = nullptr;
            pumpMessages();
        });

        return allocations;
    }

    /** No widget of the live interface is given more of a text to draw than
        any component shows (a label keeps its value, and paints a prefix). */
    static void expectShownTextsBounded (juce::Component& c, const juce::String& what)
    {
        auto expectShown = [&] (const juce::String& text, const char* kind)
        {
            EXPECT_LE (text.length(), maxShownCharacters) << what << ": the " << kind << " of " << c.getComponentID();
        };

        if (auto* b = dynamic_cast<juce::Button*> (&c))
            expectShown (b->getButtonText(), "button text");

        if (auto* s = dynamic_cast<juce::Slider*> (&c))
        {
            expectShown (s->getName(), "slider name");
            expectShown (s->getTextValueSuffix(), "slider suffix");
        }

        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            expectShown (box->getTextWhenNothingSelected(), "combo box text");

            for (int i = 0; i < box->getNumItems(); ++i)
                expectShown (box->getItemText (i), "combo box item");
        }

        if (auto* t = dynamic_cast<juce::TooltipClient*> (&c))
            expectShown (t->getTooltip(), "tooltip");

        for (auto* child : c.getChildren())
            expectShownTextsBounded (*child, what);
    }

    void compileGuarded (Sweep& sweep, const juce::String& what, const juce::String& script)
    {
        sweep.runCall (what, [&]
        {
            const auto r = compileWith (script);
            EXPECT_TRUE (r.r.wasOk()) << what << ": " << r.r.getErrorMessage();
        });
    }

    static void paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    /** The ids of each kind's properties, in their order. */
    std::map<juce::String, juce::Array<juce::Identifier>> propertyIdsOfEachKind()
    {
        juce::String code;

        for (auto& k : kinds)
            code << "Content." << k.adder << "(\"" << k.label << "\", 0, 0);\n";

        runInit (code);
        std::map<juce::String, juce::Array<juce::Identifier>> ids;

        for (auto& k : kinds)
            if (auto* c = processor->getScriptingContent()->getComponentWithName (juce::Identifier (k.label)))
                ids[k.label] = c->getPropertyIds();

        return ids;
    }

    void finish (Sweep& sweep)
    {
        std::printf ("[ sweep    ] %d calls; slowest:\n%s\n", sweep.getNumCalls(), sweep.describeSlowestMethods (4).toRawUTF8());
        EXPECT_TRUE (sweep.getEscapes().isEmpty()) << sweep.getEscapes().joinIntoString ("\n");
        expectEngineStillWorks();
    }

    const juce::Identifier callsId { "sweepCalls" };
};

constexpr int numValues = 15;

/** Components of one kind each adder also makes, and the bound on what they
    may cost the live interface, in the heap allocations of as many knobs
    (bench/LiveInterfaceBench.cpp gives the same in time). */
constexpr int numManyComponents = 224;
constexpr size_t maxCostInKnobs = 12;

/** One hostile value for each property of each kind. */
struct HostileProperties : public HostileInterface,
                           public ::testing::WithParamInterface<int>
{
};

} // namespace

// Each property of each kind of component gets the value alone, on a
// component of its own, through the component's `set`.
TEST_P (HostileProperties, EachPropertyAloneReachesTheLiveInterfaceAndACompile)
{
    const auto ids = propertyIdsOfEachKind();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (ids.size(), std::size (kinds));

    runInit ("const var sweepFunction = function(a, b) { return a; };");
    ASSERT_FALSE (HasFatalFailure());
    Sweep sweep (evaluate ("sweepFunction"), {});
    ASSERT_EQ (sweep.getValues().size(), (size_t) numValues);
    const auto& value = sweep.getValues()[(size_t) GetParam()];

    juce::String code ("const var sweepFunction = function(a, b) { return a; };\n");

    for (auto& k : kinds)
        for (int i = 0; i < ids.at (k.label).size(); ++i)
            code << "Content." << k.adder << "(\"" << k.label << "_" << i << "\", 0, 0);\n";

    showAndRecompile (sweep, "with every property " + value.name, code, [this, &ids, &value] (Sweep& s)
    {
        auto* content = processor->getScriptingContent();

        for (int c = 0; c < content->getNumComponents(); ++c)
        {
            auto* component = content->getComponent (c);
            const auto name = component->getName().toString();
            const auto& kindIds = ids.at (name.upToFirstOccurrenceOf ("_", false, false));
            const auto id = kindIds[name.fromFirstOccurrenceOf ("_", false, false).getIntValue()];

            int slot = -1, numArgs = -1;

            if (! component->findFunction ("set", slot, numArgs))
            {
                ADD_FAILURE() << name << " has no set";
                continue;
            }

            s.runCall (name + ".set(\"" + id.toString() + "\", " + value.name + ")", [&]
            {
                const juce::var args[] = { id.toString(), Sweep::freshValue (value) };
                component->callFunction (slot, args, 2);
            });
        }
    });

    finish (sweep);
}

std::string valueName (const ::testing::TestParamInfo<int>& info)
{
    static const char* names[numValues] = { "NaN", "Infinity", "MinusInfinity", "Huge", "MinusHuge", "AboveInt", "BelowInt", "Zero",
                                            "MinusOne", "EmptyText", "LongText", "Object", "Array", "Undefined", "Function" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (EachValue, HostileProperties, ::testing::Range (0, numValues), valueName);

// Every adder of Content with every hostile name and position, and then the
// live interface of what it made: the sweep of the global objects drops the
// components after each method, before any interface shows them. Each adder
// also makes many components of distinct names at hostile positions: what a
// component of any kind costs the live interface, in the work it allocates
// for, stays within a bound of what a knob costs (slider packs that made all
// their bars again for each colour cost some twenty-eight times as much).
TEST_F (HostileInterface, AddersReachTheLiveInterface)
{
    runInit ("const var sweepFunction = function(a, b) { return a; };");
    ASSERT_FALSE (HasFatalFailure());
    Sweep sweep (evaluate ("sweepFunction"), {});
    std::map<juce::String, size_t> allocations;

    for (auto& k : kinds)
    {
        allocations[k.label] = showAndRecompile (sweep, "after " + juce::String (k.adder),
                                                 "const var sweepFunction = function(a, b) { return a; };",
                                                 [this, &k] (Sweep& s)
        {
            auto content = processor->getScriptEngine()->getRootObject()->getProperty ("Content");
            auto* d = content.getDynamicObject();

            if (d == nullptr)
                return;

            const auto add = d->getProperty (k.adder);
            juce::DynamicObject adder;
            adder.setProperty (k.adder, add);
            s.sweepDynamicObject ("Content", [content] { return content; }, adder);

            const auto& values = s.getValues();

            for (int i = 0; i < numManyComponents; ++i)
            {
                const auto& x = values[(size_t) i % values.size()];
                const auto& y = values[(size_t) (i / (int) values.size()) % values.size()];
                const auto name = "many" + juce::String (i);

                s.runCall ("Content." + juce::String (k.adder) + "(\"" + name + "\", " + x.name + ", " + y.name + ")", [&]
                {
                    const juce::var args[] = { name, Sweep::freshValue (x), Sweep::freshValue (y) };
                    add.getNativeFunction() (juce::var::NativeFunctionArgs (content, args, 3));
                });
            }
        }, true);
    }

    const auto knob = allocations["Knob"];
    ASSERT_GT (knob, (size_t) numManyComponents);

    for (auto& [kind, n] : allocations)
    {
        std::printf ("[ cost     ] %s: %zu allocations, %.1f knobs\n", kind.toRawUTF8(), n, (double) n / (double) knob);
        EXPECT_LT (n, maxCostInKnobs * knob) << kind << ": " << n << " allocations against " << knob << " for the knobs";
    }

    finish (sweep);
}

/** What a live interface makes of its lists: the components, the items its
    lists offer, and the items a list builds at once (the page a popup or a
    menu opens with, the rows a list draws) with the characters of their
    texts. */
struct LiveWork
{
    int components = 0, offered = 0, built = 0;
    juce::int64 characters = 0;
};

/** The menu of the one question the dialog service was asked, items only. */
void countBuilt (const ScriptedDialogAnswerer::Shared& answers, LiveWork& w)
{
    if (answers.asked.size() != 1)
    {
        ADD_FAILURE() << answers.asked.size() << " menus were asked for, not one";
        return;
    }

    for (juce::PopupMenu::MenuItemIterator item (answers.asked[0].menu, true); item.next();)
        if (item.getItem().itemID > 0)
        {
            ++w.built;
            w.characters += item.getItem().text.length();
        }
}

LiveWork workIn (juce::Component& c, MainController& mc)
{
    LiveWork w;
    w.components = 1;

    // A popup and a menu as they open: the dialog service is asked once.
    const auto openedBy = [&] (const std::function<void()>& open)
    {
        auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        open();

        for (int i = 0; i < 50 && mc.getDialogService().getNumPending() > 0; ++i)
            pumpMessages();

        countBuilt (*answers, w);
    };

    if (auto* box = dynamic_cast<QxComboBox*> (&c))
    {
        w.offered += box->getItemList().size();
        openedBy ([box] { box->showPopup(); });
    }

    if (auto* m = dynamic_cast<MouseCallbackComponent*> (&c); m != nullptr && ! m->popupMenuItems.isEmpty())
    {
        w.offered += (int) MouseCallbackComponent::layOutPopupMenu (m->popupMenuItems).entryOfId.size();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      m, m, now, {}, now, 1, false);
        openedBy ([m, &click] { m->showPopupMenu (click); });
    }

    if (auto* list = dynamic_cast<juce::ListBox*> (&c))
    {
        if (auto* rows = dynamic_cast<ScriptCreatedComponentWrappers::ColumnListBoxModel*> (list->getModel()))
        {
            w.offered += rows->getNumRows();

            // The rows the list made a component for, with what each draws.
            std::function<void (juce::Component&)> countRows = [&] (juce::Component& inside)
            {
                for (auto* child : inside.getChildren())
                {
                    if (const auto row = list->getRowNumberOfComponent (child); row >= 0)
                    {
                        ++w.built;
                        w.characters += rows->getRowText (row).length();
                    }

                    countRows (*child);
                }
            };

            countRows (*list);
        }
    }

    for (auto* child : c.getChildren())
    {
        const auto inChild = workIn (*child, mc);
        w.components += inChild.components;
        w.offered += inChild.offered;
        w.built += inChild.built;
        w.characters += inChild.characters;
    }

    return w;
}

struct SizesAtTheEnginesLimits : public HostileInterface
{
    /** The live interface of the script, built and painted. */
    LiveWork workOfInterface (const juce::String& code)
    {
        runInit (code);
        auto live = std::make_unique<ScriptContentComponent> (processor);
        live->setSize (600, 400);
        paint (*live);
        processor->getScriptingContent()->getUpdateDispatcher().timerCallback();
        pumpMessages();
        paint (*live);
        const auto work = workIn (*live, mc);
        live = nullptr;
        pumpMessages();
        return work;
    }

    static juce::String packs (int numPacks, int numSliders)
    {
        juce::String code;

        for (int i = 0; i < numPacks; ++i)
            code << "Content.addSliderPack(\"P" << i << "\", 0, " << 100 * i << ").set(\"sliderAmount\", " << numSliders << ");\n";

        return code;
    }

    /** Lines of that many characters in the global "items", for the script
        to give a list. */
    void setItems (int numItems, int itemLength)
    {
        juce::StringArray items;

        for (int i = 0; i < numItems; ++i)
            items.add (juce::String::repeatedString ("x", itemLength - 1) + juce::String (i % 10));

        mc.getGlobalVariableObject()->setProperty ("items", items.joinIntoString ("\n"));
    }

    ~SizesAtTheEnginesLimits() override { mc.getGlobalVariableObject()->removeProperty ("items"); }
};

// The sizes inside the engine's own limits that took the live interface a
// minute to build: a pack of 65,536 sliders (each a component), two such
// packs, lists of 131,072 items and of 2,048 items of 4,096 characters. What
// the interface builds follows what shows: a bar narrower than a pixel is no
// component (a pack is 200 pixels wide), a popup or a menu opens with a page
// of items each cut to its one line, a list draws the rows in sight; and each
// list, whichever component it is, offers every item.
TEST_F (SizesAtTheEnginesLimits, BuildWhatTheInterfaceShowsAndOfferEveryItem)
{
    const struct
    {
        const char* what;
        std::function<juce::String()> code;
        LiveWork small, most;
    } packCases[] = {
        { "a pack of 65,536 sliders", [] { return packs (1, 65536); }, workOfInterface (packs (1, 16)), { 200, 0, 0, 0 } },
        { "two packs of 65,536 sliders", [] { return packs (2, 65536); }, workOfInterface (packs (2, 16)), { 400, 0, 0, 0 } },
    };

    const auto expectBounded = [] (const LiveWork& work, const LiveWork& small, const LiveWork& most, const juce::String& what)
    {
        EXPECT_LE (work.components, small.components + most.components) << what << ": components";
        EXPECT_LE (work.built, most.built) << what << ": items built";
        EXPECT_LE (work.characters, most.characters) << what << ": characters";
    };

    for (const auto& c : packCases)
        expectBounded (workOfInterface (c.code()), c.small, c.most, c.what);

    // Each list takes the global "items".
    const struct
    {
        const char* what;
        const char* code;
    } lists[] = {
        { "a combo box", "Content.addComboBox(\"Box\", 0, 0).set(\"items\", Globals.items);\n" },
        { "a panel's menu", "const p = Content.addPanel(\"Panel\", 0, 0);\np.set(\"allowCallbacks\", \"Context Menu\");\n"
                            "p.set(\"popupMenuItems\", Globals.items);\n" },
        { "an image's menu", "const i = Content.addImage(\"Image\", 0, 0);\ni.set(\"allowCallbacks\", \"Context Menu\");\n"
                             "i.set(\"popupMenuItems\", Globals.items);\n" },
        { "a viewport's list", "const v = Content.addViewport(\"List\", 0, 0);\nv.set(\"useList\", true);\nv.set(\"items\", Globals.items);\n" },
    };

    const struct
    {
        const char* what;
        int numItems, itemLength;
        LiveWork most;
    } sizes[] = {
        { "of 131,072 items", 131072, 8, { 0, 0, maxShownItems, maxShownItems * 8 } },
        { "of 2,048 items of 4,096 characters", 2048, 4096, { 0, 0, 2048, 2048 * maxShownLineCharacters } },
    };

    for (const auto& list : lists)
    {
        setItems (16, 8);
        const auto small = workOfInterface (list.code);
        EXPECT_EQ (small.offered, 16) << list.what << " offers a short list whole";
        EXPECT_GT (small.built, 0) << list.what << " shows a short list";

        for (const auto& size : sizes)
        {
            setItems (size.numItems, size.itemLength);
            const auto work = workOfInterface (list.code);
            const auto what = juce::String (list.what) + " " + size.what;
            expectBounded (work, small, size.most, what);
            EXPECT_EQ (work.offered, size.numItems) << what << " offers every item";
        }
    }
}

} // namespace taiv::test::hostile
