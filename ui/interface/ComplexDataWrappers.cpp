/*
 * Connects script tables, slider packs and audio waveforms to the editors that show them. Each
 * constructor builds an editor, hands it to the base class with setComponent(), applies the
 * properties and then looks for a look-and-feel. Later property changes arrive in
 * updateComponentProperty(), which mostly runs the base class first and then sets what is special
 * to the editor; a changed processor or data index leads on to updateComplexDataConnection(). User
 * edits travel the other way through listeners and callbacks, which the destructors detach.
 * Pointers to the editors are fetched again at each use, as the base class holds them.
 */
#include "ui/interface/ComplexDataWrappers.h"

#include "controller/MainController.h"
#include "core/ids/SampleIds.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "modules/ModulatorSynthVoice.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ValuePopup.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

namespace
{

using ScriptTableType = ScriptingApi::Content::ScriptTable;
using ScriptSliderPackType = ScriptingApi::Content::ScriptSliderPack;
using ScriptAudioWaveformType = ScriptingApi::Content::ScriptAudioWaveform;

/** The wrapper's local look-and-feel when it draws this editor, else the
    controller's global one when that does; null keeps the editor's own. */
template <class Methods>
juce::LookAndFeel* findComplexDataEditorLookAndFeel (juce::LookAndFeel* local, MainController* mc)
{
    // A null local look-and-feel fails this cast too, so it falls through to the global one
    // without a check of its own.
    if (dynamic_cast<Methods*> (local) != nullptr)
        return local;

    if (mc != nullptr)
        if (auto* global = mc->getMainLookAndFeel(); dynamic_cast<Methods*> (global) != nullptr)
            return global;

    return nullptr;
}

} // namespace

//==============================================================================
TableWrapper::TableWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* st = dynamic_cast<ScriptTableType*> (getScriptComponent());

    // Without a script table there is no editor and no registration, which is why the other
    // methods check getEditor() for null.
    if (st == nullptr)
        return;

    auto* mc = cc.getMainController();
    // Without a controller the editor gets no undo manager. The cast also turns missing data into
    // a null table.
    auto editor = std::make_unique<TableEditor> (mc != nullptr ? mc->getControlUndoManager() : nullptr,
                                                 dynamic_cast<Table*> (st->getShownData()));
    editor->setName (st->getName().toString());

    // The editor keeps this function, so it holds the wrapper weakly: a call after the wrapper has
    // gone returns a default-constructed result and does not touch a deleted object.
    juce::WeakReference<TableWrapper> safeThis (this);
    editor->setValueTextFunction ([safeThis] (float x, float y)
                                  {
                                      if (auto* w = safeThis.get())
                                          return w->getTextForTablePopup (x, y);

                                      return TableEditor::ValueTextFunction::result_type();
                                  });

    // Both registrations have a counterpart in the destructor. The editor's has to happen before
    // the std::move below, which empties the local pointer.
    st->addSourceListener (this);
    editor->addEditListener (this);
    setComponent (std::move (editor));
    // Runs after setComponent() because updateComponentProperty() can pass nothing to the editor
    // until getEditor() finds one.
    initAllProperties();

    auto* te = getEditor();

    if (auto* laf = findComplexDataEditorLookAndFeel<TableEditor::LookAndFeelMethods> (getLocalLookAndFeel(), mc))
        te->setSpecialLookAndFeel (laf, false);
}

TableWrapper::~TableWrapper()
{
    // The script component or the editor may be missing here, for instance after the constructor
    // returned early, so each is checked separately.
    if (auto* st = dynamic_cast<ScriptTableType*> (getScriptComponent()))
        st->removeSourceListener (this);

    if (auto* te = getEditor())
        te->removeEditListener (this);
}

void TableWrapper::updateComplexDataConnection()
{
    ScriptCreatedComponentWrapper::updateComplexDataConnection();
}

void TableWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    // The base class handles the property first, even when there is no editor; the switch adds
    // what a table editor needs on top.
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* te = getEditor();

    if (te == nullptr)
        return;

    switch (index)
    {
        // A different processor or a different table index both mean that another table may be
        // shown, so either one renews the connection.
        case processorIdIndex:
        case tableIndexIndex: updateComplexDataConnection(); break;
        case tooltipIndex: te->setTooltip (shownTextOf (newValue)); break;
        case bgColourIndex:
            te->setColour (TableEditor::bgColour, ScriptCreatedComponentWrapper::colourFromProperty (newValue));
            te->repaint();
            break;
        case itemColourIndex:
            te->setColour (TableEditor::fillColour, ScriptCreatedComponentWrapper::colourFromProperty (newValue));
            te->repaint();
            break;
        case itemColour2Index:
            te->setColour (TableEditor::lineColour, ScriptCreatedComponentWrapper::colourFromProperty (newValue));
            te->repaint();
            break;
        // The new value is not used: the snap values come from the script component, and anything
        // but an array leaves those of the editor as they are.
        case parameterIdIndex:
            // setSnapValues and setTablePopupFunction announce themselves this way.
            if (auto* st = dynamic_cast<ScriptTableType*> (getScriptComponent()); st != nullptr && st->getSnapValues().isArray())
                te->setSnapValues (st->getSnapValues());
            break;
        case customColoursIndex:
            te->setUseCustomColours ((bool) newValue);
            te->repaint();
            break;
        default: break;
    }
}

// Also serves the editor's value text function, so the popup and the editor's own text agree.
// Without a script table the default text is built from the edited table, or from null if there is
// no editor.
juce::String TableWrapper::getTextForTablePopup (float x, float y)
{
    if (auto* st = dynamic_cast<ScriptTableType*> (getScriptComponent()))
        return st->getTextForTablePopup (x, y);

    auto* te = getEditor();
    return ScriptTableType::getDefaultPopupText (te != nullptr ? te->getEditedTable() : nullptr, x, y);
}

juce::Point<int> TableWrapper::getValuePopupPosition (juce::Rectangle<int> bounds) const
{
    // popupPosition is relative to the editor, so adding the top left corner gives the position in
    // the coordinate space of the given bounds. With bounds at (100, 50) and a stored position of
    // (30, 20) the popup goes to (130, 70).
    return bounds.getTopLeft() + popupPosition;
}

void TableWrapper::pointDragStarted (juce::Point<int> position, float index, float value)
{
    // The popup sits 20 pixels above the point: a drag at (30, 40) stores (30, 20). Position and
    // text are set before showValuePopup(), since the popup obtains them through
    // getValuePopupPosition() and getTextForValuePopup().
    popupPosition = position.translated (0, -20);
    popupText = getTextForTablePopup (index, value);

    if (dynamic_cast<ScriptTableType*> (getScriptComponent()) != nullptr)
        showValuePopup();
}

void TableWrapper::pointDragged (juce::Point<int> position, float index, float value)
{
    if (dynamic_cast<ScriptTableType*> (getScriptComponent()) != nullptr)
    {
        popupText = getTextForTablePopup (index, value);
        showValuePopup();
    }

    // The position is stored even if no popup is open, so that one opened later starts from the
    // latest point.
    popupPosition = position.translated (0, -20);

    auto* popup = getCurrentPopup();
    auto* te = getEditor();

    if (popup == nullptr || te == nullptr)
        return;

    if (auto* tile = te->findParentComponentOfClass<FloatingTile>())
    {
        // The editor's bounds are relative to its parent, so the parent is the source of the
        // conversion. Passing the editor itself would add its offset twice.
        const auto bounds = tile->getLocalArea (te->getParentComponent(), te->getBounds());
        popup->setTopLeftPosition (getValuePopupPosition (bounds));
    }
}

void TableWrapper::pointDragEnded()
{
    // The popup outlasts the gesture for a short while, so the final value can still be read.
    startValuePopupRemoval (200);
}

// Shows the popup and schedules its removal in one call, whereas a drag leaves the removal to
// pointDragEnded(). The position is used as it comes, without the 20 pixel lift of a dragged
// point.
void TableWrapper::curveChanged (juce::Point<int> position, float curve)
{
    popupPosition = position;
    popupText = ScriptTableType::getCurveText (curve);
    showValuePopup();
    startValuePopupRemoval (200);
}

//==============================================================================
SliderPackWrapper::SliderPackWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* sp = dynamic_cast<ScriptSliderPackType*> (getScriptComponent());

    if (sp == nullptr)
        return;

    auto* data = sp->getShownPack();
    auto editor = std::make_unique<SliderPack> (data);
    // Listening starts on the same pack the editor was built with; later changes of the pack go
    // through updateComplexDataConnection().
    listenTo (data);

    editor->setName (sp->getName().toString());
    editor->setSliderWidths (sp->getWidthArray());

    // The editor is the wrapper's own and goes with it.
    editor->onEditToBeWritten = [this]
    {
        // The script component is looked up on each call and not captured, so an edit made after
        // it has gone is simply not reported.
        if (auto* shown = dynamic_cast<ScriptSliderPackType*> (getScriptComponent()))
            shown->usersEditToBeWritten();
    };
    editor->onEditPosted = [this] (const std::vector<std::pair<int, float>>& written)
    {
        // getEditor() needs no null check, because it is the editor itself that makes this call.
        if (auto* shown = dynamic_cast<ScriptSliderPackType*> (getScriptComponent()))
            shown->usersEditPosted (written, getEditor()->getData());
    };

    sp->addSourceListener (this);
    setComponent (std::move (editor));
    initAllProperties();

    auto* pack = getEditor();

    if (auto* laf = findComplexDataEditorLookAndFeel<SliderPack::LookAndFeelMethods> (getLocalLookAndFeel(), cc.getMainController()))
        pack->setSpecialLookAndFeel (laf, false);
}

SliderPackWrapper::~SliderPackWrapper()
{
    if (auto* sp = dynamic_cast<ScriptSliderPackType*> (getScriptComponent()))
        sp->removeSourceListener (this);

    // Passing null removes the registration with the current pack and adds no new one.
    listenTo (nullptr);
}

void SliderPackWrapper::listenTo (SliderPackData* d)
{
    // The old pack is left before the new one is joined, so calling this again with the same pack
    // still ends with one registration. The weak reference covers a pack that was deleted in the
    // meantime.
    if (auto* old = listenedData.get())
        old->getUpdater().removeEventListener (this);

    listenedData = d;
    setListenedPack (d);

    if (d != nullptr)
        d->getUpdater().addEventListener (this);
}

void SliderPackWrapper::updateComplexDataConnection()
{
    // The base class renews the connection first, then the listener follows to the pack the
    // component shows now. If it shows none, listening stops.
    ScriptCreatedComponentWrapper::updateComplexDataConnection();

    if (auto* sp = dynamic_cast<ScriptSliderPackType*> (getScriptComponent()))
        listenTo (sp->getShownPack());
}

void SliderPackWrapper::updateValue (const juce::var&)
{
    auto* sp = dynamic_cast<ScriptSliderPackType*> (getScriptComponent());
    auto* pack = getEditor();

    if (sp == nullptr || pack == nullptr)
        return;

    // A new buffer from the script (setValue with another count) sends the
    // data no event: the editor learns of the count here.
    if (auto* d = pack->getData(); d != nullptr && d->getNumSliders() != pack->getNumSliders())
        pack->rebuildSliders();

    pack->setSliderWidths (sp->getWidthArray());
    // The editor's bounds have not changed, so JUCE makes no resized() call of its own; without
    // this one the new widths would not be laid out.
    pack->resized();
}

// Reads all four colours from the properties, so updateComponent() and a change of any single
// colour can share it. The slider's standard colour ids carry them: item colour as thumb, second
// item colour as text box outline, text colour as track.
void SliderPackWrapper::updateColours()
{
    auto* pack = getEditor();

    if (pack == nullptr)
        return;

    pack->setColour (juce::Slider::thumbColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (itemColourIndex)));
    pack->setColour (juce::Slider::textBoxOutlineColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (itemColour2Index)));
    pack->setColour (juce::Slider::backgroundColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (bgColourIndex)));
    pack->setColour (juce::Slider::trackColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (textColourIndex)));
    pack->recolourSliders();
    pack->repaint();
}

void SliderPackWrapper::updateRange()
{
    auto* pack = getEditor();
    auto* sc = getScriptComponent();

    if (pack == nullptr || sc == nullptr)
        return;

    // A module's pack keeps the range the module gave it.
    if (sc->getConnectedProcessor() != nullptr)
        return;

    auto* d = pack->getData();

    if (d == nullptr)
        return;

    // Minimum, maximum and step go in together, so a change of one of them sends the whole range
    // again. The editor follows in the next line, after the data holds the new range.
    d->setRange (checkedDouble (getProperty (minIndex), 0.0), checkedDouble (getProperty (maxIndex), 1.0),
                 checkedDouble (getProperty (stepSizeIndex), 0.01));
    pack->applyDataRange();
}

void SliderPackWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    auto* pack = getEditor();

    // A pack without a parent shows all of itself, and would make a slider for
    // every bar of its full size: it takes its place once the content
    // component has put it where it shows (the content's update follows).
    const bool isPosition = index == xIndex || index == yIndex || index == widthIndex || index == heightIndex;

    // Returning here also skips the base class call, so the position does not reach the editor by
    // that way either.
    if (isPosition && pack != nullptr && pack->getParentComponent() == nullptr)
        return;

    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    if (pack == nullptr)
        return;

    switch (index)
    {
        case processorIdIndex:
        case sliderPackIndexIndex: updateComplexDataConnection(); break;
        case minIndex:
        case maxIndex:
        case stepSizeIndex: updateRange(); break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex: updateColours(); break;
        // This flag and the value overlay are stored in the pack data, while the mouse-up setting
        // belongs to the editor. Without data the two flags are dropped.
        case flashActiveIndex:
            if (auto* d = pack->getData())
                d->setFlashActive ((bool) newValue);
            break;
        case showValueOverlayIndex:
            if (auto* d = pack->getData())
                d->setShowValueOverlay ((bool) newValue);
            break;
        case mouseUpCallbackIndex: pack->setCallbackOnMouseUp ((bool) newValue); break;
        default: break;
    }
}

//==============================================================================
AudioWaveformWrapper::AudioWaveformWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* aw = dynamic_cast<ScriptAudioWaveformType*> (getScriptComponent());

    if (aw == nullptr)
        return;

    // A null processor fails the cast as well, so an unconnected component gets the buffer
    // display.
    if (auto* sampler = dynamic_cast<ModulatorSampler*> (aw->getConnectedProcessor()))
    {
        auto waveform = std::make_unique<SamplerSoundWaveform> (sampler);
        waveform->setName (aw->getName().toString());

        // Has to come before the SamplerListener is made: its constructor registers for area
        // changes only if the area is already editable, and otherwise dragged ranges would not
        // reach the sample.
        if (auto* area = waveform->getSampleArea (0))
            area->setEditable (true);

        waveform->scriptInterfaceMode = true;
        // Takes the raw pointer while the local unique_ptr still owns the waveform; after the
        // std::move below, get() would return null.
        samplerListener = std::make_unique<SamplerListener> (sampler, waveform.get());
        setComponent (std::move (waveform));
    }
    else
    {
        auto display = std::make_unique<MultiChannelAudioBufferDisplay> (aw->getShownBuffer());
        display->setName (aw->getName().toString());

        if (auto* mc = cc.getMainController())
            display->setDialogService (&mc->getDialogService());

        setComponent (std::move (display));
    }

    aw->addSourceListener (this);
    // The component and the sampler listener both exist by now, so properties applied here can
    // reach them, among them the sample index that updateComplexDataConnection() passes on to the
    // listener.
    initAllProperties();

    // The look-and-feel goes to the thumbnail inside the editor, not to the editor itself, unlike
    // with tables and slider packs.
    if (auto* laf = findComplexDataEditorLookAndFeel<TaivAudioThumbnail::LookAndFeelMethods> (getLocalLookAndFeel(), cc.getMainController()))
        if (auto* editor = getEditor())
            editor->getThumbnail().setLookAndFeel (laf);
}

AudioWaveformWrapper::~AudioWaveformWrapper()
{
    // Ends the sampler callbacks first, while the rest of the wrapper is still intact.
    samplerListener = nullptr;

    if (auto* aw = dynamic_cast<ScriptAudioWaveformType*> (getScriptComponent()))
        aw->removeSourceListener (this);
}

void AudioWaveformWrapper::updateComplexDataConnection()
{
    auto* aw = dynamic_cast<ScriptAudioWaveformType*> (getScriptComponent());

    // The component's type tells which kind the constructor chose. A sampler waveform is handled
    // completely in this block and does not reach the base class call below.
    if (auto* waveform = dynamic_cast<SamplerSoundWaveform*> (getComponent()))
    {
        auto* sampler = aw != nullptr ? dynamic_cast<ModulatorSampler*> (aw->getConnectedProcessor()) : nullptr;

        if (sampler == nullptr)
            return;

        const auto index = checkedInt (getProperty (sampleIndexIndex), -1);

        if (samplerListener != nullptr)
        {
            // Index -1 lets the listener follow the last played sound; index 3 turns that off and
            // pins the fourth sound.
            samplerListener->followLastPlayed = index == -1;
            samplerListener->fixedIndex = index;
        }

        // With -1 the listener picks the sound, so nothing is set here. An unchanged index is
        // skipped too; if another sound moves to that index, showFixedIndex() takes care of it.
        if (index == -1 || index == lastSampleIndex)
            return;

        ModulatorSamplerSound* sound = nullptr;

        // An index outside the map leaves the sound null: with 5 sounds, index 8 passes null to
        // the waveform.
        if (index >= 0 && index < sampler->getNumSounds())
            sound = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (index).get());

        waveform->setSoundToDisplay (sound, 0);
        lastSampleIndex = index;
        return;
    }

    ScriptCreatedComponentWrapper::updateComplexDataConnection();

    // The display keeps its buffer on a null object; a component that shows no
    // file must not go on showing the last one.
    if (aw != nullptr)
        if (auto* display = dynamic_cast<MultiChannelAudioBufferDisplay*> (getComponent()))
            if (aw->getShownData() == nullptr)
                display->connectToBuffer (nullptr);
}

//==============================================================================
AudioWaveformWrapper::SamplerListener::SamplerListener (ModulatorSampler* s, SamplerSoundWaveform* w)
    : sampler (s), sampleMap (s->getSampleMap()), waveform (w)
{
    if (auto* map = sampleMap.get())
        map->addListener (this);

    s->addChangeListener (this);

    if (auto* area = w->getSampleArea (0); area != nullptr && area->isEditable())
        w->addAreaListener (this);

    currentSound = findLastStartedSound();
}

AudioWaveformWrapper::SamplerListener::~SamplerListener()
{
    if (auto* s = sampler.get())
        s->removeChangeListener (this);

    if (auto* w = waveform.getComponent())
        w->removeAreaListener (this);

    if (auto* map = sampleMap.get())
        map->removeListener (this);

    currentSound = nullptr;
}

// Goes through the sounding voices and keeps the one started last. If voices 0, 1 and 2 started
// second, third and first, voice 1 replaces voice 0, and voice 2 does not replace it. Returns null
// when no voice plays.
ModulatorSamplerSound* AudioWaveformWrapper::SamplerListener::findLastStartedSound() const
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr)
        return nullptr;

    juce::SynthesiserVoice* last = nullptr;

    for (int i = 0; i < s->getNumVoices(); ++i)
        if (auto* v = s->getVoiceUnlocked (i); v != nullptr && v->getCurrentlyPlayingSound() != nullptr)
            if (last == nullptr || last->wasStartedBefore (*v))
                last = v;

    return last != nullptr ? dynamic_cast<ModulatorSamplerSound*> (last->getCurrentlyPlayingSound().get()) : nullptr;
}

void AudioWaveformWrapper::SamplerListener::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (! followLastPlayed)
        return;

    auto* w = waveform.getComponent();
    auto* sound = findLastStartedSound();

    // No playing sound leaves the last one on display, so the waveform does not vanish when the
    // voices stop. The same sound is not set again, as change messages can come for other reasons.
    if (w == nullptr || sound == nullptr || sound == currentSound.get())
        return;

    // Held by a counted pointer, so the sound stays alive and its address cannot pass to a new
    // sound and fool the comparison above.
    currentSound = sound;
    w->setSoundToDisplay (sound, 0);
}

void AudioWaveformWrapper::SamplerListener::areaChanged (AudioDisplayComponent*, int areaIndex)
{
    auto* w = waveform.getComponent();

    if (w == nullptr || w->getCurrentSound() == nullptr || w->getSampleArea (areaIndex) == nullptr)
        return;

    // Keeps the sound alive during the writes below, even if something they trigger makes the
    // waveform show another one.
    ModulatorSamplerSound::Ptr sound (w->getCurrentSound());
    const auto range = w->getSampleArea (areaIndex)->getSampleRange();
    const auto start = range.getStart(), end = range.getEnd();

    if ((bool) sound->getSampleProperty (SampleEntryIds::LoopEnabled))
    {
        const auto ls = checkedInt (sound->getSampleProperty (SampleEntryIds::LoopStart), 0);
        const auto le = checkedInt (sound->getSampleProperty (SampleEntryIds::LoopEnd), 0);
        // Moves an enabled loop inside the new range. A loop of 1000 to 5000 with a range of 2000
        // to 4000 becomes 2000 to 4000; with a range of 0 to 9000 it stays as it is, so widening
        // does not bring back a loop that was cut earlier.
        const auto newStart = juce::jmax (ls, start);
        const auto newEnd = juce::jmax (newStart, juce::jmin (juce::jmax (ls, le), end));
        sound->setSampleProperty (SampleEntryIds::LoopStart, newStart, true);
        sound->setSampleProperty (SampleEntryIds::LoopEnd, newEnd, true);
    }

    sound->setSampleProperty (SampleEntryIds::SampleStart, start, true);
    sound->setSampleProperty (SampleEntryIds::SampleEnd, end, true);
    w->readRanges (nullptr);
}

void AudioWaveformWrapper::SamplerListener::samplePropertyChanged (ModulatorSamplerSound* sound,
                                                                   const juce::Identifier& id, const juce::var&)
{
    using namespace SampleEntryIds;
    static const juce::Array<juce::Identifier> rangeIds { SampleStart, SampleEnd, SampleStartMod, LoopStart,
                                                          LoopEnd, LoopXFade, LoopEnabled };

    // Changes to other sounds or to properties without influence on the drawn ranges are ignored.
    if (auto* w = waveform.getComponent())
        if (rangeIds.contains (id) && sound == w->getCurrentSound())
            w->readRanges (nullptr);
}

// Called when the sample map or its sound count changes, as the same index may then mean another
// sound. It therefore sets the sound without comparing indices, and an index past the end shows
// null. In follow mode fixedIndex is -1 and nothing happens.
void AudioWaveformWrapper::SamplerListener::showFixedIndex()
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());
    auto* w = waveform.getComponent();

    if (fixedIndex == -1 || s == nullptr || w == nullptr)
        return;

    ModulatorSamplerSound* sound = nullptr;

    if (fixedIndex < s->getNumSounds())
        sound = dynamic_cast<ModulatorSamplerSound*> (s->getSound (fixedIndex).get());

    w->setSoundToDisplay (sound, 0);
    currentSound = sound;
}

void AudioWaveformWrapper::updateColours()
{
    auto* display = getEditor();

    if (display == nullptr)
        return;

    // The thumbnail draws its outline with id 1 and its fill with id 2.
    auto& thumbnail = display->getThumbnail();
    // The background belongs to the display, while outline, fill and text colours belong to the
    // thumbnail; this is why both are repainted.
    display->setColour (0, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (bgColourIndex)));
    thumbnail.setColour (TaivAudioThumbnail::outlineColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (itemColourIndex)));
    thumbnail.setColour (TaivAudioThumbnail::fillColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (itemColour2Index)));
    thumbnail.setColour (TaivAudioThumbnail::textColourId, ScriptCreatedComponentWrapper::colourFromProperty (getProperty (textColourIndex)));
    display->repaint();
    thumbnail.repaint();
}

void AudioWaveformWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* display = getEditor();

    if (display == nullptr)
        return;

    auto* area = display->getSampleArea (0);

    switch (index)
    {
        case enabledIndex:
            if (area != nullptr)
                area->setEnabled ((bool) newValue);
            break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex:
        case itemColour3Index: updateColours(); break;
        case processorIdIndex:
        case sampleIndexIndex: updateComplexDataConnection(); break;
        case opaqueIndex: display->setOpaque ((bool) newValue); break;
        case showLinesIndex:
        {
            // Works on a copy of the options, so the other render settings survive the change of
            // this one flag.
            auto o = display->getThumbnail().getRenderOptions();
            o.drawHorizontalLines = (bool) newValue;
            display->getThumbnail().setRenderOptions (o);
            display->getThumbnail().repaint();
            break;
        }
        case showFileNameIndex:
            // Applies to the buffer display; the cast makes it a no-op for a sampler waveform.
            if (auto* m = dynamic_cast<MultiChannelAudioBufferDisplay*> (display))
                m->setFileNameVisible ((bool) newValue);
            break;
        case enableRangeIndex:
            // Changes whether the area can be dragged; the listener registration made by
            // SamplerListener is not touched.
            if (area != nullptr)
                area->setEditable ((bool) newValue);
            break;
        default: break;
    }
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
