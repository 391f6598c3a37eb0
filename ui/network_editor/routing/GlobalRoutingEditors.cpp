/*
 * Shows the state of global routing nodes: what a send or receive is connected to, with a status
 * line and a peak meter, and the value of a global cable. The display is polled: a timer tick
 * reads the peaks or the cable's value under the node's connection read lock, passes them to the
 * meter and asks for a repaint. The status text is worked out afresh during painting. A changed
 * connection value sets the meter up for the slot's channel count. getNode() can return null, so
 * its result is tested before use.
 */
#include "ui/network_editor/routing/GlobalRoutingEditors.h"

#include "widgets/markdown/MarkdownParser.h"

namespace scriptnode::routing
{

namespace
{
constexpr juce::uint32 panelFill = 0xff262626;
constexpr juce::uint32 panelOutline = 0xff060609;

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (panelFill));
    g.fillRect (area);
    g.setColour (juce::Colour (panelOutline));
    g.drawRect (area, 1);
}

/** A stereo meter's shown value: falls by 3 per tick, rises to the peak at once. */
float fallingValue (float shown, float peak) noexcept
{
    // The scale is linear, not decibels: a peak of 0 maps to -100 and 1 to 0. With -20 shown, a
    // peak of 0.5 gives max(-23, -50) = -23, while a peak of 0.9 gives -10 at once.
    return juce::jmax (shown - 3.0f, peak * 100.0f - 100.0f);
}
} // namespace

// Send and receive -------------------------------------------------------------

GlobalRoutingNodeBase::Editor::Editor (GlobalRoutingNodeBase* n) : SlotBaseEditor (n)
{
    // The base ran its own versions while it was built: the receive's filter
    // and the meter set-up apply from here.
    valueChanged (connectionValue);
    refreshSlotList();
    resized();
}

GlobalRoutingNodeBase::Editor::~Editor()
{
    // Runs while the derived part still exists; after this body, virtual calls no longer reach the
    // overrides of this class.
    detach();
}

// A null slot or one that is not a signal fails the cast and is refused. A source accepts any
// signal, a receive only a matching format.
bool GlobalRoutingNodeBase::Editor::isValidSlot (GlobalRoutingManager::SlotBase::Ptr slot)
{
    auto* n = getNode();
    auto* signal = dynamic_cast<GlobalRoutingManager::Signal*> (slot.get());

    if (n == nullptr || signal == nullptr)
        return false;

    if (n->isSource())
        return true;

    // Rate and channel count must be equal, but the source's block may be larger. A receive with
    // blocks of 512 accepts a source with 1024 and refuses one with 256.
    const auto mine = n->getConnectionSpecs();
    const auto& theirs = signal->getSourceSpecs();
    return theirs.sampleRate == mine.sampleRate && theirs.numChannels == mine.numChannels
           && theirs.blockSize >= mine.blockSize;
}

void GlobalRoutingNodeBase::Editor::valueChanged (juce::Value& v)
{
    // When the call is deferred, nothing below may run, because the rest changes components.
    if (deferToMessageThread())
        return;

    SlotBaseEditor::valueChanged (v);

    auto* n = getNode();

    if (n == nullptr)
        return;

    if (auto slot = n->getCurrentSlot())
    {
        const bool mono = slot->getSourceSpecs().numChannels == 1;
        meter.setType (mono ? taiv::VuMeter::MonoHorizontal : taiv::VuMeter::StereoHorizontal);

        // A stereo meter starts from the floor, so the bars do not fall from levels left by the
        // previous slot.
        if (! mono)
        {
            shown[0] = shown[1] = -100.0f;
            meter.setPeak (shown[0], shown[1]);
        }

        meter.setVisible (slot->hasLiveSource() && slot->getTargetNodes().size() > 0);
    }
}

// Takes no lock itself: paint() holds the connection read lock around the call, because the slot's
// sender and receivers are read here. The text is Markdown, with node ids in backticks. A send
// with one receiver names it, one with three gives "Connected to 3 targets".
juce::String GlobalRoutingNodeBase::Editor::getStatusText() const
{
    auto* n = getNode();

    if (n == nullptr)
        return {};

    auto result = n->getLastResult();

    if (result.isNotEmpty())
        return result;

    auto slot = n->getCurrentSlot();

    if (slot == nullptr)
        return {};

    auto* sender = slot->getSourceNode();
    const auto receivers = slot->getTargetNodes();

    if (sender == nullptr || receivers.isEmpty())
        return {};

    if (! n->isSource())
        return "Connected to `" + sender->getId() + "`";

    if (receivers.size() == 1)
        return "Connected to `" + receivers.getFirst()->getId() + "`";

    return "Connected to " + juce::String (receivers.size()) + " targets";
}

void GlobalRoutingNodeBase::Editor::paint (juce::Graphics& g)
{
    auto* n = getNode();

    if (n == nullptr)
        return;

    taiv::ReadWriteSpinLock::ScopedReadLock sl (n->getConnectionLock());

    auto area = getLocalBounds().withTrimmedTop (32).reduced (10);
    drawPanel (g, area.expanded (5));

    const auto text = getStatusText();

    if (text.isEmpty())
        return;

    taiv::MarkdownRenderer r ({});
    auto style = r.getStyleData();
    style.fontSize = 13.0f;
    r.setStyleData (style);
    r.setMarkdownText (text);

    // The trim keeps the text below the meter. In an editor at least 62 high the meter spans y =
    // 40 to 54, while the text starts at 32 + 10 + 20 = 62.
    auto textArea = area.withTrimmedTop (20).withTrimmedBottom (10).toFloat();
    r.getHeightForWidth (textArea.getWidth());
    r.draw (g, textArea);
}

void GlobalRoutingNodeBase::Editor::resized()
{
    auto* n = getNode();
    layoutTopRow (n != nullptr && n->isSource());

    const auto w = getWidth(), h = getHeight();
    const auto th = juce::jmin (h, 32);
    // The outer jmax calls keep a tiny editor from producing negative sizes. From a height of 62
    // on, the meter is 30 - 16 = 14 high.
    meter.setBounds (8, th + 8, juce::jmax (0, w - 16), juce::jmax (0, juce::jmin (h - th, 30) - 16));
}

void GlobalRoutingNodeBase::Editor::timerCallback()
{
    auto* n = getNode();

    if (n == nullptr)
        return;

    {
        // The enclosing braces release the lock before the repaint request; it is held only while
        // the slot is read.
        taiv::ReadWriteSpinLock::ScopedReadLock sl (n->getConnectionLock());

        if (auto slot = n->getCurrentSlot())
        {
            const auto gain = n->getGainValue();
            const auto left = slot->getPeak (0) * gain;
            const auto right = slot->getPeak (1) * gain;

            if (meter.getType() == taiv::VuMeter::StereoHorizontal)
            {
                shown[0] = fallingValue (shown[0], left);
                shown[1] = fallingValue (shown[1], right);
                meter.setPeak (shown[0], shown[1]);
            }
            else
            {
                // A mono meter gets the linear peak of channel 0, not the -100 to 0 scale of the
                // stereo branch, and has no fall-off here. It is written only when the value
                // differs from the last one.
                const auto v = juce::jmax (left, 0.0f);

                if (v != lastMono)
                {
                    lastMono = v;
                    meter.setPeak (v);
                }
            }
        }
    }

    // Requested on each tick with a node, even if the meter stood still, because the status line
    // has no change notification here.
    repaint();
}

// Cable ---------------------------------------------------------------------------

GlobalCableNode::Editor::Editor (GlobalCableNode* n) : SlotBaseEditor (n)
{
    meter.setType (taiv::VuMeter::MonoHorizontal);
    // Called here because a virtual call made while the base was being built could not reach this
    // class's resized().
    resized();
}

GlobalCableNode::Editor::~Editor()
{
    detach();
}

// Replaces and destroys any earlier handle; null just removes it. A handle that arrives after the
// layout takes the area stored by the last resized().
void GlobalCableNode::Editor::setDragHandle (std::unique_ptr<juce::Component> handle)
{
    dragHandle = std::move (handle);

    if (dragHandle != nullptr)
    {
        addAndMakeVisible (*dragHandle);
        dragHandle->setBounds (dragHandleArea);
    }
}

void GlobalCableNode::Editor::paint (juce::Graphics& g)
{
    drawPanel (g, meter.getBounds().expanded (5));
}

// Cuts strips from the top, each limited to the height that is left, so a short editor ends with
// empty areas. At a height of 140 the meter lies at y = 52 to 66 and the handle gets y = 86 to
// 140.
void GlobalCableNode::Editor::resized()
{
    layoutTopRow (true);

    auto b = getLocalBounds();
    b.removeFromTop (juce::jmin (b.getHeight(), 32));
    b.removeFromTop (juce::jmin (b.getHeight(), 10));
    meter.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 34)).reduced (10));
    b.removeFromTop (juce::jmin (b.getHeight(), 10));
    dragHandleArea = b;

    if (dragHandle != nullptr)
        dragHandle->setBounds (dragHandleArea);
}

namespace
{
// Depth first: the component itself, then each child's whole subtree in child order. The argument
// must not be null.
juce::Slider* findFirstSlider (juce::Component* c)
{
    if (auto* s = dynamic_cast<juce::Slider*> (c))
        return s;

    for (auto* child : c->getChildren())
        if (auto* s = findFirstSlider (child))
            return s;

    return nullptr;
}
} // namespace

void GlobalCableNode::Editor::timerCallback()
{
    auto* n = getNode();

    if (n == nullptr)
        return;

    {
        taiv::ReadWriteSpinLock::ScopedReadLock sl (n->getConnectionLock());

        // The node component holding this editor shows the "Value" knob only
        // while the output drives nothing: a driven node follows its cable.
        if (auto* holder = getParentComponent())
            if (auto* slider = findFirstSlider (holder))
                slider->setVisible (n->getModulationTargetHolder()->getTarget() == nullptr);

        if (auto cable = n->getCurrentCable())
        {
            const auto v = (float) cable->getValue();

            // lastValue starts at -1, so a first cable value of 0 still counts as a change and
            // reaches the meter.
            if (v != lastValue)
            {
                lastValue = v;
                meter.setPeak (v);
            }
        }
    }

    repaint();
}

} // namespace scriptnode::routing
