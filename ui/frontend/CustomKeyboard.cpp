/*
 * Draws a MIDI keyboard either from twelve pairs of key images or through a look-and-feel, and
 * decides for each mouse event who handles it. The shared keyboard state is the source of what is
 * held; its change messages trigger the repaints. A mouse press passes through the callback, then
 * the toggle mode, then the JUCE base class, and stops at the first that takes it. drawImageKey()
 * is the switch between the two drawing styles, and setUseCustomGraphics() turns it on only with a
 * full set of images.
 */
#include "ui/frontend/CustomKeyboard.h"

#include "core/ids/Typefaces.h"
#include "pools/ExpansionHandler.h"
#include "pools/FullInstrumentExpansion.h"
#include "ui/frontend/PresetHandler.h"

namespace taiv
{

CustomKeyboard::CustomKeyboard (MainControllerBase* mc)
    : juce::MidiKeyboardComponent (mc->getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard),
      controller (mc),
      state (mc->getKeyboardState())
{
    state.addChangeListener (this);
    setColour (whiteNoteColourId, juce::Colours::black);

    // The dialog rule first: a script's look-and-feel draws the keys when it can.
    laf = PresetHandler::makeDialogLookAndFeel (mc);

    // Ensures that the look-and-feel installed here implements the key drawing methods, which
    // getKeyboardMethods() looks for later.
    if (dynamic_cast<CustomKeyboardLookAndFeelBase*> (laf.get()) == nullptr)
        laf = std::make_unique<CustomKeyboardLookAndFeel>();

    setLookAndFeel (laf.get());

    setOpaque (true);
    juce::MidiKeyboardComponent::setKeyWidth (14.0f);
    setScrollButtonsVisible (false);
    setAvailableRange (9, 127);
    // The true lets the mouse position on a key influence the velocity in normal play; toggle mode
    // sends its own fixed 1.0.
    setVelocity (1.0f, true);
}

CustomKeyboard::~CustomKeyboard()
{
    // JUCE requires a look-and-feel to be detached from its components before it is deleted.
    setLookAndFeel (nullptr);
    state.removeChangeListener (this);
    laf = nullptr;
    upImages.clear();
    downImages.clear();
}

// Asks the look-and-feel in effect now, which need not be the one this class owns. It may lack the
// drawing methods, so callers test for null.
CustomKeyboardLookAndFeelBase* CustomKeyboard::getKeyboardMethods() const
{
    return dynamic_cast<CustomKeyboardLookAndFeelBase*> (&getLookAndFeel());
}

bool CustomKeyboard::isUsingFlatStyle() const
{
    auto* m = getKeyboardMethods();
    return m != nullptr && m->useFlatStyle;
}

int CustomKeyboard::getNoteAtPosition (juce::Point<float> pos) const
{
    // Black keys lie over the white ones, so they are asked first. Unlike
    // JUCE's own lookup this needs no desktop window above the keyboard.
    const auto start = juce::MidiKeyboardComponent::getRangeStart();
    const auto end = juce::MidiKeyboardComponent::getRangeEnd();

    for (const auto black : { true, false })
        for (int n = start; n <= end; ++n)
            if (juce::MidiMessage::isMidiNoteBlack (n) == black && getRectangleForKey (n).contains (pos))
                return n;

    // No key lies under the point; mouseDown() filters this value out with its range test.
    return -1;
}

juce::String CustomKeyboard::getOctaveName (int note)
{
    // Integer division gives the octave: note 60 becomes "C3" and note 0 becomes "C-2".
    return "C" + juce::String (note / 12 - 2);
}

void CustomKeyboard::mouseDown (const juce::MouseEvent& e)
{
    // A callback that returns true has used up the event, and neither toggling nor normal play
    // sees it.
    if (mouseCallback && mouseCallback (e, true))
        return;

    if (toggleMode)
    {
        const auto pos = e.getMouseDownPosition();

        if (! getLocalBounds().contains (pos))
            return;

        const auto note = getNoteAtPosition (pos.toFloat());

        if (! juce::isPositiveAndBelow (note, 128))
            return;

        const auto channel = juce::MidiKeyboardComponent::getMidiChannel();

        // The question goes to the displayed channels and the answer to the playing channel.
        // setMidiChannel() sets both together, so for a channel from 1 to 16 they agree.
        if (state.isNoteOnForChannels (getMidiChannelsToDisplay(), note))
            state.noteOff (channel, note, 1.0f);
        else
            state.noteOn (channel, note, 1.0f);

        return;
    }

    juce::MidiKeyboardComponent::mouseDown (e);
}

void CustomKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    // The base class would start and stop notes as the mouse slides over the keys, which would
    // upset the toggled ones.
    if (toggleMode)
        return;

    juce::MidiKeyboardComponent::mouseDrag (e);
}

void CustomKeyboard::mouseUp (const juce::MouseEvent& e)
{
    if (mouseCallback && mouseCallback (e, false))
        return;

    // Skipping the base class here is what leaves a toggled note held after the button is
    // released.
    if (toggleMode)
        return;

    juce::MidiKeyboardComponent::mouseUp (e);
}

void CustomKeyboard::paint (juce::Graphics& g)
{
    // Drawn before the base class paints the keys, so it lies behind them.
    if (! useCustomGraphics)
        if (auto* m = getKeyboardMethods())
            m->drawKeyboardBackground (g, this, getWidth(), getHeight());

    juce::MidiKeyboardComponent::paint (g);
}

// Returns true when image drawing is switched on, whether or not an image was found, so the
// callers do not draw a second key over it.
bool CustomKeyboard::drawImageKey (int note, juce::Graphics& g, juce::Rectangle<int> r, bool isDown)
{
    if (! useCustomGraphics)
        return false;

    g.setOpacity (1.0f);

    const auto& images = isDown ? downImages : upImages;
    // One set of images serves all octaves: notes 1, 13 and 61 all use image 1.
    const auto index = note % 12;

    if (index < images.size())
        if (auto* image = images.getReference (index).getData(); image != nullptr && image->isValid())
            g.drawImage (*image, r.toFloat(), juce::RectanglePlacement::stretchToFit);

    return true;
}

void CustomKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                    bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto r = area.toNearestInt();

    if (! drawImageKey (midiNoteNumber, g, r, isDown))
        if (auto* m = getKeyboardMethods())
            m->drawWhiteNote (&state, this, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown,
                              isOver, lineColour, textColour);

    // Notes divisible by 12 are the Cs. The label is drawn after the key in both styles and takes
    // a quarter of its height.
    if (midiNoteNumber % 12 == 0 && showOctaveNumber)
    {
        const auto w = r.getWidth(), h = r.getHeight();
        g.setFont (Typefaces::getBoldFont ((float) w / 3.0f));
        g.setColour (juce::Colour (0xff808080));
        g.drawText (getOctaveName (midiNoteNumber), r.getX(), (3 * h) / 4, w, h / 4, juce::Justification::centred, true);
    }
}

void CustomKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                    bool isOver, juce::Colour noteFillColour)
{
    const auto r = area.toNearestInt();

    if (! drawImageKey (midiNoteNumber, g, r, isDown))
        if (auto* m = getKeyboardMethods())
            m->drawBlackNote (&state, this, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown,
                              isOver, noteFillColour);
}

void CustomKeyboard::buttonClicked (juce::Button* b)
{
    // A button with another name than "OctaveUp" counts as the one for going down.
    const auto shift = b->getName() == "OctaveUp" ? 12 : -12;
    lowKey += shift;

    // The visible window spans 20 notes: a lowKey of 48 shows 48 to 67. Near the ends the limits
    // cut it to valid notes, so at 120 it shows 120 to 127.
    const auto low = juce::jlimit (0, 127, lowKey);
    const auto high = juce::jlimit (0, 127, lowKey + 19);

    if (juce::MidiKeyboardComponent::getRangeStart() != low || juce::MidiKeyboardComponent::getRangeEnd() != high)
        setAvailableRange (low, high);
}

void CustomKeyboard::changeListenerCallback (SafeChangeBroadcaster*)
{
    repaint();
}

void CustomKeyboard::setUseCustomGraphics (bool shouldUse)
{
    useCustomGraphics = shouldUse;

    if (! shouldUse)
        return;

    const auto prefix = FullInstrumentExpansion::getReferencePrefix (controller);

    for (int j = 0; j < 12; ++j)
    {
        for (auto* list : { &upImages, &downImages })
        {
            const auto name = prefix + (list == &upImages ? "keyboard/up_" : "keyboard/down_") + juce::String (j) + ".png";
            auto handle = ExpansionHandler::loadImageReference (controller, PoolHelpers::Reference (controller, name, FileHandlerBase::Images));

            // Grows the list up to slot j so that set() replaces an entry. A repeated call
            // therefore overwrites the earlier images instead of appending more.
            while (list->size() <= j)
                list->add ({});

            list->set (j, handle);

            // One missing or invalid image turns the image style off for the whole keyboard, and
            // the look-and-feel draws the keys again. The handles loaded so far stay in the lists
            // but are not used.
            if (handle.getData() == nullptr || ! handle.getData()->isValid())
            {
                useCustomGraphics = false;
                repaint();
                return;
            }
        }
    }

    repaint();
}

void CustomKeyboard::setRange (int low, int high)
{
    // The two ends are limited separately, so they may still cross. setRange (60, 40) stores 60
    // and 40 and shows key 60 alone; a high end of 200 is stored as 128 and shown as 127, the last
    // MIDI note.
    lowKey = juce::jlimit (0, 100, low);
    hiKey = juce::jlimit (10, 128, high);

    // A high end below the low one would make an inverted range: it shows the low key only.
    const auto top = juce::jmax (lowKey, juce::jmin (hiKey, 127));

    if (juce::MidiKeyboardComponent::getRangeStart() != lowKey || juce::MidiKeyboardComponent::getRangeEnd() != top)
        setAvailableRange (lowKey, top);
}

void CustomKeyboard::setMidiChannel (int channel)
{
    // The playing channel is forced into 1 to 16, the range JUCE accepts, while the display mask
    // below uses the channel as given. Channel 3 gives the mask 1 << 2 = 4.
    const auto clamped = juce::jlimit (1, 16, channel);

    if (clamped != juce::MidiKeyboardComponent::getMidiChannel())
        juce::MidiKeyboardComponent::setMidiChannel (clamped);

    // A channel outside 1 to 16 shows no held notes at all.
    setMidiChannelsToDisplay (channel >= 1 && channel <= 16 ? (1 << (channel - 1)) : 0);
}

void CustomKeyboard::setUseVectorGraphics (bool, bool useFlatStyle)
{
    if (auto* m = getKeyboardMethods())
        m->useFlatStyle = useFlatStyle;

    if (useFlatStyle)
        setColour (whiteNoteColourId, juce::Colours::transparentBlack);

    // A flat keyboard has transparent white keys and cannot promise to fill its area. Giving up
    // opacity makes JUCE paint what lies behind it first.
    setOpaque (! useFlatStyle);
    repaint();
}

} // namespace taiv
