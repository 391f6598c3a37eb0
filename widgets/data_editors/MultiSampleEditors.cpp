/*
 * Two editors for multi-sample slots, each placing a map display above a control that picks the
 * source. Both write the choice into the buffer as one string, a wildcard prefix followed by a
 * reference or a file path. The combo editor listens to that buffer and reads the string back into
 * its text, while the SFZ editor hands the buffer to its display and asks the display for it when
 * a file arrives.
 */
#include "widgets/data_editors/MultiSampleEditors.h"

#include "core/dialogs/DialogService.h"

namespace taiv
{

// At height 200 the control takes 28 pixels at y 172 and the display runs from y 10 to 162, which
// leaves a gap of 10. At height 30 nothing is left for the display, so its height becomes 0 rather
// than negative.
MultiSampleEditorLayout MultiSampleEditorLayout::compute (int w, int h, bool narrowControl)
{
    MultiSampleEditorLayout l;
    const int c = juce::jmin (h, 28);
    const int r = juce::jmax (0, h - c - 10);
    const int m = juce::jmin (r, 10);
    l.display = { 0, m, w, r - m };
    l.control = narrowControl ? juce::Rectangle<int> (5, h - c, juce::jmax (0, w - 10), c) : juce::Rectangle<int> (0, h - c, w, c);
    return l;
}

//==============================================================================
XYZSampleMapProviderEditor::XYZSampleMapProviderEditor (const juce::StringArray& references)
{
    // Ids start at 1 because a ComboBox uses 0 for no selection.
    for (int i = 0; i < references.size(); ++i)
        combo.addItem (references[i], i + 1);

    combo.setColour (juce::ComboBox::textColourId, juce::Colour (0xffaaaaaa));
    combo.addListener (this);
    addAndMakeVisible (display);
    addAndMakeVisible (combo);
}

XYZSampleMapProviderEditor::~XYZSampleMapProviderEditor()
{
    if (auto* b = buffer.get())
        b->getUpdater().removeEventListener (this);
}

// The listener leaves the old buffer before the pointer changes, or that buffer would go on
// calling this editor. Data of another type casts to null, which detaches the display too.
void XYZSampleMapProviderEditor::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    if (auto* old = buffer.get())
        old->getUpdater().removeEventListener (this);

    buffer = dynamic_cast<MultiChannelAudioBuffer*> (newData);

    if (auto* b = buffer.get())
        b->getUpdater().addEventListener (this);

    display.setComplexDataUIBase (buffer.get());
    refresh();
}

void XYZSampleMapProviderEditor::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayValue)
        refresh();
}

void XYZSampleMapProviderEditor::refresh()
{
    if (auto* b = buffer.get())
    {
        // "{XYZ::SampleMap}Piano" shows as "Piano". The text is set without notification, since
        // comboBoxChanged() would otherwise write it straight back into the buffer.
        const auto text = b->getAsString();

        if (text.contains (wildcard))
            combo.setText (text.fromFirstOccurrenceOf (wildcard, false, false), juce::dontSendNotification);
    }
}

void XYZSampleMapProviderEditor::comboBoxChanged (juce::ComboBox*)
{
    if (auto* b = buffer.get())
        b->setFromString (juce::String (wildcard) + combo.getText());
}

void XYZSampleMapProviderEditor::resized()
{
    const auto l = MultiSampleEditorLayout::compute (getWidth(), getHeight(), true);
    display.setBounds (l.display);
    combo.setBounds (l.control);
}

//==============================================================================
XYZSFZProviderEditor::XYZSFZProviderEditor (DialogService* dialogs)
    : dropTarget (dialogs)
{
    addAndMakeVisible (display);
    addAndMakeVisible (dropTarget);
}

void XYZSFZProviderEditor::resized()
{
    const auto l = MultiSampleEditorLayout::compute (getWidth(), getHeight(), false);
    display.setBounds (l.display);
    dropTarget.setBounds (l.control);
}

void XYZSFZProviderEditor::loadFile (const juce::File& f)
{
    if (auto* b = display.getBuffer())
        b->setFromString (juce::String (wildcard) + f.getFullPathName());
}

void XYZSFZProviderEditor::DropTarget::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff262626));
    g.fillRoundedRectangle (b, b.getHeight() / 2.0f);
    g.setColour (juce::Colour (0xff060609));
    g.drawRoundedRectangle (b.reduced (0.5f), b.getHeight() / 2.0f, 1.0f);

    float alpha = hover ? 0.8f : 0.6f;

    if (isMouseOver())
        alpha += 0.1f;

    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("Drop SFZ file or right click to open browser", getLocalBounds(), juce::Justification::centred, true);
}

bool XYZSFZProviderEditor::DropTarget::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file counts, and the extension test ignores case, so "A.SFZ" passes.
    return ! files.isEmpty() && juce::File (files[0]).hasFileExtension ("sfz");
}

void XYZSFZProviderEditor::DropTarget::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void XYZSFZProviderEditor::DropTarget::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void XYZSFZProviderEditor::DropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    hover = false;
    repaint();

    if (isInterestedInFileDrag (files))
        load (juce::File (files[0]));
}

void XYZSFZProviderEditor::DropTarget::load (const juce::File& f)
{
    if (auto* editor = findParentComponentOfClass<XYZSFZProviderEditor>())
        editor->loadFile (f);
}

void XYZSFZProviderEditor::DropTarget::mouseDown (const juce::MouseEvent&)
{
    if (dialogs == nullptr)
        return;

    // The weak reference lets the choice arrive after this component is gone. An empty File is
    // ignored, as loading it would replace the slot's string by the bare wildcard.
    juce::WeakReference<DropTarget> safe (this);
    dialogs->chooseFile ("Load SFZ file", {}, "*.sfz", false, [safe] (const juce::File& f)
                         {
                             if (auto* t = safe.get())
                                 if (f != juce::File())
                                     t->load (f);
                         });
}

} // namespace taiv
