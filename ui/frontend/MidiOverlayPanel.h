#pragma once

#include "modules/MidiPlayer.h"
#include "ui/frontend/PanelWithProcessorConnection.h"
#include "widgets/MidiDropperView.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

class DelayedFunctionCaller;

/** Base of the overlays of a MIDI player: a weak reference to the player,
    registration as its sequence listener and the overlay's font.
    Message thread. */
class MidiPlayerBaseType : public MidiPlayer::SequenceListener
{
public:
    explicit MidiPlayerBaseType (MidiPlayer* player);
    ~MidiPlayerBaseType() override;

    virtual void currentSequenceChanged (TaivMidiSequence::Ptr) {}
    virtual void allSequencesCleared() {}
    virtual int getPreferredOverlayHeight() const { return 0; }

    void sequenceLoaded (TaivMidiSequence::Ptr newSequence) override { currentSequenceChanged (newSequence); }
    void sequencesCleared() override { allSequencesCleared(); }

    MidiPlayer* getPlayer() const { return player.get(); }

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

    /** The engine's five widget colour ids the overlays paint with. */
    enum ColourIds
    {
        bgColourId = 0xff123532,
        itemColour1Id = 0xff123533,
        itemColour2Id = 0xff123534,
        itemColour3Id = 0xff123535,
        textColourId = 0xff123536
    };

private:
    juce::WeakReference<MidiPlayer> player;
    juce::Font font;
};

/** The overlay types by id, in registration order; one per process. */
class MidiOverlayFactory : public juce::DeletedAtShutdown
{
public:
    using CreateFunction = std::function<MidiPlayerBaseType* (MidiPlayer*)>;

    MidiOverlayFactory();
    ~MidiOverlayFactory() override;

    void registerOverlayType (MidiPlayerBaseType* (*creator) (MidiPlayer*), const juce::Identifier& id);
    juce::Array<juce::Identifier> getOverlayTypeIds() const;

    /** A new overlay of that id for the player (the caller owns it); null for an unknown id. */
    MidiPlayerBaseType* create (const juce::Identifier& id, MidiPlayer* player) const;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (MidiOverlayFactory)

private:
    struct Entry
    {
        CreateFunction creator;
        juce::Identifier id;
    };

    juce::Array<Entry> entries;
};

/** Drops MIDI files onto the player and drags the current track out to other
    applications as a temporary MIDI file. */
class MidiFileDragAndDropper : public juce::Component,
                               public MidiPlayerBaseType,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget,
                               public MidiDropperView
{
public:
    using LookAndFeelMethods = MidiDropperView::LookAndFeelMethods;

    struct DefaultLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    explicit MidiFileDragAndDropper (MidiPlayer* player);
    ~MidiFileDragAndDropper() override;

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new MidiFileDragAndDropper (player); }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    int getPreferredOverlayHeight() const override { return 40; }
    void currentSequenceChanged (TaivMidiSequence::Ptr s) override;
    void allSequencesCleared() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** Whether a file of that name may be dropped: its extension holds "mid". */
    static bool isMidiFileName (const juce::String& path);

    /** Writes the current track of the held sequence to a temporary MIDI file
        for a drag to another application; an empty file without a sequence. */
    juce::File writeDragFile() const;

    /** The end of a drag-out: the file goes 2 seconds later, when the
        returned caller fires. */
    DelayedFunctionCaller* externalDragEnded (const juce::File& tempFile);

    /** Asks the dialog service for a file to load (the right-click menu). */
    void chooseFileToLoad();

    juce::Component& getDropperComponent() override { return *this; }
    bool isHovered() const override { return hover; }
    bool holdsSequence() const override { return currentSequence != nullptr; }
    bool isExternalDragActive() const override { return externalDrag; }
    juce::Font getDropperFont() const override { return getFont(); }
    TaivMidiSequence::Ptr getHeldSequence() const { return currentSequence; }
    juce::String getText() const;

private:
    MainControllerBase* getController() const;
    void loadReference (const PoolHelpers::Reference& r);

    bool hover = false;
    bool externalDrag = false;
    TaivMidiSequence::Ptr currentSequence;
    juce::String currentSequenceId;
    DefaultLookAndFeel defaultLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiFileDragAndDropper)
};

/** The notes of the current track with a playback marker that can be
    dragged to seek while the player plays. */
class SimpleMidiViewer : public juce::Component,
                         public MidiPlayerBaseType,
                         public juce::Timer
{
public:
    explicit SimpleMidiViewer (MidiPlayer* player);
    ~SimpleMidiViewer() override;

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new SimpleMidiViewer (player); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override { rebuildRectangles(); }
    void timerCallback() override { repaint(); }
    void currentSequenceChanged (TaivMidiSequence::Ptr) override { rebuildRectangles(); }
    void allSequencesCleared() override { rebuildRectangles(); }
    int getPreferredOverlayHeight() const override { return 80; }

    double getDragPosition() const noexcept { return dragPosition; }
    const juce::Array<juce::Rectangle<float>>& getRectangles() const noexcept { return rectangles; }

private:
    void rebuildRectangles();

    double dragPosition = -1.0;
    bool wasPlaying = false;
    juce::Array<juce::Rectangle<float>> rectangles;
};

/** Records loops: a bar-length selector and Add / Clear / Undo. */
class MidiLooper : public juce::Component,
                   public MidiPlayerBaseType,
                   public juce::Timer,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener
{
public:
    explicit MidiLooper (MidiPlayer* player);
    ~MidiLooper() override;

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new MidiLooper (player); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void currentSequenceChanged (TaivMidiSequence::Ptr) override { repaint(); }
    void allSequencesCleared() override { repaint(); }
    int getPreferredOverlayHeight() const override { return 92; }
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    juce::ComboBox& getLengthSelector() noexcept { return lengthSelector; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }

private:
    void applyLength (TaivMidiSequence& s) const;

    BlackTextButtonLookAndFeel buttonLookAndFeel;
    int loopCounter = 1;
    juce::ComboBox lengthSelector { "Loop Length" };
    juce::TextButton clearButton { "Clear" }, addButton { "Add" }, undoButton { "Undo" };
};

/** "MidiOverlayPanel": one overlay of a MIDI player, chosen by index. */
class MidiOverlayPanel : public PanelWithProcessorConnection
{
public:
    explicit MidiOverlayPanel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("MidiOverlayPanel")

    int getFixedHeight() const override;
    juce::Identifier getAcceptedTypeId() const override { return "MidiPlayer"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override { listModulesOfType<MidiPlayer> (list); }
    void listIndexNames (juce::StringArray& list) override;
    bool usesIndex() const override { return true; }
};

} // namespace taiv
