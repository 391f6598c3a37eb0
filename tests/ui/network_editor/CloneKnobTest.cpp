/*
 * Checks how parameter knobs behave on nodes inside a clone container: which clone they report,
 * which drag sources they accept, and what a double click does in a clone other than the first.
 * The fixture builds two cloned chains with a probe each and a gain outside them. Each test puts
 * ParameterSlider objects straight on those nodes, without a network editor.
 */
#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/ParameterSlider.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A clone container "cl" of two chains with a probe each, beside a gain "outside". */
struct CloneKnobs : public ContainerTest
{
    // Both chains are in the tree and NumClones is 2, so p1 belongs to clone 0 and p2 to clone 1.
    CloneKnobs()
    {
        auto cl = container ("cl", "clone", { container ("ch1", "chain", { probe ("p1") }),
                                              container ("ch2", "chain", { probe ("p2") }) });
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "NumClones", nullptr);
        p.setProperty (ids::Value, 2.0, nullptr);
        cl.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);

        network = build ({ cl, makeNode ("outside", "core.gain") });
    }

    // Runs pending messages while the network still exists, since the base class is torn down only
    // after this body.
    ~CloneKnobs() override { taiv::test::pumpMessages(); }

    NodeBase* node (const char* id) { return network->findNodeById (id); }

    DspNetwork* network = nullptr;
};

struct Source
{
    // The drag source itself is a plain component without a node; its only link to one is the
    // NodeComponent it is a child of.
    explicit Source (NodeBase* n) : component (n) { component.addAndMakeVisible (source); }

    NodeComponent component;
    juce::Component source;
};
} // namespace

TEST_F (CloneKnobs, CloneIndexAndDropsAcrossTheBoundary)
{
    EXPECT_EQ (ParameterSlider::getCloneIndex (node ("p1")), 0);
    EXPECT_EQ (ParameterSlider::getCloneIndex (node ("p2")), 1);
    EXPECT_EQ (ParameterSlider::getCloneIndex (node ("outside")), -1);

    ParameterSlider first (node ("p1"), 0), second (node ("p2"), 0);
    Source outside (node ("outside")), sibling (node ("ch1"));
    using Details = juce::DragAndDropTarget::SourceDetails;
    const juce::var d;

    // The source sits on ch1, which is clone 0, while this knob is in clone 1.
    EXPECT_FALSE (second.isInterestedInDragSource (Details (d, &sibling.source, {})));
    EXPECT_TRUE (second.dragRefused) << "a knob in the second clone";

    EXPECT_FALSE (first.isInterestedInDragSource (Details (d, &outside.source, {})));
    EXPECT_TRUE (first.dragRefused) << "a source outside the clone container";

    // The refusal above left the flag set. Clearing it shows that an accepted source does not set
    // it again.
    first.dragRefused = false;
    EXPECT_TRUE (first.isInterestedInDragSource (Details (d, &sibling.source, {}))) << "a source in the same clone";
    EXPECT_FALSE (first.dragRefused);
}

TEST_F (CloneKnobs, ADoubleClickInALaterCloneOnlyPointsToTheFirst)
{
    auto answers = taiv::test::ScriptedDialogAnswerer::install (mc.getDialogService());

    ParameterSlider second (node ("p2"), 0);
    second.setSize (100, 66);
    // Marking the parameter as automated disables the knob, but only once the message has been
    // handled.
    node ("p2")->getParameterFromIndex (0)->data.setProperty (ids::Automated, true, nullptr);
    taiv::test::pumpMessages();
    ASSERT_FALSE (second.isEnabled());

    // The handler is called directly, so the test covers its answer while the knob is disabled.
    second.mouseDoubleClick (taiv::test::mouseEventAt (second, { 50.0f, 30.0f }, taiv::test::leftButton, { -1.0f, -1.0f }, 2));
    taiv::test::pumpMessages();

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Use the first clone");
    EXPECT_EQ (answers->asked[0].message, "Double click on the first clone parameter to remove the connection");
    // The dialog is the whole effect: the Automated flag set above has to survive it.
    EXPECT_TRUE ((bool) node ("p2")->getParameterFromIndex (0)->data[ids::Automated]) << "nothing is disconnected";
}
