/*
 * Checks what registerInterfaceHooks() connects: debugger entries to a JSON popup, ring buffer
 * properties to an editor inside a tile popup, and the controller to its documentation holder. The
 * hooks are static state that outlives a single test, so each test registers for itself, and those
 * that check the unregistered case first clear their hook with a null or empty value. Edits run
 * from the editor's document through executeCallback() into the ring buffer, all without a real
 * window or user input.
 */
#include "controller/MainController.h"
#include "pools/FileHandlerBase.h"
#include "script_objects/DebugInformation.h"
#include "script_objects/DebugValueDisplay.h"
#include "ui/InterfaceHooks.h"
#include "ui/ProjectDocDatabaseHolder.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/floating_tiles/JSONEditor.h"
#include "widgets/InterfacePopups.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A debuggable object with a popup of its own, remembering the code text it was told. */
struct ObjectWithOwnPopup : public DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "Own"; }

    std::unique_ptr<juce::Component> createPopupComponent() override
    {
        // Copied at the moment the popup is asked for, so the test notices if the entry passes its
        // code text on too late.
        toldExpression = currentExpression;
        return std::make_unique<juce::Component> ("own popup");
    }

    juce::String toldExpression;
};

juce::var objectWith (const juce::String& key, const juce::var& value)
{
    // The object is reference counted and the returned var holds it, so the plain new needs no
    // matching delete.
    auto* o = new juce::DynamicObject();
    o->setProperty (key, value);
    return juce::var (o);
}

DebugInformationBase::Ptr lambdaEntry (const juce::var& value, const juce::String& name)
{
    // The lambda captures the var by value, so the entry keeps the object alive after the caller's
    // copy has gone.
    return new LambdaValueInformation ([value] { return value; }, name, {}, 0, {});
}

/** A root tile of fixed size with one component inside to anchor popups at. */
struct TileWithAnchor
{
    // The anchor has to be a descendant of the root tile: popups are attached to the tile above
    // the component they are asked for, and one outside any tile is refused.
    TileWithAnchor()
    {
        root.setSize (1000, 800);
        root.addAndMakeVisible (anchor);
        anchor.setBounds (100, 100, 50, 20);
    }

    ~TileWithAnchor()
    {
        // Runs before the members are destroyed: running animations are ended and queued messages
        // delivered while the root and the anchor still exist.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        test::pumpMessages();
    }

    // Declared before the anchor, so the anchor is destroyed first and takes itself out of a root
    // that is still alive.
    FloatingTile root { nullptr, nullptr };
    juce::Component anchor;
};

//==============================================================================
TEST (InterfaceHooks, DebuggerEntriesReachTheJsonViewOnlyOnceTheInterfaceRegisteredIt)
{
    // A test that ran earlier in the same process may have registered the factory. Without
    // clearing it the null check below would depend on the test order.
    setValuePopupFactory (nullptr);
    const auto object = objectWith ("a", 1);
    EXPECT_EQ (lambdaEntry (object, "o")->createPopupComponent(), nullptr) << "no interface: no view";

    registerInterfaceHooks();
    registerInterfaceHooks(); // idempotent

    struct Case
    {
        const char* name;
        DebugInformationBase::Ptr entry;
        // The title is the kind of value followed by the entry's name, so an array named "a" gives
        // "Show Array: a". Left empty for values that are neither object nor array, which get no
        // popup at all.
        juce::String expectedName;
    };

    auto* holder = new juce::DynamicObject();
    holder->setProperty ("list", juce::Array<juce::var> { 1, 2, 3 });
    holder->setProperty ("n", 5);

    const Case cases[] = {
        { "lambda object", lambdaEntry (object, "o"), "Show Object: o" },
        { "lambda array", lambdaEntry (juce::Array<juce::var> { 1, 2 }, "a"), "Show Array: a" },
        { "lambda number", lambdaEntry (42, "n"), {} },
        { "property array", new DynamicObjectDebugInformation (holder, "list", 0), "Show Array: list" },
        { "property number", new DynamicObjectDebugInformation (holder, "n", 0), {} },
    };

    for (const auto& c : cases)
    {
        auto popup = c.entry->createPopupComponent();

        if (c.expectedName.isEmpty())
        {
            EXPECT_EQ (popup, nullptr) << c.name;
            continue;
        }

        // ASSERT leaves the test here, because the lines below dereference the popup.
        ASSERT_NE (popup, nullptr) << c.name;
        EXPECT_EQ (popup->getName(), c.expectedName) << c.name;
        EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 500, 500)) << c.name;
        auto* editor = dynamic_cast<JSONEditor*> (popup.get());
        ASSERT_NE (editor, nullptr) << c.name;
        // The debugger view only shows the value; the ring buffer editor further down is the
        // writable counterpart.
        EXPECT_TRUE (editor->getEditor().isReadOnly()) << c.name;
    }
}

TEST (InterfaceHooks, AnObjectsOwnPopupComesFirstAndIsToldTheEntrysCode)
{
    registerInterfaceHooks();
    ObjectWithOwnPopup own;

    DebugInformationBase::Ptr entry (new DebugableObjectInformation (&own, 0, "Content."));
    auto popup = entry->createPopupComponent();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getName(), "own popup");
    // Compared with what the entry itself reports instead of a literal, so the test does not fix
    // how that text is put together.
    EXPECT_EQ (own.toldExpression, entry->getCodeToInsert());

    // An entry whose object is gone gives none.
    DebugInformationBase::Ptr orphan;
    {
        // Destroyed at the closing brace while the entry lives on. The entry therefore has to
        // notice that its object went and return null instead of calling into it.
        ObjectWithOwnPopup shortLived;
        orphan = new DebugableObjectInformation (&shortLived, 0);
    }
    EXPECT_EQ (orphan->createPopupComponent(), nullptr);
}

//==============================================================================
TEST (InterfaceHooks, RingBufferPropertiesAreEditedAsJsonInTheTilePopup)
{
    TileWithAnchor f;
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new SimpleRingBuffer::PropertyObject()); // any length 512 .. 65536, 1 or 2 channels

    // With empty functions there is nothing to open the popup, so the call reports false and the
    // root tile stays without one.
    InterfacePopups::setFunctions ({});
    EXPECT_FALSE (RingBufferComponentBase::showProperties (rb.get(), f.anchor)) << "no interface: nothing shown";
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);

    registerInterfaceHooks();
    // Even with the hooks registered, a null buffer and, below, a component without a tile above
    // it are turned down with false.
    EXPECT_FALSE (RingBufferComponentBase::showProperties (nullptr, f.anchor));

    juce::Component outsideAnyTile;
    EXPECT_FALSE (RingBufferComponentBase::showProperties (rb.get(), outsideAnyTile));

    ASSERT_TRUE (RingBufferComponentBase::showProperties (rb.get(), f.anchor));
    auto* popup = f.root.getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getAttachedComponent(), &f.anchor);

    auto* editor = dynamic_cast<JSONEditor*> (popup->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->getEditor().isReadOnly());

    // Parsed back instead of compared as text, so line breaks and the order of properties do not
    // matter.
    const auto shown = juce::JSON::parse (editor->getDocument().getAllContent());
    EXPECT_EQ ((int) shown["BufferLength"], rb->getBufferLength());
    EXPECT_EQ ((int) shown["NumChannels"], rb->getNumChannels());
    // Guards the checks after the edit: had the buffer started with 8192 samples, they would pass
    // even if applying did nothing.
    ASSERT_NE (rb->getBufferLength(), 8192);

    editor->getDocument().replaceAllContent (R"({ "BufferLength": 8192, "NumChannels": 2 })");
    // Parses the document and calls back before returning, so the buffer can be checked on the
    // next line without pumping messages.
    editor->executeCallback();
    EXPECT_EQ (rb->getBufferLength(), 8192);
    EXPECT_EQ (rb->getNumChannels(), 2);
    // The property object has to follow the buffer; otherwise the two would disagree about the
    // length after an edit.
    EXPECT_EQ ((int) rb->getPropertyObject()->getProperty (SimpleRingBuffer::BufferLength), 8192);
}

TEST (InterfaceHooks, AnApplyAfterTheBufferWentChangesNothing)
{
    TileWithAnchor f;
    registerInterfaceHooks();

    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new ModPlotterPropertyObject());
    ASSERT_TRUE (RingBufferComponentBase::showProperties (rb.get(), f.anchor));

    auto* editor = dynamic_cast<JSONEditor*> (f.root.getCurrentPopup()->getContent());
    ASSERT_NE (editor, nullptr);
    // Drops the test's reference while the editor stays open in the root's popup. Its callback
    // must not own the buffer, and has to find out that it is gone when it runs.
    rb = nullptr;

    editor->getDocument().replaceAllContent (R"({ "BufferLength": 1024 })");
    editor->executeCallback(); // must not reach the freed buffer
    SUCCEED();
}

//==============================================================================
TEST (InterfaceHooks, TheControllerMakesTheDocumentationHolderOnceThroughTheRegisteredFactory)
{
    // Clears what earlier tests registered, so the controller below really starts without a
    // factory.
    MainController::setProjectDocHolderFactory ({});

    {
        MainController headless;
        EXPECT_EQ (headless.getProjectDocHolder(), nullptr) << "no interface registered: no holder";
    }

    registerInterfaceHooks();
    MainController mc;
    auto* holder = mc.getProjectDocHolder();
    ASSERT_NE (holder, nullptr);
    // Asking twice must give the same pointer: the controller creates the holder on demand and
    // keeps it, so pointers handed out earlier stay usable.
    EXPECT_EQ (mc.getProjectDocHolder(), holder) << "made once, kept";
    EXPECT_EQ (holder->getMainController(), &mc);
    EXPECT_TRUE (holder->shouldUseCachedData());
    EXPECT_EQ (holder->getCachedDocFolder(), mc.getProjectFileHandler().getRootFolder().getChildFile ("Documentation"));

    // The product ships no documentation: the database stays empty.
    if (! holder->getCachedDocFolder().isDirectory())
    {
        // Checked only where the folder is missing. On a machine that has one, nothing is claimed
        // about the content of the database.
        EXPECT_FALSE (holder->databaseDirectoryInitialised());
        EXPECT_TRUE (holder->getDatabase().isEmpty());
    }
}

} // namespace
} // namespace taiv::test
