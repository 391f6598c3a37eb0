/*
 * Shows an audio buffer as a waveform and turns mouse and drop actions into changes of that
 * buffer. A drop, the file dialog and a double click send it a reference string, and a moved area
 * sends it a range. The buffer's listener calls then lead back here: a load ends in refresh, which
 * copies the audio to the thumbnail, decides whether the loop is shown and reads the ranges, while
 * a modification only reads the ranges. Listener registration moves from one buffer to the next in
 * connectToBuffer.
 */
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "core/audio/AudioFormats.h"

#include "codec/brik/TaivLosslessAudioFormat.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"

namespace taiv
{
namespace
{

/** A loop arrow: a rounded loop with an arrowhead at its upper left, 58 by 38. */
juce::Path makeLoopIcon()
{
    juce::Path p;
    p.addRoundedRectangle (4.0f, 6.0f, 50.0f, 28.0f, 12.0f);
    juce::Path inner;
    inner.addRoundedRectangle (10.0f, 12.0f, 38.0f, 16.0f, 7.0f);
    p.addPath (inner);
    // Even-odd filling turns the inner rectangle into a hole, which leaves a ring 6 units thick.
    p.setUsingNonZeroWinding (false);
    p.addTriangle (8.0f, 0.0f, 22.0f, 9.0f, 8.0f, 18.0f);
    return p;
}

} // namespace

MultiChannelAudioBufferDisplay::MultiChannelAudioBufferDisplay (MultiChannelAudioBuffer* b)
{
    setColour (bgColour, juce::Colour (0xff555555));
    setSpecialLookAndFeel (new BufferLookAndFeel(), true);
    setOpaque (true);

    // Creates the area that readRanges and areaChanged reach as sampleAreas[0].
    addArea()->setEditable (true);
    addAreaListener (this);
    loopIcon = makeLoopIcon();

    // Comes last, because connecting runs a refresh that uses the thumbnail, the area and the
    // look-and-feel set up above.
    connectToBuffer (b);
}

MultiChannelAudioBufferDisplay::~MultiChannelAudioBufferDisplay()
{
    // Listening ends first, so that no buffer event reaches a half-destroyed display.
    if (auto* b = shownBuffer.get())
        b->getUpdater().removeEventListener (this);

    // With no buffer set, refresh empties the thumbnail.
    shownBuffer = nullptr;
    refresh();
    // Thumbnail and display let go of the look-and-feel before the base class that was given
    // ownership of it is destroyed.
    thumbnail->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    // From here on a refresh still waiting in the message queue finds a null reference and does
    // nothing.
    masterReference.clear();
}

void MultiChannelAudioBufferDisplay::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    // Null and other data types leave the current buffer connected. Disconnecting goes through
    // connectToBuffer with null.
    if (auto* b = dynamic_cast<MultiChannelAudioBuffer*> (newData))
        connectToBuffer (b);
}

void MultiChannelAudioBufferDisplay::setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn)
{
    // paintOverChildren looks for its text drawing in the thumbnail's look-and-feel, so the
    // thumbnail gets the same object as the display.
    thumbnail->setLookAndFeel (l);
    ComplexDataUIBase::EditorBase::setSpecialLookAndFeel (l, shouldOwn);
    setLookAndFeel (l);
}

void MultiChannelAudioBufferDisplay::connectToBuffer (MultiChannelAudioBuffer* b)
{
    // Connecting the same buffer again neither reloads the waveform nor registers the listener
    // twice.
    if (b == shownBuffer.get())
        return;

    if (auto* old = shownBuffer.get())
        old->getUpdater().removeEventListener (this);

    shownBuffer = b;
    // Runs for null as well, which clears the waveform of the buffer just left.
    bufferWasLoaded();

    if (b != nullptr)
        b->getUpdater().addEventListener (this);
}

void MultiChannelAudioBufferDisplay::setFileNameVisible (bool shouldShow)
{
    fileNameVisible = shouldShow;
    repaint();
}

void MultiChannelAudioBufferDisplay::bufferWasLoaded()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        refresh();
        return;
    }

    // The display may be deleted before the posted call runs, so the call holds it weakly and
    // checks again on the message thread.
    juce::WeakReference<MultiChannelAudioBufferDisplay> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* d = safe.get())
            d->refresh();
    });
}

void MultiChannelAudioBufferDisplay::refresh()
{
    // Holds the buffer for the whole refresh, where the weak member could turn null between two
    // uses.
    MultiChannelAudioBuffer::Ptr b (shownBuffer.get());

    if (b != nullptr)
    {
        // A channel the file lacks stays a void var: mono fills only the left one, and a buffer
        // without channels fills neither.
        juce::var left, right;

        {
            // A copy, not a view: the worker may still read it when the next
            // load swaps the file's audio out and frees it.
            const ReadWriteSpinLock::ScopedReadLock sl (b->getDataLock());
            auto& audio = b->getFileBuffer();
            const auto n = audio.getNumSamples();

            auto copyChannel = [&audio, n] (int c)
            {
                // The var returned below takes a counted reference to this object, so nothing here
                // has to delete it.
                auto* vb = new juce::VariantBuffer (n);

                if (n > 0)
                    juce::FloatVectorOperations::copy (vb->getWritePointer(), audio.getReadPointer (c), n);

                return juce::var (vb);
            };

            if (audio.getNumChannels() > 0)
            {
                left = copyChannel (0);

                if (audio.getNumChannels() > 1)
                    right = copyChannel (1);
            }
        }

        // An unknown rate leaves the thumbnail at the rate it had.
        if (b->getSampleRate() > 0.0)
            thumbnail->setSampleRate (b->getSampleRate());

        thumbnail->setBuffer (left, right);
    }
    else
        thumbnail->setBuffer ({}, {});

    auto showLoop = false;

    if (b != nullptr)
    {
        const auto loop = b->getLoopRange();
        const auto current = b->getCurrentRange();

        // The loop is shown only when it differs from the used range. With a range of 0 to 1000, a
        // loop from 200 to 600 is shown, one from 0 to 1000 is not, and one starting at 1000 is
        // not.
        if (! loop.isEmpty() && loop.getStart() < current.getEnd())
        {
            const auto inside = loop.getIntersectionWith (current);
            showLoop = inside.getStart() != current.getStart() || inside.getEnd() != current.getEnd();
        }
    }

    setShowLoop (showLoop);
    readRanges (nullptr);
}

void MultiChannelAudioBufferDisplay::setShowLoop (bool shouldShow)
{
    // Repaints only on a change, so repeated refreshes with the same loop state cost nothing here.
    if (shouldShow == loopVisible)
        return;

    loopVisible = shouldShow;
    SafeAsyncCall::repaint (this);
}

void MultiChannelAudioBufferDisplay::sampleIndexChanged (int sampleIndex)
{
    if (auto* b = shownBuffer.get())
    {
        const auto length = b->getCurrentRange().getLength();

        // The position is a fraction of the used range, not of the file: index 250 in a range of
        // 1000 samples gives 0.25. An empty range is skipped, as it would divide by zero.
        if (length > 0)
            setPlaybackPosition ((double) sampleIndex / (double) length);
    }
}

void MultiChannelAudioBufferDisplay::readRanges (SampleArea* skip)
{
    auto* area = sampleAreas[0];

    if (area == nullptr)
        return;

    auto* b = shownBuffer.get();
    // Without a buffer the area shrinks to an empty range.
    area->setSampleRange (b != nullptr ? b->getCurrentRange() : juce::Range<int>());
    area->repaint();
    layoutAreas (skip);
}

double MultiChannelAudioBufferDisplay::getSampleRate() const
{
    auto* b = shownBuffer.get();
    return b != nullptr ? b->getSampleRate() : 0.0;
}

void MultiChannelAudioBufferDisplay::areaChanged (AudioDisplayComponent*, int)
{
    // Only the buffer is changed here; its modification event brings the new range back through
    // readRanges.
    if (auto* b = shownBuffer.get())
        if (auto* area = sampleAreas[0])
            b->setRange (area->getSampleRange());
}

//==============================================================================
void MultiChannelAudioBufferDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    auto* b = shownBuffer.get();

    // The provider supplies the folder the dialog opens in, so a buffer without one cannot be
    // browsed for.
    if (b == nullptr || b->getProvider() == nullptr || dialogs == nullptr)
        return;

    // The choice may arrive after the buffer or the display is gone, so both are held weakly. The
    // file goes to the buffer that was shown at the click, even if the display has been connected
    // to another one since.
    juce::WeakReference<MultiChannelAudioBuffer> safeBuffer (b);
    juce::Component::SafePointer<juce::Component> safeThis (this);

    dialogs->chooseFile ("Load File", b->getProvider()->getRootDirectory(), fileWildcard, false,
                         [safeBuffer] (const juce::File& f)
                         {
                             if (auto* buffer = safeBuffer.get())
                                 if (f != juce::File())
                                     buffer->setFromString (f.getFullPathName());
                         },
                         [safeThis] { return safeThis != nullptr; });
}

void MultiChannelAudioBufferDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* b = shownBuffer.get())
        b->setFromString ({});
}

bool MultiChannelAudioBufferDisplay::acceptsAudioFile (const juce::String& path)
{
    // Tested before the File is built, because JUCE expects an absolute path there. Drag
    // descriptions that are not paths end here too.
    if (! (path.startsWithChar ('~') || path.startsWithChar ('/')))
        return false;

    const juce::File f (path);

    if (! f.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    taiv::audioformats::registerBasicFormats (formats);
    // The manager takes ownership of the format; false means it does not become the default one.
    formats.registerFormat (new brik::TaivLosslessAudioFormat(), false);
    // Only the extension decides; the content is not opened.
    return formats.findFormatForFileExtension (f.getFileExtension()) != nullptr;
}

bool MultiChannelAudioBufferDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Several files at once are refused, since the display holds one.
    return files.size() == 1 && acceptsAudioFile (files[0]);
}

void MultiChannelAudioBufferDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    if (auto* b = shownBuffer.get(); b != nullptr && ! files.isEmpty())
        b->setFromString (files[0]);
}

bool MultiChannelAudioBufferDisplay::isInterestedInDragSource (const SourceDetails& details)
{
    return acceptsAudioFile (details.description.toString());
}

void MultiChannelAudioBufferDisplay::itemDragEnter (const SourceDetails& details)
{
    dragHighlight = isInterestedInDragSource (details);
    repaint();
}

void MultiChannelAudioBufferDisplay::itemDragExit (const SourceDetails&)
{
    dragHighlight = false;
    repaint();
}

void MultiChannelAudioBufferDisplay::itemDropped (const SourceDetails& details)
{
    if (auto* b = shownBuffer.get())
        b->setFromString (details.description.toString());
}

//==============================================================================
juce::String MultiChannelAudioBufferDisplay::getDisplayedFileName (const juce::String& reference)
{
    if (reference == "-1")
        return {};

    // Backslashes become slashes first, so that one search finds the last separator.
    // "{A}drums\kick.wav" loses everything up to the brace, then the folder, and gives "kick.wav".
    auto name = reference.replaceCharacter ('\\', '/');

    if (name.containsChar ('}'))
        name = name.fromLastOccurrenceOf ("}", false, false);

    if (name.containsChar ('/'))
        name = name.fromLastOccurrenceOf ("/", false, false);

    return name;
}

void MultiChannelAudioBufferDisplay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColour));

    if (dragHighlight)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.drawRect (getLocalBounds(), 2);
    }
}

void MultiChannelAudioBufferDisplay::paintOverChildren (juce::Graphics& g)
{
    // Null when the look-and-feel has no thumbnail methods; hint and file name are then left out,
    // but the loop is still drawn.
    auto* laf = dynamic_cast<TaivAudioThumbnail::LookAndFeelMethods*> (&thumbnail->getLookAndFeel());
    auto* b = shownBuffer.get();
    const auto font = Typefaces::getBoldFont (14.0f);
    g.setFont (font);

    if (laf != nullptr)
    {
        static const juce::String hint (dropHint);
        const auto w = (int) std::ceil (font.getStringWidthFloat (hint));

        // The hint needs an empty buffer and enough width for its box of w + 20 with some space
        // around it.
        if (getWidth() > w + 30 && (b == nullptr || b->getBuffer().getNumSamples() == 0))
            laf->drawThumbnailText (g, *thumbnail, hint,
                                    juce::Rectangle<int> ((getWidth() - (w + 20)) / 2, (getHeight() - 20) / 2, w + 20, 20).toFloat());
    }

    // Drawn between the two texts, so the file name lies above what the base class paints and the
    // hint below it.
    AudioDisplayComponent::paintOverChildren (g);

    const auto name = b != nullptr ? getDisplayedFileName (b->getAsString()) : juce::String();

    if (laf != nullptr && fileNameVisible && name.isNotEmpty())
    {
        const auto w = (int) std::ceil (font.getStringWidthFloat (name));
        // The box starts w + 25 from the right edge and is w + 20 wide, which leaves a margin of 5
        // pixels.
        laf->drawThumbnailText (g, *thumbnail, name, juce::Rectangle<int> (getWidth() - w - 25, 5, w + 20, 20).toFloat());
    }

    if (! loopVisible)
        return;

    if (b != nullptr && b->getNumChannels() > 0 && b->getTotalLength() > 0)
    {
        const auto current = b->getCurrentRange();
        auto loop = b->getLoopRange();

        // An empty loop, or one that starts after the used range, is drawn as the used range
        // itself, so the markers have a valid place.
        if (loop.isEmpty() || loop.getStart() >= current.getEnd())
            loop = current;
        else
            loop = loop.getIntersectionWith (current);

        // The scale uses the whole file, because the waveform shows all of it. In a display 500
        // wide with 1000 samples, a loop from 200 to 600 covers pixels 100 to 300.
        const auto s = (float) getWidth() / (float) b->getTotalLength();
        loopPixelRange = { (float) loop.getStart() * s, (float) loop.getEnd() * s };
    }

    const auto x0 = loopPixelRange.getStart(), x1 = loopPixelRange.getEnd();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillRect ((int) x0, 0, 1, getHeight());
    g.fillRect ((int) x1, 0, 1, getHeight());

    juce::Path flags;
    // The two flags point into the loop, one to the right of its start and one to the left of its
    // end.
    flags.addTriangle (x0 + 1.0f, 0.0f, x0 + 11.0f, 0.0f, x0 + 1.0f, 10.0f);
    flags.addTriangle (x1, 0.0f, x1 - 10.0f, 0.0f, x1, 10.0f);
    g.fillPath (flags);

    // Moves the stored icon itself, so each paint fits it from where the last one left it. The
    // proportions are kept, so the icon needs no reset in between.
    loopIcon.applyTransform (loopIcon.getTransformToScaleToFit ({ x0 + 6.0f, 4.0f, 20.0f, 10.0f }, true));
    g.fillPath (loopIcon);
}

} // namespace taiv
