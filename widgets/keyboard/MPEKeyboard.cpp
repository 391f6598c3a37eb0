/*
 * Turns presses and drags into MPE messages and draws the sounding notes, its own and incoming
 * ones, from one note list. A press enters its note in the list at once and then tells the
 * keyboard state; state callbacks go through pendingMessages, and applyMessage() later recognises
 * a note already listed by its channel and number. Drags change the notes their finger owns and
 * send bend, slide and pressure on each note's channel. The list belongs to the message thread, so
 * code on other threads may only push to the queue.
 */
#include "widgets/keyboard/MPEKeyboard.h"

namespace taiv
{

MPEKeyboard::MPEKeyboard (MainControllerBase* mc)
    : controller (mc),
      state (mc->getKeyboardState())
{
    setColour (bgColour, juce::Colours::black);
    setColour (keyOnColour, juce::Colour (0x80ffffff));
    setColour (dragColour, juce::Colours::white);
    setColour (waveColour, juce::Colour (0xff90ffb1));

    // The look-and-feel is a member, and the component keeps just a pointer to it, which is why
    // the destructor resets that pointer first.
    setLookAndFeel (&ownLookAndFeel);
    octaveUp.addListener (this);
    octaveDown.addListener (this);

    getTimer().startTimer (intervalMs);
    state.addMessageListener (this);
}

MPEKeyboard::~MPEKeyboard()
{
    setLookAndFeel (nullptr);
    // Unregistering comes before the queue is emptied, so that callbacks from the state do not
    // refill it.
    state.removeMessageListener (this);
    octaveUp.removeListener (this);
    octaveDown.removeListener (this);
    numNotes = 0;
    pendingMessages.drain ({});
    getTimer().stopTimer();
}

// The end of the range counts as a channel here, unlike in the usual half-open juce::Range. With 2
// to 16, channel 15 is followed by 16, and 16 by 2.
int MPEKeyboard::takeNextChannel()
{
    const auto c = nextChannelToUse;
    nextChannelToUse = c >= channelRange.getEnd() ? channelRange.getStart() : c + 1;
    return c;
}

bool MPEKeyboard::isBlackKey (int keyIndex) noexcept
{
    // Each group of 12 bits is one octave, 0x54A, with bits 1, 3, 6, 8 and 10 set for the black
    // keys. Bits count from the lowest visible key, so the pattern fits the notes when lowKey is a
    // multiple of 12, like the default 36. The bound keeps the shift below the width of an int.
    return juce::isPositiveAndBelow (keyIndex, 32) && ((0x54A54A >> keyIndex) & 1) != 0;
}

juce::Rectangle<float> MPEKeyboard::getKeyArea (int keyIndex) const
{
    const auto w = getKeyWidth();
    const auto h = (float) getHeight() * (isBlackKey (keyIndex) ? 0.5f : 1.0f);
    return { (float) keyIndex * w, 0.0f, w, h };
}

// Starts the note in the middle of its key: with 20 pixel keys and lowKey 36, note 38 is key 2,
// spanning 40 to 60, so x is 50. A note outside the view gets x = 0 and is skipped by paint(). The
// drag point starts at the same place, meaning no glide yet.
void MPEKeyboard::setGeometry (Note& n, int startY) const
{
    const auto index = n.noteNumber - lowKey;

    if (juce::isPositiveAndNotGreaterThan (index, numKeys))
    {
        const auto area = getKeyArea (index);
        n.startPoint = { (int) std::floor (area.getX() + area.getWidth() / 2.0f), startY };
    }
    else
    {
        n.startPoint = { 0, startY };
    }

    n.dragPoint = n.startPoint;
}

void MPEKeyboard::appendNote (const Note& n)
{
    // Further notes still sound; they are only not drawn.
    if (numNotes < maxNotes)
        notes[(size_t) numNotes++] = n;
}

// Fills the gap with the last note, so removal is quick but changes the order. Indices held across
// this call may then refer to another note.
void MPEKeyboard::removeNote (int index)
{
    if (! juce::isPositiveAndBelow (index, numNotes))
        return;

    --numNotes;
    notes[(size_t) index] = notes[(size_t) numNotes];
    notes[(size_t) numNotes] = {};
}

int MPEKeyboard::indexOfNote (int channel, int noteNumber) const
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].midiChannel == channel && notes[(size_t) i].noteNumber == noteNumber)
            return i;

    return -1;
}

//==============================================================================
void MPEKeyboard::mouseDown (const juce::MouseEvent& e)
{
    touchDown (e.source.getIndex(), e.mouseDownPosition, e.pressure);
}

void MPEKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    touchMoved (e.source.getIndex(), e.position, e.mouseDownPosition, e.pressure);
}

void MPEKeyboard::mouseUp (const juce::MouseEvent& e)
{
    touchUp (e.source.getIndex());
}

void MPEKeyboard::touchDown (int finger, juce::Point<float> downPosition, float p)
{
    const auto keyWidth = getKeyWidth();
    const auto downX = juce::roundToInt (downPosition.x);
    const auto index = keyWidth > 0.0f ? (int) std::floor ((float) downX / keyWidth) : 0;
    const auto noteNumber = lowKey + index;

    bool alreadyListed = false;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto& n = notes[(size_t) i];

        // A note that no finger owns yet, such as one from incoming MIDI, also counts as listed
        // when its key and channel match.
        if (n.noteNumber == noteNumber && n.midiChannel == nextChannelToUse
            && (n.fingerIndex == -1 || n.fingerIndex == finger))
            alreadyListed = true;
    }

    if (! alreadyListed)
    {
        Note n;
        n.isFromMouse = true;
        n.fingerIndex = finger;
        n.midiChannel = nextChannelToUse;
        n.noteNumber = noteNumber;
        n.strokeValue = 127;
        n.liftValue = 127;
        // Pressures of exactly 0 or 1 are not taken as a reading and give 0; 0.5 gives 63.
        n.pressureValue = (p > 0.0f && p < 1.0f) ? (int) std::floor (p * 127.0f) : 0;
        setGeometry (n, juce::roundToInt (downPosition.y));
        appendNote (n);
    }

    state.noteOn (nextChannelToUse, noteNumber, 1.0f);
    // Advance only now: the search, the new note and the note-on above must share one channel, or
    // the later note-off would miss the sounding note.
    takeNextChannel();
    repaint();
}

void MPEKeyboard::touchMoved (int finger, juce::Point<float> position, juce::Point<float> downPosition, float pressure)
{
    const auto keyWidth = getKeyWidth();
    const auto height = (float) juce::jmax (1, getHeight());

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (n.fingerIndex != finger)
            continue;

        n.dragPoint = position.toInt();

        const auto dx = juce::roundToInt (position.x - downPosition.x);
        // A drag across all 24 keys is worth 4096 steps, half of the upward bend range. One key to
        // the right gives floor(170.67) = 170, so glideValue is 8362; with a bend range of 48
        // semitones that is about one semitone per key. applyMessage() uses the same scale in
        // reverse.
        const auto bend = keyWidth > 0.0f ? std::floor ((float) dx / keyWidth / (float) numKeys * 4096.0f) : 0.0f;
        n.glideValue = 8192 + (int) juce::jlimit (-8192.0f, 8191.0f, bend);

        const auto dy = juce::roundToInt (position.y - downPosition.y);
        // Screen y grows downwards, so the negative factor makes an upward drag raise the value.
        // Half the height upwards gives 31.75, rounded to 32, so controller 74 is sent as 96; no
        // movement gives the centre, 64.
        n.slideValue = juce::jlimit (-64, 63, juce::roundToInt ((double) dy * -0.5 / height * 127.0)) + 64;

        if (pressure > 0.0f && pressure < 1.0f)
        {
            n.pressureValue = juce::jlimit (0, 127, (int) std::floor (pressure * 127.0f));
            sendToKeyboardState (juce::MidiMessage::channelPressureChange (n.midiChannel, n.pressureValue));
        }

        sendToKeyboardState (juce::MidiMessage::pitchWheel (n.midiChannel, n.glideValue));
        sendToKeyboardState (juce::MidiMessage::controllerEvent (n.midiChannel, 74, n.slideValue));
    }

    repaint();
}

void MPEKeyboard::touchUp (int finger)
{
    bool found = false;

    for (int i = 0; i < numNotes; ++i)
    {
        if (notes[(size_t) i].fingerIndex != finger)
            continue;

        // Copied by value because removeNote() overwrites this slot. Pressed notes carry a
        // liftValue of 127 and so release with velocity 1.0.
        const auto n = notes[(size_t) i];
        state.noteOff (n.midiChannel, n.noteNumber, (float) n.liftValue / 127.0f);
        removeNote (i);
        found = true;
        break;
    }

    // A release nobody owns means the notes lost track of their fingers:
    // silence them all rather than leave one hanging.
    if (! found)
    {
        for (int i = 0; i < numNotes; ++i)
        {
            const auto& n = notes[(size_t) i];
            state.noteOff (n.midiChannel, n.noteNumber, (float) n.liftValue / 127.0f);
        }

        for (auto& n : notes)
            n = {};

        numNotes = 0;
    }

    repaint();
}

void MPEKeyboard::sendToKeyboardState (const juce::MidiMessage& m)
{
    state.addMessageToQueue (m);
}

//==============================================================================
void MPEKeyboard::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // Limits keep the values valid for a MIDI message. A velocity that rounds to 0 makes a note-on
    // that JUCE reports as a note-off, so applyMessage() then removes the note.
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    pendingMessages.push (juce::MidiMessage::noteOn (juce::jlimit (1, 16, midiChannel), midiNoteNumber & 127, v));
    triggerAsyncUpdate();
}

void MPEKeyboard::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    pendingMessages.push (juce::MidiMessage::noteOff (juce::jlimit (1, 16, midiChannel), midiNoteNumber & 127, v));
    triggerAsyncUpdate();
}

void MPEKeyboard::handleMessage (const juce::MidiMessage& m)
{
    pendingMessages.push (m);
    triggerAsyncUpdate();
}

void MPEKeyboard::handleAsyncUpdate()
{
    if (! pendingMessages.wasUsed() || pendingMessages.getApproximateSize() == 0)
        return;

    pendingMessages.drain ([this] (juce::MidiMessage& m)
    {
        applyMessage (m);
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    repaint();
}

void MPEKeyboard::applyMessage (const juce::MidiMessage& m)
{
    const auto channel = m.getChannel();

    // Both ends are inclusive, matching takeNextChannel(). Messages without a channel report 0 and
    // are dropped while the range starts above 0.
    if (channel < channelRange.getStart() || channel > channelRange.getEnd())
        return;

    if (m.isNoteOn())
    {
        // Usually the echo of a press that touchDown() has already listed; adding it again would
        // draw the note twice and lose the link to the finger.
        if (indexOfNote (channel, m.getNoteNumber()) != -1)
            return;

        Note n;
        n.midiChannel = channel;
        n.noteNumber = m.getNoteNumber();
        n.strokeValue = m.getVelocity();
        n.liftValue = 0;

        const auto index = n.noteNumber - lowKey;
        const auto keyHeight = juce::isPositiveAndNotGreaterThan (index, numKeys) ? getKeyArea (index).getHeight() : 0.0f;
        setGeometry (n, (int) std::floor (keyHeight / 2.0f));
        appendNote (n);
        return;
    }

    if (m.isNoteOff())
    {
        // Runs backwards because removeNote() moves the last note into the gap, and that note has
        // already been checked.
        for (int i = numNotes; --i >= 0;)
            if (notes[(size_t) i].midiChannel == channel && notes[(size_t) i].noteNumber == m.getNoteNumber())
                removeNote (i);

        return;
    }

    const auto* data = m.getRawData();
    const auto keyWidth = getKeyWidth();

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (n.midiChannel != channel)
            continue;

        if (m.isPitchWheel())
        {
            // The low seven bits come first in the message: data 42 and 65 give 65 * 128 + 42 =
            // 8362. These channel-wide messages change every listed note on the channel.
            n.glideValue = data[2] * 128 + data[1];
            n.dragPoint.x = n.startPoint.x + (int) (keyWidth * (float) (n.glideValue - 8192) / 4096.0f * (float) numKeys);
        }
        else if (m.isChannelPressure())
        {
            n.pressureValue = data[1];
        }
        else if (m.isControllerOfType (74))
        {
            n.slideValue = data[2];
            // Measured against the start height: from y = 50, slide 96 moves the point to 0, the
            // top edge, and slide 32 moves it to 100.
            n.dragPoint.y = n.startPoint.y + (int) ((float) (n.slideValue - 64) * (-1.0f / 32.0f) * (float) n.startPoint.y);
        }
    }
}

void MPEKeyboard::buttonClicked (juce::Button* b)
{
    // Whole octaves keep the black-key pattern aligned with the notes.
    if (b == &octaveUp)
        lowKey = juce::jmin (108, lowKey + 12);
    else if (b == &octaveDown)
        lowKey = juce::jmax (0, lowKey - 12);

    repaint();
}

//==============================================================================
void MPEKeyboard::paint (juce::Graphics& g)
{
    auto* laf = dynamic_cast<MPEKeyboardLookAndFeel*> (&getLookAndFeel());

    // A look-and-feel of another type may be installed on the component; it cannot draw MPE keys,
    // so the built-in one steps in.
    if (laf == nullptr)
        laf = &ownLookAndFeel;

    laf->drawKeys (*this, g);

    for (int i = 0; i < numNotes; ++i)
    {
        const auto& n = notes[(size_t) i];
        const auto index = n.noteNumber - lowKey;

        if (! juce::isPositiveAndNotGreaterThan (index, numKeys))
            continue;

        const auto key = getKeyArea (index);

        if (! key.isEmpty())
            laf->drawPlayedNote (*this, g, n, key);
    }
}

void MPEKeyboard::DefaultLookAndFeel::drawKeys (MPEKeyboard& keyboard, juce::Graphics& g)
{
    const auto bg = keyboard.findColour (bgColour);
    const auto alpha = (float) bg.getAlpha();
    // The background is slightly more opaque at the top than at the bottom. The limits matter for
    // opaque colours: alpha 255 would become 280 and is held at 255, while the bottom gets 229.
    const auto top = bg.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) (alpha * 1.1f)));
    const auto bottom = bg.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) (alpha * 0.9f)));

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) keyboard.getHeight(), false));
    g.fillAll();

    const auto marks = keyboard.findColour (keyOnColour);
    const auto keyWidth = keyboard.getKeyWidth();

    for (int i = 0; i < numKeys; ++i)
    {
        const auto key = keyboard.getKeyArea (i);
        const auto noteNumber = keyboard.getRangeStart() + i;

        if (keyboard.isShowingOctaveNumbers() && noteNumber % 12 == 0)
        {
            g.setColour (marks);
            g.setFont (juce::jlimit (0.1f, 10000.0f, keyWidth / 2.5f));
            // Note 36 is labelled C1 and note 60 is C3.
            g.drawText ("C" + juce::String (noteNumber / 12 - 2),
                        key.withHeight (juce::jmax (0.0f, key.getHeight() - 10.0f)),
                        juce::Justification::centredBottom);
        }

        if (isBlackKey (i))
        {
            const auto x = key.getX() + keyWidth / 2.0f;
            g.setColour (marks);
            g.drawLine (x, 0.2f * keyWidth, x, key.getHeight() - 0.4f * keyWidth, 4.0f);
        }
        else
        {
            g.setColour (marks.withMultipliedAlpha (0.1f));
            g.fillRoundedRectangle (key.getX() + 4.0f, 3.0f, juce::jmax (0.0f, keyWidth - 8.0f),
                                    juce::jmax (0.0f, key.getHeight() - 6.0f), 0.2f * keyWidth);
        }
    }
}

void MPEKeyboard::DefaultLookAndFeel::drawPlayedNote (MPEKeyboard& keyboard, juce::Graphics& g, const Note& n,
                                                      juce::Rectangle<float> keyArea)
{
    const auto keyWidth = keyboard.getKeyWidth();
    const auto body = keyArea.reduced (4.0f, 3.0f);

    // The 0.1 floor keeps a note without pressure visible; full pressure makes it opaque.
    g.setColour (keyboard.findColour (dragColour).withAlpha ((float) n.pressureValue / 127.0f * 0.9f + 0.1f));
    g.fillRoundedRectangle (body, 0.2f * keyWidth);

    g.setColour (keyboard.findColour (waveColour));
    g.drawLine (n.startPoint.toFloat().x, n.startPoint.toFloat().y, (float) n.dragPoint.x, (float) n.dragPoint.y, 2.0f);

    g.setColour (juce::Colours::white.withAlpha ((float) n.strokeValue / 127.0f));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (n.dragPoint.toFloat()), 2.0f);
}

} // namespace taiv
