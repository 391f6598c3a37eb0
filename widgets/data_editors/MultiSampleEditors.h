#pragma once

#include "widgets/data_editors/SimpleSampleMapDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class DialogService;

/** Lays a map display over a source control of at most 28 pixels at the
    bottom, as both multi-sample editors do. */
struct MultiSampleEditorLayout
{
    juce::Rectangle<int> display, control;

    static MultiSampleEditorLayout compute (int width, int height, bool narrowControl);
};

/** The editor of a "{XYZ::SampleMap}" slot: the map display and a combo box
    of the sample maps the pool holds; choosing one writes its reference into
    the slot. Message thread. */
class XYZSampleMapProviderEditor : public juce::Component,
                                   public ComplexDataUIBase::EditorBase,
                                   public ComplexDataUIUpdaterBase::EventListener,
                                   public juce::ComboBox::Listener
{
public:
    static constexpr const char* wildcard = "{XYZ::SampleMap}";

    /** The combo box lists the references, ids from 1, in the given order. */
    explicit XYZSampleMapProviderEditor (const juce::StringArray& sampleMapReferences);
    ~XYZSampleMapProviderEditor() override;

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void resized() override;

    juce::ComboBox& getComboBox() noexcept { return combo; }
    SimpleSampleMapDisplay& getDisplay() noexcept { return display; }

private:
    void refresh();

    juce::WeakReference<MultiChannelAudioBuffer> buffer;
    SimpleSampleMapDisplay display;
    juce::ComboBox combo;
};

/** The editor of a "{XYZ::SFZ}" slot: the map display and a drop target that
    takes one ".sfz" file (dropped or chosen through the dialog service). */
class XYZSFZProviderEditor : public juce::Component,
                             public ComplexDataUIBase::EditorBase
{
public:
    static constexpr const char* wildcard = "{XYZ::SFZ}";

    class DropTarget : public juce::Component,
                       public juce::FileDragAndDropTarget
    {
    public:
        explicit DropTarget (DialogService* d) : dialogs (d) {}

        void paint (juce::Graphics& g) override;
        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray&, int, int) override;
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray& files, int, int) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

        bool isHovering() const noexcept { return hover; }

    private:
        void load (const juce::File& f);

        DialogService* dialogs;
        bool hover = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DropTarget)
    };

    explicit XYZSFZProviderEditor (DialogService* dialogs = nullptr);

    void setComplexDataUIBase (ComplexDataUIBase* newData) override { display.setComplexDataUIBase (newData); }
    void resized() override;

    /** Writes the wildcard and the file's full path into the shown slot. */
    void loadFile (const juce::File& f);

    SimpleSampleMapDisplay& getDisplay() noexcept { return display; }
    DropTarget& getDropTarget() noexcept { return dropTarget; }

private:
    SimpleSampleMapDisplay display;
    DropTarget dropTarget;
};

} // namespace taiv
