/*
 * Puts interchangeable overlays on a MIDI player: a drop area for files, a note view with a
 * draggable marker, and a loop recorder. The panel turns its index into an id from the factory,
 * builds that overlay for the connected player and passes on its own font and colours. The
 * overlays listen to the player for sequence changes but hold it only through a weak reference, so
 * code that needs the player checks for null first. User actions go back to the player as loads,
 * seeks or edits of its current sequence. The factory's registration order gives the panel index
 * its meaning.
 */
#include "ui/frontend/MidiOverlayPanel.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "pools/FileHandlerBase.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "ui/floating_tiles/JSONEditor.h"

namespace taiv
{

// The player may be null; the overlay then has nothing to listen to, and getPlayer() returns null
// for its whole life.
MidiPlayerBaseType::MidiPlayerBaseType (MidiPlayer* p)
    : player (p), font (Typefaces::getBoldFont (14.0f))
{
    if (p != nullptr)
        p->addSequenceListener (this);
}

// The player may have been destroyed before the overlay. The weak reference is null in that case,
// and there is no listener list left to leave.
MidiPlayerBaseType::~MidiPlayerBaseType()
{
    if (auto* p = player.get())
        p->removeSequenceListener (this);
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (MidiOverlayFactory)

MidiOverlayFactory::MidiOverlayFactory()
{
    // The position in this list is the index that createContentForIndex() receives: 0 is the drop
    // area, 1 the viewer, 2 the looper. Register new types at the end, since inserting one earlier
    // shifts what the later indexes select.
    registerOverlayType (&MidiFileDragAndDropper::create, "Drag 'n Drop");
    registerOverlayType (&SimpleMidiViewer::create, "Midi Viewer");
    registerOverlayType (&MidiLooper::create, "Looper");
}

MidiOverlayFactory::~MidiOverlayFactory()
{
    // Resets the stored instance pointer, so that a call during shutdown cannot get the deleted
    // factory back.
    clearSingletonInstance();
}

// Ids are not checked for duplicates. create() returns the first match, so a second type under an
// existing id would be listed but could not be created.
void MidiOverlayFactory::registerOverlayType (MidiPlayerBaseType* (*creator) (MidiPlayer*), const juce::Identifier& id)
{
    entries.add ({ CreateFunction (creator), id });
}

juce::Array<juce::Identifier> MidiOverlayFactory::getOverlayTypeIds() const
{
    juce::Array<juce::Identifier> ids;

    for (const auto& e : entries)
        ids.add (e.id);

    return ids;
}

MidiPlayerBaseType* MidiOverlayFactory::create (const juce::Identifier& id, MidiPlayer* player) const
{
    for (const auto& e : entries)
        if (e.id == id)
            return e.creator (player);

    return nullptr;
}

//==============================================================================
MidiFileDragAndDropper::MidiFileDragAndDropper (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    // These are defaults for an overlay used on its own; in a panel, createContentForIndex()
    // replaces them with the panel's style colours.
    setColour (bgColourId, juce::Colour (0x11000000));
    setColour (textColourId, juce::Colour (0xffffffff));
    setColour (itemColour3Id, juce::Colour (0xffffffff));
    setLookAndFeel (&defaultLookAndFeel);

    // Registering as a listener in the base constructor only covers later changes, so a sequence
    // that the player already holds is picked up here. In a constructor the call resolves to this
    // class's own version.
    currentSequenceChanged (p != nullptr ? p->getCurrentSequence() : nullptr);
}

MidiFileDragAndDropper::~MidiFileDragAndDropper()
{
    // The look and feel is a member and is destroyed before the Component base, which must not
    // refer to it any longer by then.
    setLookAndFeel (nullptr);
}

MainControllerBase* MidiFileDragAndDropper::getController() const
{
    auto* p = getPlayer();
    return p != nullptr ? p->getMainController() : nullptr;
}

juce::String MidiFileDragAndDropper::getText() const
{
    // With a sequence held, the area works in both directions, so the text offers the drag-out as
    // well as the drop.
    return currentSequence != nullptr ? "Drop MIDI file or Drag to external target" : "Drop MIDI file here";
}

void MidiFileDragAndDropper::paint (juce::Graphics& g)
{
    // The controller's script object is asked even when this area carries a
    // look-and-feel of its own; without one the Laf draws the default.
    auto* mc = asMainController (getController());

    if (mc != nullptr && mc->getScriptLookAndFeelObject() != nullptr)
    {
        // Lives for this one paint call only, so nothing has to be updated when the script object
        // appears or goes away; the next repaint asks again.
        ScriptingObjects::ScriptedLookAndFeel::Laf laf (mc);
        laf.drawMidiDropper (g, getLocalBounds().toFloat(), getText(), *this);
        return;
    }

    defaultLookAndFeel.drawMidiDropper (g, getLocalBounds().toFloat(), getText(), *this);
}

void MidiFileDragAndDropper::currentSequenceChanged (TaivMidiSequence::Ptr s)
{
    // Holding a counted pointer keeps the sequence alive for a drag-out until the next change or
    // clear. A null sequence is a valid argument and puts the area back in its empty state, with
    // the normal cursor.
    currentSequence = s;
    currentSequenceId = s != nullptr && ! s->getId().isNull() ? s->getId().toString() : juce::String();
    setMouseCursor (s != nullptr ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void MidiFileDragAndDropper::allSequencesCleared()
{
    currentSequence = nullptr;
    currentSequenceId = {};
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

bool MidiFileDragAndDropper::isMidiFileName (const juce::String& path)
{
    // Tests whether the extension contains the text, so both ".mid" and ".midi" pass. Only the
    // name is looked at; the file is neither opened nor required to exist.
    return juce::File::createFileWithoutCheckingPath (path).getFileExtension().contains ("mid");
}

bool MidiFileDragAndDropper::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Exactly one file is accepted, because filesDropped() loads just the first entry.
    return files.size() == 1 && isMidiFileName (files[0]);
}

void MidiFileDragAndDropper::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void MidiFileDragAndDropper::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

// The common end of a file drop, an item drop and the file dialog. Without a player the reference
// is ignored.
void MidiFileDragAndDropper::loadReference (const PoolHelpers::Reference& r)
{
    if (auto* p = getPlayer())
        p->loadMidiFile (r);
}

void MidiFileDragAndDropper::filesDropped (const juce::StringArray& files, int, int)
{
    loadReference (PoolHelpers::Reference (getController(), files.isEmpty() ? juce::String() : files[0], FileHandlerBase::MidiFiles));
    // Cleared here as well as in fileDragExit(), so the hover state ends with the drop whether or
    // not an exit call follows.
    hover = false;
    repaint();
}

void MidiFileDragAndDropper::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void MidiFileDragAndDropper::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

bool MidiFileDragAndDropper::isInterestedInDragSource (const SourceDetails& details)
{
    PoolHelpers::Reference r (details.description);

    // Only absolute paths are checked on disk. Other valid references go straight on to the file
    // type test, as they do not name a plain file location that could be tested here.
    if (! r.isValid() || (r.isAbsoluteFile() && ! r.getFile().existsAsFile()))
        return false;

    return r.getFileType() == FileHandlerBase::MidiFiles;
}

void MidiFileDragAndDropper::itemDropped (const SourceDetails& details)
{
    loadReference (PoolHelpers::Reference (details.description));
    hover = false;
    repaint();
}

void MidiFileDragAndDropper::chooseFileToLoad()
{
    auto* mc = getController();

    if (mc == nullptr)
        return;

    // The answer arrives through a callback, and the overlay may be gone by then, for example
    // after the panel has switched its index. The callback therefore goes through a weak reference
    // instead of using this directly.
    juce::WeakReference<MidiFileDragAndDropper> safeThis (this);

    mc->getDialogService().chooseFile ("Open MIDI File", mc->getProjectFileHandler().getSubDirectory (FileHandlerBase::MidiFiles),
                                       "*.mid", false, [safeThis] (const juce::File& f)
                                       {
                                           // An empty file means that nothing was chosen, and the
                                           // current sequence stays as it is.
                                           if (auto* d = safeThis.get(); d != nullptr && f != juce::File())
                                               d->loadReference (PoolHelpers::Reference (d->getController(), f.getFullPathName(),
                                                                                         FileHandlerBase::MidiFiles));
                                       },
                                       DialogService::whileAlive (this));
}

juce::File MidiFileDragAndDropper::writeDragFile() const
{
    auto* p = getPlayer();

    if (currentSequence == nullptr || p == nullptr)
        return {};

    // Works on a copy rebuilt from the exported tree, so the sequence the player is using is not
    // touched by the export.
    TaivMidiSequence::Ptr copy = new TaivMidiSequence();
    copy->restoreFromValueTree (currentSequence->exportAsValueTree());

    // Only the track the player shows goes out.
    const auto track = juce::jmax (0, checkedInt (p->getAttribute (MidiPlayer::CurrentTrack), 1) - 1);
    // The attribute counts tracks from 1 and the copy from 0, so a value of 3 becomes index 2. The
    // upper limit handles a sequence with fewer tracks: with two of them, index 2 is reduced to 1
    // and the last track goes out.
    auto kept = copy->getTrackCopy (juce::jmin (track, copy->getNumTracks() - 1));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (TaivMidiSequence::ticksPerQuarter);
    file.addTrack (kept);

    TaivMidiSequence::Ptr single = new TaivMidiSequence();
    single->loadFrom (file);
    // The new sequence was loaded from a bare MidiFile that was given just a tick resolution and
    // one track, so the id and the time signature have to be carried over by hand before writing.
    single->setId (copy->getId());
    single->setTimeSignature (copy->getTimeSignature());

    return single->writeToFile();
}

DelayedFunctionCaller* MidiFileDragAndDropper::externalDragEnded (const juce::File& tempFile)
{
    externalDrag = false;
    repaint();

    // The lambda holds its own copy of the file path, so the deletion does not depend on this
    // component. The file stays in place for 2000 ms after the drag, during which the receiving
    // application can still read it.
    return new DelayedFunctionCaller ([tempFile] { tempFile.deleteFile(); }, 2000);
}

// A right click loads and any other button drags out. The drag needs a held sequence and a file
// that was really written; otherwise the click does nothing.
void MidiFileDragAndDropper::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        chooseFileToLoad();
        return;
    }

    if (currentSequence == nullptr)
        return;

    const auto f = writeDragFile();

    if (f == juce::File())
        return;

    // Set before the drag starts, so that the reset in externalDragEnded() comes after it however
    // early the callback runs.
    externalDrag = true;
    repaint();

    juce::WeakReference<MidiFileDragAndDropper> safeThis (this);

    // The false argument tells the target that it may not move the file, which leaves the deletion
    // to the callback. If the overlay has been deleted during the drag, the callback schedules the
    // same delayed deletion itself, so the temporary file does not stay behind.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ f.getFullPathName() }, false, this, [safeThis, f]
    {
        if (auto* d = safeThis.get())
            d->externalDragEnded (f);
        else
            new DelayedFunctionCaller ([f] { f.deleteFile(); }, 2000);
    });
}

//==============================================================================
SimpleMidiViewer::SimpleMidiViewer (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    setColour (bgColourId, juce::Colour (0x1a000000));
    setColour (itemColour1Id, juce::Colour (0x99000000));
    setColour (itemColour2Id, juce::Colour (0xffffffff));
    setColour (itemColour3Id, juce::Colour (0x80000000));
    // Repaints every 50 ms to move the marker. The notes are not recalculated for this, as paint()
    // uses the cached rectangles.
    startTimer (50);
}

SimpleMidiViewer::~SimpleMidiViewer()
{
    stopTimer();
}

// The rectangles are scaled to the component's bounds, so they are rebuilt after a resize as well
// as after a sequence change. Clearing comes first: without a player or a sequence the list stays
// empty and the old notes disappear.
void SimpleMidiViewer::rebuildRectangles()
{
    rectangles.clearQuick();

    if (auto* p = getPlayer())
        if (auto s = p->getCurrentSequence())
            for (auto r : s->getRectangleList (getLocalBounds().toFloat()))
                rectangles.add (r);

    repaint();
}

void SimpleMidiViewer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColourId));

    for (auto r : rectangles)
    {
        g.setColour (findColour (itemColour1Id));
        g.fillRect (r);
        g.setColour (findColour (itemColour3Id));
        g.drawRect (r, 1.0f);
    }

    auto pos = dragPosition;

    // A drag position of -1 means that no drag is active, and the marker follows the player. Only
    // the fraction of the playback position counts: 2.25 becomes 0.25, which is x = 100 in a view
    // 400 pixels wide. A NaN position is drawn at the start.
    if (pos == -1.0)
    {
        auto* p = getPlayer();
        const auto playback = p != nullptr ? p->getPlaybackPosition() : 0.0;
        pos = std::isnan (playback) ? 0.0 : playback - std::floor (playback);
    }

    if (getHeight() > 0)
    {
        g.setColour (findColour (itemColour2Id));
        g.fillRect (juce::roundToInt (pos * getWidth()), 0, 1, getHeight());
    }
}

void SimpleMidiViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getPlayer();

    if (p == nullptr || getWidth() == 0)
        return;

    // Has to be read before stop() changes the play state, since mouseUp() uses it to decide
    // whether to resume and seek.
    wasPlaying = p->getPlayState() == MidiPlayer::PlayState::Play;

    // A player synced to the master clock is not stopped for the drag, and mouseUp() accordingly
    // does not restart it.
    if (! p->isSyncedToMasterClock())
        p->stop (0);

    // Positions are fractions of the width, so a click at x = 50 in a view 200 pixels wide gives
    // 0.25. The width check above prevents a division by zero.
    dragPosition = (double) e.x / (double) getWidth();
    repaint();
}

void SimpleMidiViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() == 0)
        return;

    dragPosition = (double) e.x / (double) getWidth();
    repaint();
}

void SimpleMidiViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* p = getPlayer();

    if (p != nullptr && getWidth() > 0)
    {
        dragPosition = (double) e.x / (double) getWidth();
        repaint();

        // Only a player that was playing when the mouse went down is moved; otherwise the drag
        // just shifts the marker for as long as it lasts. The restart comes before the position,
        // so the seek applies to a player that has already been told to play.
        if (wasPlaying)
        {
            if (! p->isSyncedToMasterClock())
                p->play (0);

            p->setAttribute (MidiPlayer::CurrentPosition, (float) dragPosition, juce::sendNotification);
        }
    }

    // Reset even if the player has gone in the meantime, so the marker follows playback again
    // instead of staying at the drag position.
    dragPosition = -1.0;
}

//==============================================================================
MidiLooper::MidiLooper (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    // The item ids are the bar counts themselves, and applyLength() calculates with them. A new
    // entry needs its number of bars as its id.
    lengthSelector.addItem ("1 Bar", 1);
    lengthSelector.addItem ("2 Bars", 2);
    lengthSelector.addItem ("4 Bars", 4);
    // Selected silently and before the listener is added, so that opening the overlay does not run
    // comboBoxChanged() and change the length of the player's current sequence.
    lengthSelector.setSelectedId (1, juce::dontSendNotification);
    lengthSelector.addListener (this);

    if (auto* mc = p != nullptr ? p->getMainController() : nullptr)
        lengthSelector.setLookAndFeel (mc->getMainLookAndFeel());

    lengthSelector.setColour (bgColourId, juce::Colour (0x00000000));
    lengthSelector.setColour (itemColour1Id, juce::Colour (0x66333333));
    lengthSelector.setColour (itemColour2Id, juce::Colour (0xfb111111));
    lengthSelector.setColour (itemColour3Id, juce::Colour (0x4cffffff));
    lengthSelector.setColour (textColourId, juce::Colour (0xffffffff));
    addAndMakeVisible (lengthSelector);

    for (auto* b : { &clearButton, &addButton, &undoButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
        b->setLookAndFeel (&buttonLookAndFeel);
    }

    setColour (bgColourId, juce::Colour (0x4c000000));
    setColour (textColourId, juce::Colour (0xffffffff));
    setColour (itemColour1Id, juce::Colour (0xffffffff));
    setColour (itemColour2Id, juce::Colour (0xffff0000));

    startTimer (30);
}

MidiLooper::~MidiLooper()
{
    stopTimer();
    // This look and feel came from the controller and not from the overlay, so the reference is
    // dropped here along with those of the buttons.
    lengthSelector.setLookAndFeel (nullptr);

    for (auto* b : { &clearButton, &addButton, &undoButton })
        b->setLookAndFeel (nullptr);
}

void MidiLooper::resized()
{
    const auto r = juce::jmin (getHeight(), 32);
    // The selector takes up to 128 pixels and each button up to 70 of what is left. At a width of
    // 300 the buttons get 70, 70 and 32; at 128 or less they get none, but never a negative width.
    auto x = juce::jmin (getWidth(), 128);
    lengthSelector.setBounds (0, 0, x, r);

    for (auto* b : { &addButton, &clearButton, &undoButton })
    {
        const auto w = juce::jmin (getWidth() - x, 70);
        b->setBounds (x, 0, w, r);
        x += w;
    }
}

void MidiLooper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColourId));

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The same limit of 32 pixels as in resized(), so the notes and the marker begin right below
    // the controls. At the preferred height of 92 this leaves 60 pixels for them.
    const auto r = juce::jmin (h, 32.0f);
    auto* p = getPlayer();

    if (p == nullptr)
        return;

    if (auto s = p->getCurrentSequence())
    {
        const juce::Rectangle<float> area (0.0f, r, w, h - r);
        const auto a = s->getRectangleList (area);
        // Null is accepted here and gives an empty list, so only the notes of the sequence are
        // drawn.
        const auto recorded = p->getListOfCurrentlyRecordedEvents();
        const auto b = recorded != nullptr ? recorded->getRectangleList (area) : juce::RectangleList<float>();

        g.setColour (findColour (itemColour1Id));

        for (auto rect : a)
            g.fillRect (rect);

        g.setColour (findColour (itemColour2Id));

        // Recorded notes are painted over the sequence in the second colour, but only where the
        // rectangles of the sequence cover them completely.
        for (auto rect : b)
            if (! a.isEmpty() && a.containsRectangle (rect))
                g.fillRect (rect);
    }

    const auto playback = p->getPlaybackPosition();
    const auto pos = std::isnan (playback) ? 0.0 : playback - std::floor (playback);
    const auto x = (float) (w * pos);

    g.setColour (findColour (itemColour1Id));
    g.drawLine (x, r, x, h, 2.0f);
}

void MidiLooper::applyLength (TaivMidiSequence& s) const
{
    // A bar counts as four quarters here. "2 Bars" gives 8 quarters, and in 4/4 the bar count
    // becomes 8 * 4 / 4 / 4 = 2.
    const auto quarters = (double) lengthSelector.getSelectedId() * 4.0;
    s.setLengthInQuarters (quarters);

    auto sig = s.getTimeSignature();

    // Guards the division by the nominator; without a positive one the bar count is left alone.
    if (sig.nominator > 0.0)
        sig.numBars = quarters * sig.denominator / 4.0 / sig.nominator;

    // sig is a local copy, so the new bar count takes effect only when it is written back.
    s.setTimeSignature (sig);
}

void MidiLooper::comboBoxChanged (juce::ComboBox*)
{
    // Changes the length of the loop already in the player. Without one, the selection still
    // counts for the next Add, which reads it in applyLength().
    if (auto* p = getPlayer())
        if (auto s = p->getCurrentSequence())
            applyLength (*s);
}

void MidiLooper::buttonClicked (juce::Button* b)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return;

    if (b == &clearButton)
    {
        // What the running pass holds goes too, or the next merge brings it back.
        p->clearRecordedEvents();
        p->flushEdit ({}, TaivMidiSequence::Default);
    }
    else if (b == &addButton)
    {
        TaivMidiSequence::Ptr s = new TaivMidiSequence();
        TaivMidiSequence::TimeSignature sig;
        s->setTimeSignature (sig);
        // The counter belongs to this overlay and only goes up, so its loops are named "Loop 1",
        // "Loop 2" and so on, even after a Clear or an Undo.
        s->setId ("Loop " + juce::String (loopCounter++));
        s->createEmptyTrack();
        applyLength (*s);
        p->addSequence (s, true);
    }
    else if (b == &undoButton)
    {
        // The player may have no undo manager, and the button then has no effect.
        if (auto* um = p->getUndoManager())
            um->undo();
    }
}

void MidiLooper::timerCallback()
{
    // Runs every 30 ms but repaints only while the player is not stopped, as the marker and the
    // recorded notes can move only then. Changes of the sequence itself repaint through the
    // listener callbacks.
    if (auto* p = getPlayer(); p != nullptr && p->getPlayState() != MidiPlayer::PlayState::Stop && p->getCurrentSequence() != nullptr)
        repaint();
}

//==============================================================================
MidiOverlayPanel::MidiOverlayPanel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    using CH = FloatingTileContent::ColourHolder;
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0x25000000));
    c.setDefaultColour (CH::textColour, juce::Colour (0xffffffff));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0xff888888));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0xff444444));
    c.setDefaultColour (CH::itemColour3, juce::Colour (0xffffffff));
}

int MidiOverlayPanel::getFixedHeight() const
{
    // The height follows the overlay now shown. Without one, for example when no player is
    // connected, it is 0.
    if (auto* overlay = dynamic_cast<MidiPlayerBaseType*> (getContent()))
        return overlay->getPreferredOverlayHeight();

    return 0;
}

juce::Component* MidiOverlayPanel::createContentForIndex (int index)
{
    auto* player = dynamic_cast<MidiPlayer*> (getConnectedProcessor());

    if (player == nullptr)
        return nullptr;

    auto* factory = MidiOverlayFactory::getInstance();
    const auto ids = factory->getOverlayTypeIds();
    // An index outside the list, such as -1 or 3 with three types, yields a null id and therefore
    // no content.
    const auto id = juce::isPositiveAndBelow (index, ids.size()) ? ids[index] : juce::Identifier();

    if (id.isNull())
        return nullptr;

    // The smart pointer deletes the overlay if it turns out not to be a component.
    // MidiPlayerBaseType does not derive from Component, so the cast goes across to the other base
    // of the same object.
    std::unique_ptr<MidiPlayerBaseType> overlay (factory->create (id, player));
    auto* component = dynamic_cast<juce::Component*> (overlay.get());

    if (component == nullptr)
        return nullptr;

    using CH = FloatingTileContent::ColourHolder;
    overlay->setFont (getFont());
    component->setColour (MidiPlayerBaseType::bgColourId, getStyleColour (CH::bgColour));
    component->setColour (MidiPlayerBaseType::itemColour1Id, getStyleColour (CH::itemColour1));
    component->setColour (MidiPlayerBaseType::itemColour2Id, getStyleColour (CH::itemColour2));
    component->setColour (MidiPlayerBaseType::textColourId, getStyleColour (CH::textColour));
    component->setColour (MidiPlayerBaseType::itemColour3Id, getStyleColour (CH::itemColour3));

    // Ownership passes to the caller with the returned pointer, which refers to the same object.
    overlay.release();
    return component;
}

// Lists the names in registration order, so each name stands at the index that
// createContentForIndex() expects.
void MidiOverlayPanel::listIndexNames (juce::StringArray& list)
{
    for (const auto& id : MidiOverlayFactory::getInstance()->getOverlayTypeIds())
        list.add (id.toString());
}

} // namespace taiv
