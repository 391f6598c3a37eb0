/*
 * Checks how a pressed parameter knob hands its parameter to a script component that waits for it,
 * and how a node's "Callback" property offers script functions to choose from. The fixture
 * compiles a small script and then builds one gain node in a network. The transfer tests name the
 * waiting component through pending(), press a temporary slider with pressKnob() and read the
 * component's script properties back. The last test needs no press: it opens a property row on the
 * same node.
 */
#include "dsp_network/Parameter.h"
#include "tests/scripting/processors/ScriptFxFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/NodePropertyComponent.h"
#include "ui/network_editor/ParameterTransfer.h"

using namespace scriptnode;

namespace
{
namespace ids = NetworkTreeIds;

/** A script effect with a knob, a combo box and a button, and a network
    "net" with a gain node "g" (parameter "Gain", 0..1). */
struct ParameterTransfers : public taiv::test::ScriptFxFixture
{
    ParameterTransfers()
    {
        // The three functions differ in argument count and scope, which the callback test relies
        // on: f and N.h take one argument, g takes two.
        auto r = compileWith ("const var knob = Content.addKnob(\"Knob\", 0, 0);\n"
                              "const var box = Content.addComboBox(\"Box\", 0, 0);\n"
                              "const var button = Content.addButton(\"Button\", 0, 0);\n"
                              "inline function f(a) { return a; }\n"
                              "inline function g(a, b) { return a + b; }\n"
                              "namespace N { inline function h(x) { return x; } }\n");
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

        network = fx->findOrCreateNetwork ("net");
        // The cast gives nullptr if the created object is no NodeBase; the first test asserts this
        // before it uses the node.
        gain = dynamic_cast<NodeBase*> (network->createAndAdd ("core.gain", "g", juce::var (network->getRootNode())).getObject());
    }

    taiv::ScriptingApi::Content::ScriptComponent* component (const char* name) const
    {
        return fx->getScriptingContent()->getComponentWithName (name);
    }

    juce::var property (const char* name, const char* id) const { return component (name)->getScriptObjectProperty (juce::Identifier (id)); }

    juce::ValueTree gainTree() const { return gain->getParameterFromName ("Gain")->data; }

    // Builds a fresh slider for the node's parameter 0 and presses and releases it at one point,
    // so no drag distance can change the parameter value. Whoever should receive the parameter has
    // to be set in pending() beforehand.
    void pressKnob()
    {
        ParameterSlider knob (gain, 0);
        knob.setSize (100, 66);
        knob.mouseDown (taiv::test::mouseEventAt (knob, { 50.0f, 20.0f }));
        knob.mouseUp (taiv::test::mouseEventAt (knob, { 50.0f, 20.0f }));
    }

    taiv::PendingParameterConnection& pending() { return fx->getPendingParameterConnection(); }

    DspNetwork* network = nullptr;
    NodeBase* gain = nullptr;
};
} // namespace

TEST_F (ParameterTransfers, AKnobPressGivesTheWaitingSliderTheParameter)
{
    ASSERT_NE (gain, nullptr);
    // The skew has to be in the tree before the press, since the press reads the range that is
    // handed over.
    gainTree().setProperty (ids::SkewFactor, 0.5, nullptr);
    gainTree().setProperty (ids::Value, 0.5, nullptr);

    struct Listener
    {
        juce::Array<void*> heard;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    } listener;

    auto& heard = listener.heard;
    pending().broadcaster.addListener (listener, [] (Listener& l, taiv::ScriptingApi::Content::ScriptComponent* c) { l.heard.add (c); }, false);
    pending().setWaitingComponent (component ("Knob"));

    pressKnob();

    EXPECT_EQ (property ("Knob", "text").toString(), "Gain");
    EXPECT_DOUBLE_EQ ((double) property ("Knob", "min"), 0.0);
    EXPECT_DOUBLE_EQ ((double) property ("Knob", "max"), 1.0);
    // A skew of 0.5 puts the middle of the travel at 0.5 ^ (1 / 0.5) = 0.25 of the range, which is
    // 0.25 for 0..1.
    EXPECT_DOUBLE_EQ ((double) property ("Knob", "middlePosition"), 0.25);
    EXPECT_NEAR ((double) component ("Knob")->getValue(), 0.5, 1e-6);
    EXPECT_EQ (property ("Knob", "processorId").toString(), "Script FX");
    EXPECT_EQ (property ("Knob", "parameterId").toString(), "Gain");

    EXPECT_EQ (pending().getWaitingComponent(), nullptr);
    // One call for setting the knob as waiting and one with nullptr when the press clears it. The
    // exact count also shows that adding the listener caused no call.
    ASSERT_EQ (heard.size(), 2);
    EXPECT_EQ (heard[1], nullptr);

    // A second press finds nothing waiting.
    component ("Knob")->setScriptObjectPropertyWithChangeMessage ("text", "Mine");
    // If the knob were still waiting, this press would replace "Mine" with "Gain" again.
    pressKnob();
    EXPECT_EQ (property ("Knob", "text").toString(), "Mine");
}

TEST_F (ParameterTransfers, ALinearRangeLeavesTheMiddleAlone)
{
    // The skew is not touched here, so the transfer must leave this property at whatever the
    // component had before.
    const auto before = property ("Knob", "middlePosition");
    pending().setWaitingComponent (component ("Knob"));
    pressKnob();

    EXPECT_EQ (property ("Knob", "middlePosition"), before);
    EXPECT_EQ (property ("Knob", "parameterId").toString(), "Gain");
}

TEST_F (ParameterTransfers, AComboBoxTakesTheValueNamesAndAButtonOnlyTheBasics)
{
    gain->getParameterFromName ("Gain")->valueNames = { "Off", "Half", "Full" };
    gainTree().setProperty (ids::SkewFactor, 0.5, nullptr);

    pending().setWaitingComponent (component ("Box"));
    pressKnob();
    EXPECT_EQ (property ("Box", "items").toString(), "Off\nHalf\nFull");
    EXPECT_EQ (property ("Box", "text").toString(), "Gain");

    // Read before the transfer, because the test compares against the button's own state and not
    // against a fixed value.
    const auto itemsOfButton = property ("Button", "items");
    pending().setWaitingComponent (component ("Button"));
    pressKnob();
    EXPECT_EQ (property ("Button", "text").toString(), "Gain");
    EXPECT_EQ (property ("Button", "parameterId").toString(), "Gain");
    EXPECT_EQ (property ("Button", "items"), itemsOfButton);
}

TEST_F (ParameterTransfers, NothingWaitingChangesNothing)
{
    const auto text = property ("Knob", "text");
    pressKnob();
    EXPECT_EQ (property ("Knob", "text"), text);

    // A waiting component that is gone is no component.
    ParameterSlider::ParameterLinkInfo info;
    info.text = "X";
    // A holder on which no component was ever set: applying the info must return without using
    // one.
    taiv::PendingParameterConnection holder;
    applyParameterToScriptComponent (holder, info);
    EXPECT_EQ (holder.getWaitingComponent(), nullptr);
}

TEST_F (ParameterTransfers, TheCallbackRowListsTheOneArgumentInlineFunctions)
{
    // g is left out because of its second argument, and h is listed with its namespace in front.
    EXPECT_EQ (NodePropertyComponent::getCallbackNames (gain), juce::StringArray ({ "f", "N.h" }));

    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "Callback", nullptr);
    p.setProperty (ids::Value, "N.h", nullptr);
    // The property joins the node's tree before the row is built, so that the row starts with
    // "N.h" as its stored value.
    gain->getValueTree().getOrCreateChildWithName (ids::Properties, nullptr).addChild (p, -1, nullptr);

    NodePropertyComponent row (gain, p);
    auto* box = dynamic_cast<juce::ComboBox*> (row.comp.editor.get());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumItems(), 2);
    // Item ids count from 1 in list order, so "N.h" after "f" has id 2. Id 0 would mean that
    // nothing is selected.
    EXPECT_EQ (box->getSelectedId(), 2);

    box->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (p[ids::Value], juce::var ("f"));
}
