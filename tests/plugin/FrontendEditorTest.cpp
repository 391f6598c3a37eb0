/*
 * Opens the plugin's front editor against a real product processor and checks its size, zoom,
 * layout, overlays, dialogs, styling and saved state. The tests that need a product build a
 * fixture, which creates it from the embedded project, and many then swap in a bare script module
 * whose width and height decide the editor's size. Editors are made by the product and point back
 * at it, so they have to be destroyed first; declaring the fixture before the editor gives that
 * order. Changes that travel through the message queue are checked only after the queue has been
 * pumped.
 */
#include "controller/UserPresetHandler.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/FrontendProcessorEditor.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "ui/FrontendPanels.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/InteractiveDialogAnswerer.h"
#include "widgets/DialogBox.h"
#include "widgets/MessageWithIcon.h"
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// Owns one product for the length of a test. Locals die in reverse order, so an editor or script
// object declared after the fixture is gone before the product is.
struct EditorFixture
{
    EditorFixture()
    {
        // Being static, the file is made once and shared by every fixture in the run, so presets
        // or settings stored in it by one test can be seen by the next.
        static juce::TemporaryFile presets;
        product = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());

        // Every test opens at the plain zoom, whatever a stored setting says.
        product->setGlobalScaleFactor (1.0, juce::dontSendNotification);
    }

    ~EditorFixture()
    {
        // The product goes first and the queue is pumped afterwards, so messages posted during its
        // destruction are handled here and don't run into the next test.
        product.reset();
        test::pumpMessages();
    }

    /** A script module marked as the front interface, declaring its size. */
    JavascriptMidiProcessor* addInterface (int width, int height)
    {
        // The test's interface stands alone: the product's own one goes first.
        auto* chain = product->getRootContainer()->getMidiProcessorChain();

        // Removing a child moves the later ones down, so index 0 is taken each time until the
        // count reaches zero.
        while (chain->getHandler()->getNumProcessors() > 0)
            chain->getHandler()->remove (chain->getChildProcessor (0));

        // So does the product's scripted look-and-feel, which the controller holds until a preset clears it.
        product->setScriptLookAndFeelObject (nullptr);

        // The fixture never deletes this module. It is handed to the chain on the next line, and
        // the returned pointer is for use only while the module stays there.
        auto* script = new JavascriptMidiProcessor (product.get(), "Interface");
        chain->getHandler()->add (script, nullptr);
        // The mark is what lets findFrontInterfaceProcessor pick this module out. The size has to
        // be set before an editor opens, because the editor takes its initial size from it.
        script->setIsFrontInterface (true);
        script->getScriptingContent()->width = width;
        script->getScriptingContent()->height = height;
        return script;
    }


    std::unique_ptr<FrontendProcessor> product;
};

// Calls createEditor directly, so the processor does not record the result as its active editor
// and the caller alone owns it. The cast yields null if the product makes another kind of editor.
std::unique_ptr<FrontendProcessorEditor> openEditor (FrontendProcessor& p)
{
    auto* editor = dynamic_cast<FrontendProcessorEditor*> (p.createEditor());
    return std::unique_ptr<FrontendProcessorEditor> (editor);
}

TEST (FrontendEditor, TheHostCanOpenOneSizedByTheInterface)
{
    EditorFixture f;
    EXPECT_TRUE (f.product->hasEditor());
    f.addInterface (813, 306);

    auto editor = openEditor (*f.product);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (f.product->getNumOpenEditors(), 1);
    EXPECT_EQ (editor->getScaleFactor(), 1.0f);
    EXPECT_EQ (editor->getWidth(), 813);
    EXPECT_EQ (editor->getHeight(), 306);
    // The root tile made its "InterfacePanel" through its own factory.
    auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile().getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTypeId().toString(), "InterfacePanel");
    EXPECT_EQ (panel->getParentTile(), &editor->getRootTile());
    EXPECT_EQ (panel->getInterfaceBounds(), juce::Rectangle<int> (0, 0, 813, 306));
    // It hosts the live interface of that script, filling the tile.
    ASSERT_NE (panel->getContentComponent(), nullptr);
    // The script pointer is cast to its ProcessorWithScriptingContent base so that both sides
    // compare as the same type. The null check on the root container only guards the lookup.
    EXPECT_EQ (panel->getContentComponent()->getScriptProcessor(), f.product->getRootContainer() != nullptr
                                                                      ? static_cast<ProcessorWithScriptingContent*> (
                                                                          JavascriptMidiProcessor::findFrontInterfaceProcessor (
                                                                              f.product->getMainSynthChain()))
                                                                      : nullptr);
    EXPECT_EQ (panel->getContentComponent()->getBounds(), panel->getLocalBounds());
    EXPECT_EQ (editor->getRootTile().getMainController(), f.product.get());
    EXPECT_FALSE (editor->getRootTile().showTitle());

    // The zoomed size comes out in whole pixels: 813 * 0.85 = 691.05 gives 691, and 306 * 0.85 =
    // 260.1 gives 260.
    editor->applyInterfaceScale (false, 0.85f);
    EXPECT_EQ (editor->getWidth(), 691);
    EXPECT_EQ (editor->getHeight(), 260);
    EXPECT_TRUE (editor->getContainer().getTransform() == juce::AffineTransform::scale (0.85f));

    // The editor must be destroyed before the count is read, since its destruction is what brings
    // the number of open editors back to 0.
    editor.reset();
    EXPECT_EQ (f.product->getNumOpenEditors(), 0);
}

TEST (FrontendEditor, TheInterfacePanelHearsZoomsAndExpansionsWhileItLives)
{
    // Replaces both callbacks with counters, so the test sees how often the panel is told without
    // the base class reacting.
    struct CountingPanel : public InterfaceContentPanel
    {
        using InterfaceContentPanel::InterfaceContentPanel;
        void globalScaleChanged (float) override { ++zooms; }
        void expansionPackLoaded (Expansion*) override { ++expansions; }
        int zooms = 0, expansions = 0;
    };

    EditorFixture f;
    auto* handler = ExpansionHandler::getForController (f.product.get());
    ASSERT_NE (handler, nullptr);
    test::PrivateTempFolder temp;
    FloatingTile tile (f.product.get(), nullptr);

    {
        CountingPanel panel (&tile);
        // Synchronous notification means the callback has run by the time the call returns, so the
        // count can be checked without pumping messages.
        f.product->setGlobalScaleFactor (1.25, juce::sendNotificationSync);
        EXPECT_EQ (panel.zooms, 1);

        Expansion e (f.product.get(), temp.get());
        handler->setCurrentExpansion (&e, juce::sendNotificationSync);
        // Clearing the expansion counts as a second load, hence the 2 below. It also stops the
        // handler from pointing at the local expansion once this block ends.
        handler->setCurrentExpansion (nullptr, juce::sendNotificationSync);
        EXPECT_EQ (panel.expansions, 2);
    }

    // A panel that is gone hears nothing.
    f.product->setGlobalScaleFactor (1.0, juce::sendNotificationSync);
}

TEST (FrontendEditor, SmallOrRepeatedZoomsChangeNothingUnlessForced)
{
    EditorFixture f;
    f.addInterface (400, 200);
    auto editor = openEditor (*f.product);

    // A factor of 0.2 or less is refused even with the force argument set to true, so both the
    // scale and the width keep their earlier values.
    for (auto tooSmall : { 0.2f, 0.1f, 0.0f, -1.0f })
    {
        editor->applyInterfaceScale (true, tooSmall);
        EXPECT_EQ (editor->getScaleFactor(), 1.0f);
        EXPECT_EQ (editor->getWidth(), 400);
    }

    // Puts the window out of step with its scale so that a skipped call can be told from an
    // applied one: unforced, 1.0 equals the current scale and the width stays 10; forced, it is
    // laid out again to 400.
    editor->setSize (10, 10);
    editor->applyInterfaceScale (false, 1.0f);
    EXPECT_EQ (editor->getWidth(), 10);
    editor->applyInterfaceScale (true, 1.0f);
    EXPECT_EQ (editor->getWidth(), 400);

    // The settings' zoom reaches an open editor.
    f.product->setGlobalScaleFactor (1.5, juce::sendNotificationSync);
    // The width is read after the queue has run, so an update that arrives as a message counts
    // too: 400 * 1.5 = 600.
    test::pumpMessages();
    EXPECT_EQ (editor->getWidth(), 600);
    f.product->setGlobalScaleFactor (1.0, juce::sendNotificationSync);
}

TEST (FrontendEditor, ASmallScaleOneDisplayOpensAt085)
{
    struct Case
    {
        int userAreaHeight;
        double displayScale;
        int editorHeight;
        float stored, expected;
    };

    // With a user area 768 high at display scale 1, an editor 729 high opens at 0.85 whatever was
    // stored, while one of 728 keeps its stored zoom, so the limit lies 40 below the area's
    // height. A display scale of 2 or a user area of 0 also keeps the stored value.
    for (const auto& c : { Case { 768, 1.0, 740, 1.0f, 0.85f }, Case { 768, 1.0, 729, 1.25f, 0.85f },
                           Case { 768, 1.0, 728, 1.25f, 1.25f }, Case { 768, 2.0, 740, 1.25f, 1.25f },
                           Case { 0, 1.0, 740, 1.0f, 1.0f } })
        EXPECT_EQ (FrontendProcessorEditor::chooseInitialScale (c.userAreaHeight, c.displayScale, c.editorHeight, c.stored),
                   c.expected) << c.userAreaHeight << " " << c.displayScale << " " << c.editorHeight;
}

TEST (FrontendEditor, LayoutPutsTheDebugBarAtTheBottomOfTheUnzoomedArea)
{
    EditorFixture f;
    f.addInterface (813, 306);
    auto editor = openEditor (*f.product);

    EXPECT_EQ (editor->getRootTile().getBounds(), juce::Rectangle<int> (0, 0, 813, 306));
    EXPECT_EQ (editor->getLoaderOverlay().getBounds(), juce::Rectangle<int> (0, 0, 813, 306));
    // The bar is 90 high and ends at the bottom edge: 306 - 90 = 216.
    EXPECT_EQ (editor->getDebugLoggerComponent().getBounds(), juce::Rectangle<int> (0, 216, 813, 90));
    EXPECT_FALSE (editor->getDebugLoggerComponent().isVisible());
    EXPECT_FALSE (editor->getDeactiveOverlay().isVisible());

    // With no task the loader overlay neither shows nor takes the interface's clicks.
    EXPECT_FALSE (editor->getLoaderOverlay().isVisible());
    juce::Component task;
    task.setSize (100, 50);
    editor->getLoaderOverlay().setDialog (&task);
    EXPECT_TRUE (editor->getLoaderOverlay().isVisible());
    // The task is a local component, so it is withdrawn from the overlay before it goes out of
    // scope.
    editor->getLoaderOverlay().setDialog (nullptr);
    EXPECT_FALSE (editor->getLoaderOverlay().isVisible());

    editor->applyInterfaceScale (false, 0.85f);
    // Dividing the whole-pixel window size by the zoom does not lead back to 813 by 306: 691 /
    // 0.85 is about 812.9 and becomes 812, and 260 / 0.85 is about 305.9 and becomes 305. The bar
    // therefore starts at 215.
    const auto w = (int) (691 / 0.85f), h = (int) (260 / 0.85f);
    EXPECT_EQ (editor->getContainer().getBounds(), juce::Rectangle<int> (0, 0, w, h));
    EXPECT_EQ (editor->getDebugLoggerComponent().getBounds(), juce::Rectangle<int> (0, h - 90, w, 90));
}

TEST (FrontendEditor, OverlaysAndTheLoggerBarDrawInTheAlertStyle)
{
    EditorFixture f;
    f.addInterface (400, 300);
    auto editor = openEditor (*f.product);

    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (&editor->getLoaderOverlay().getLookAndFeel()), nullptr);

    auto& bar = editor->getDebugLoggerComponent();
    bar.setVisible (true); // its controls come with the first showing
    // Asserted rather than expected, because the loop below would pass without checking anything
    // if the bar had no children.
    ASSERT_EQ (bar.getNumChildComponents(), 3);

    for (auto* child : bar.getChildren())
        EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (&child->getLookAndFeel()), nullptr) << child->getName();

    // The controller's own style is the plain global one.
    auto* main = f.product->getMainLookAndFeel();
    ASSERT_NE (main, nullptr);
    // Comparing typeid demands exactly this class; a dynamic_cast would also accept a class
    // derived from it.
    EXPECT_EQ (typeid (*main), typeid (GlobalTaivLookAndFeel));
}

TEST (FrontendEditor, AScriptLookAndFeelObjectStylesTheOverlays)
{
    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    EditorFixture f;
    auto* script = f.addInterface (400, 300);
    // Constructing the object is enough to change the controller's main style, as no call to
    // install it follows. The var holds a counted reference that keeps the object alive until the
    // test ends.
    const juce::var object (new SLAF (script, true));

    EXPECT_NE (dynamic_cast<SLAF::Laf*> (f.product->getMainLookAndFeel()), nullptr);

    {
        // The inner scope closes this editor before the object is cleared below, so no open editor
        // is still using the script's style at that point.
        auto editor = openEditor (*f.product);
        EXPECT_NE (dynamic_cast<SLAF::Laf*> (&editor->getLoaderOverlay().getLookAndFeel()), nullptr);
    }

    // Without the object the overlays and the main style are plain again.
    f.product->setScriptLookAndFeelObject (nullptr);
    auto* main = f.product->getMainLookAndFeel();
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (typeid (*main), typeid (GlobalTaivLookAndFeel));

    auto editor = openEditor (*f.product);
    EXPECT_EQ (dynamic_cast<SLAF::Laf*> (&editor->getLoaderOverlay().getLookAndFeel()), nullptr);
}

TEST (FrontendEditor, OverlayMessagesShowTheOverlay)
{
    EditorFixture f;
    auto editor = openEditor (*f.product);

    editor->overlayMessageSent (8, "The file x can't be found.");
    EXPECT_TRUE (editor->getDeactiveOverlay().isVisible());
    EXPECT_EQ (editor->getDeactiveOverlay().getText(), "The file x can't be found.");

    // Cleared, it goes at the first tick of its fade timer.
    editor->getDeactiveOverlay().setState (8, false);
    // Called by hand so the test needn't wait for the timer to fire.
    editor->getDeactiveOverlay().timerCallback();
    EXPECT_FALSE (editor->getDeactiveOverlay().isVisible());
}

TEST (FrontendEditor, QuestionsShowQuasiModallyOnTheOpenEditor)
{
    EditorFixture f;
    // Unlike openEditor, this goes through createEditorIfNeeded, which makes the processor
    // remember the editor as its active one.
    std::unique_ptr<FrontendProcessorEditor> editor (dynamic_cast<FrontendProcessorEditor*> (f.product->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    f.product->getDialogService().setAnswerer (std::make_unique<InteractiveDialogAnswerer> (f.product.get()));

    // Counting the answers shows that each question calls back once, not merely that it does. The
    // callbacks capture these locals by reference, so a question must be answered before the test
    // returns.
    int answers = 0;
    bool lastAnswer = true;
    juce::String name;

    f.product->getDialogService().askOkCancel ("Question", "Sure?", DialogService::Question,
                                              [&] (bool ok) { ++answers; lastAnswer = ok; });
    test::pumpMessages();

    auto* box = dynamic_cast<DialogBox*> (editor->getModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Question");
    ASSERT_EQ (box->getNumCustomComponents(), 1);
    auto* message = dynamic_cast<MessageWithIcon*> (box->getCustomComponent (0));
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getIconType(), (int) DialogService::Question);

    box->getButton ("OK")->triggerClick();
    // triggerClick only posts the click, so nothing has been answered yet when it returns. The
    // result is read after two pumps, which leaves room for messages posted while the click is
    // handled.
    test::pumpMessages();
    test::pumpMessages();
    EXPECT_EQ (answers, 1);
    EXPECT_TRUE (lastAnswer);
    EXPECT_EQ (editor->getModalComponent(), nullptr);

    // The name prompt: preset text, OK returns it.
    f.product->getDialogService().askForText ("Enter name for Node", "Enter it", "Node",
                                             [&] (bool ok, const juce::String& text) { if (ok) name = text; });
    test::pumpMessages();
    box = dynamic_cast<DialogBox*> (editor->getModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTextEditorContents ("Name"), "Node");
    box->getTextEditor ("Name")->setText ("MyNode", false);
    box->getButton ("OK")->triggerClick();
    test::pumpMessages();
    test::pumpMessages();
    EXPECT_EQ (name, "MyNode");

    // Closing the editor with a question open answers Cancel.
    f.product->getDialogService().askOkCancel ("Again", "?", DialogService::Info, [&] (bool ok) { ++answers; lastAnswer = ok; });
    test::pumpMessages();
    ASSERT_NE (editor->getModalComponent(), nullptr);
    // The processor still holds this editor as its active one and has to be told before the editor
    // is destroyed; JUCE asserts in the editor's destructor otherwise.
    f.product->editorBeingDeleted (editor.get()); // as a host's wrapper does first
    editor = nullptr;
    test::pumpMessages();
    // The first question gave one answer and this one the second; the name prompt in between does
    // not touch the counter.
    EXPECT_EQ (answers, 2);
    EXPECT_FALSE (lastAnswer);
}

TEST (FrontendEditor, IsTheModalWindowForDialogs)
{
    EditorFixture f;
    auto editor = openEditor (*f.product);

    // The implicit conversion compiles only while the editor derives publicly from
    // ModalBaseWindow.
    ModalBaseWindow* window = editor.get();
    EXPECT_EQ (window->getController(), static_cast<MainControllerBase*> (f.product.get()));
    EXPECT_EQ (window->getShadow().radius, 20);
    EXPECT_EQ (window->getShadow().colour, juce::Colours::black);
}

TEST (FrontendEditor, WithoutAnInterfaceTheSizeIsNotSetAndOpenGlOnlyWhenAsked)
{
    EditorFixture f;

    {
        auto editor = openEditor (*f.product);
        EXPECT_FALSE (editor->isUsingOpenGL());
        EXPECT_EQ (editor->getBaseWidth(), editor->getWidth());
    }

    // The flag is set while no editor is open, and the next editor to be opened picks it up.
    f.product->useOpenGL = true;
    auto editor = openEditor (*f.product);
    EXPECT_TRUE (editor->isUsingOpenGL());
}

TEST (FrontendEditor, StateBlockCarriesTheInterfaceValues)
{
    EditorFixture f;
    f.addInterface (100, 100);

    juce::MemoryBlock block;
    f.product->getStateInformation (block);
    const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
    const auto interfaceData = state.getChildWithName ("InterfaceData");
    // If the block could not be read, the tree and its child would be invalid and have no
    // children, so this stops the test before getChild is used.
    ASSERT_EQ (interfaceData.getNumChildren(), 1);
    EXPECT_EQ (interfaceData.getChild (0).getType().toString(), "Content");
    // The saved content is tied to its module by the name that addInterface gave the script.
    EXPECT_EQ (interfaceData.getChild (0).getProperty ("Processor").toString(), "Interface");
}

} // namespace
