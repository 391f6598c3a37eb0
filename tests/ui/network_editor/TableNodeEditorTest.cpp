/*
 * Builds the editors of table, slider pack and audio file nodes through the factory that
 * registration puts on the wrapper node, then checks layout, display type and data slot. The
 * editor and its node must agree on the slot, or edits would go to other data. Editors are
 * destroyed before the harness that holds their node.
 */
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/TableNodeEditors.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/SliderPack.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// Registration comes first because it supplies the factory called here. The result is null when
// the factory built another type, and the caller then owns nothing.
template <typename Editor> std::unique_ptr<Editor> makeEditorOf (NodeBase* n)
{
    registerNodeEditors();
    auto* w = dynamic_cast<WrapperNode*> (n);
    std::unique_ptr<juce::Component> c (w->extraComponentFactory (w->getObjectPtr(), nullptr));
    auto* e = dynamic_cast<Editor*> (c.get());

    // Ownership leaves c only after a successful cast. Otherwise c still deletes the component,
    // and nothing is owned twice.
    if (e != nullptr)
        c.release();

    return std::unique_ptr<Editor> (e);
}
} // namespace

TEST (TableNodeEditors, TheSliderBankShowsItsPackAboveItsOutputs)
{
    ControlSourceHarness h ("sliderbank");
    auto e = makeEditorOf<control::sliderbank_editor> (h.node());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getBounds(), juce::Rectangle<int> (0, 0, 256, 200));
    EXPECT_EQ (e->packEditor.getBounds(), juce::Rectangle<int> (0, 0, 256, 130));
    // The list starts where the pack ends, and 130 + 70 fills the height of 200. The wrapper below
    // reports 10 more than that.
    EXPECT_EQ (e->outputList.getBounds(), juce::Rectangle<int> (0, 130, 256, 70));
    EXPECT_NE (dynamic_cast<taiv::SliderPack*> (e->packEditor.getDisplay()), nullptr);
    EXPECT_NE (e->packEditor.getDragHandle(), nullptr);
    EXPECT_EQ (e->packEditor.getSlot(), data::getDataSlot (h.node()));
    EXPECT_EQ (dynamic_cast<WrapperNode*> (h.node())->getExtraComponentSize(), juce::Point<int> (256, 210));

    // The editor goes first, and the pump then runs messages it left behind while the node still
    // exists.
    e.reset();
    taiv::test::pumpMessages();
}

TEST (TableNodeEditors, TheFileAnalyserShowsItsModeAboveItsFile)
{
    ControlSourceHarness h ("file_analyser");
    auto e = makeEditorOf<control::file_analyser_editor> (h.node());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getBounds(), juce::Rectangle<int> (0, 0, 500, 128));
    EXPECT_EQ (e->mode.getBounds(), juce::Rectangle<int> (0, 0, 500, 28));
    EXPECT_EQ (e->fileEditor.getBounds(), juce::Rectangle<int> (0, 28, 500, 100));
    EXPECT_NE (dynamic_cast<taiv::MultiChannelAudioBufferDisplay*> (e->fileEditor.getDisplay()), nullptr);
    EXPECT_EQ (e->fileEditor.getExternalButton().getName(), "audiofile");
    EXPECT_EQ (e->fileEditor.getSlot(), data::getDataSlot (h.node()));

    EXPECT_EQ (e->mode.getNumItems(), 3);
    // The synchronous notification runs the change handler inside this call, so the property can
    // be read on the next line.
    e->mode.setText ("Length", juce::sendNotificationSync);
    EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), juce::String ("Length"));

    e.reset();
    taiv::test::pumpMessages();
}

TEST (TableNodeEditors, TablePackAndResizerNodesShowSlotEditorsWithTheirHandle)
{
    for (auto* id : { "cable_table", "cable_pack", "pack_resizer", "clone_pack" })
    {
        ControlSourceHarness h (id);
        auto e = makeEditorOf<data::ui::pimpl::editor_base> (h.node());
        ASSERT_NE (e, nullptr) << id;
        EXPECT_EQ (e->getSlot(), data::getDataSlot (h.node())) << id;
        EXPECT_NE (e->getDragHandle(), nullptr) << id;
        e.reset();
        taiv::test::pumpMessages();
    }
}
