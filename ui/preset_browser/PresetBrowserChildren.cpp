/*
 * Supplies the small widgets of the preset browser: a base that finds the browser and its drawing
 * methods, editable labels, a search bar and a row of clickable tags. The widgets draw through
 * getMethods(), so a look set on the browser reaches them without being passed along. The tag row
 * listens to the user preset handler: a changed list rebuilds its tags, and a loaded preset marks
 * those stored in its file. A click on a tag then takes one of two paths, either rewriting the
 * loaded file's tags or changing the selection sent to the listeners.
 */
#include "ui/preset_browser/PresetBrowserChildren.h"

#include "controller/PresetBrowserFiles.h"
#include "ui/preset_browser/PresetBrowser.h"

namespace taiv
{

PresetBrowserChildComponentBase::PresetBrowserChildComponentBase (PresetBrowser* b)
    : browser (b)
{
}

PresetBrowserChildComponentBase::~PresetBrowserChildComponentBase() = default;

PresetBrowser* PresetBrowserChildComponentBase::getPresetBrowser() const
{
    // Gives null when the component is gone or is not a PresetBrowser, so callers test the result.
    return dynamic_cast<PresetBrowser*> (browser.getComponent());
}

PresetBrowserLookAndFeelMethods& PresetBrowserChildComponentBase::getMethods() const
{
    if (auto* b = getPresetBrowser())
        return b->getMethods();

    // Static because a reference is returned: it must outlive the call, and all widgets without a
    // browser share it.
    static DefaultPresetBrowserLookAndFeel fallback;
    return fallback;
}

//==============================================================================
NiceLabel::NiceLabel() = default;

juce::TextEditor* NiceLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();

    if (editor->getLeftIndent() != 4 || editor->getTopIndent() != 7)
        editor->setIndents (4, 7);

    return editor;
}

void NiceLabel::textWasEdited()
{
    // With the flag set, edits also run textWasChanged(), not only the final commit.
    if (notifyTextChangeOnEdit)
        textWasChanged();
}

void NiceLabel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Return on the unchanged text still commits: a search is run again.
    if (editor.getText() == getText())
    {
        // Discarding the editor's content loses nothing, as both texts are equal. The call also
        // deletes the editor, so the reference must not be used after it. JUCE's own handler
        // notifies only on a changed text, hence the two explicit calls that follow.
        hideEditor (true);
        textWasEdited();
        callChangeListeners();
        return;
    }

    juce::Label::textEditorReturnKeyPressed (editor);
}

//==============================================================================
BetterLabel::BetterLabel (PresetBrowser* b)
    : PresetBrowserChildComponentBase (b)
{
}

void BetterLabel::refreshLook()
{
    if (getPresetBrowser() == nullptr)
        return;

    auto& m = getMethods();
    setColour (juce::Label::backgroundColourId, m.highlightColour.withAlpha ((juce::uint8) 0x1a));
    setFont (m.font);
}

void BetterLabel::setEditingColours()
{
    // One click or a double click opens the editor; the last argument makes a loss of focus keep
    // the typed text rather than drop it.
    setEditable (true, true, false);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

//==============================================================================
PresetBrowserSearchBar::PresetBrowserSearchBar (PresetBrowser* b)
    : PresetBrowserChildComponentBase (b), inputLabel (b)
{
    addAndMakeVisible (inputLabel);
    inputLabel.setEditingColours();
}

void PresetBrowserSearchBar::paint (juce::Graphics& g)
{
    getMethods().drawPresetBrowserSearchBar (g, getLocalBounds());
}

void PresetBrowserSearchBar::resized()
{
    // The left 24 pixels stay free of text: a bar 200 wide gives a label of 176, and one narrower
    // than 24 gives zero, not a negative width.
    inputLabel.setBounds (24, 0, juce::jmax (0, getWidth() - 24), getHeight());
}

//==============================================================================
TagList::Tag::Tag (TagList& o, const juce::String& n) : owner (o), name (n)
{
}

void TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    owner.tagClicked (*this);
}

void TagList::Tag::paint (juce::Graphics& g)
{
    owner.getMethods().drawPresetBrowserTag (g, owner.blinkState, active, selected, name, getLocalBounds());
}

TagList::TagList (MainControllerBase* mc, PresetBrowser* b)
    : PresetBrowserChildComponentBase (b), ControlledObject (mc)
{
    editButton.addListener (this);
    addAndMakeVisible (editButton);

    mc->getUserPresetHandler().addListener (this);
    // Registering reports only later changes, so both callbacks are run by hand to load the
    // present state. The list goes first, creating the tags that the second call then marks.
    onUserPresetListChanged();
    onUserPresetApplied (mc->getUserPresetHandler().getCurrentlyLoadedFile());
}

TagList::~TagList()
{
    stopTimer();
    getMainController()->getUserPresetHandler().removeListener (this);
    editButton.removeListener (this);
}

void TagList::addListener (Listener* l)
{
    for (auto& w : listeners)
        if (w.get() == l)
            return;

    listeners.add (l);
}

void TagList::resized()
{
    auto widthLeft = getWidth();

    if (editButton.isVisible())
    {
        const auto w = juce::jmin (getWidth(), 80);
        // At a width of 300 the button's slot is 80: the button sits at x 223, 74 wide, and 220
        // pixels remain for tags.
        editButton.setBounds (getWidth() - w + 3, 3, juce::jmax (0, w - 6), juce::jmax (0, getHeight() - 6));
        widthLeft -= w;
    }

    const auto font = getMethods().font;
    int x = 0;

    for (auto* t : tags)
    {
        // A name 40 pixels wide takes a slot of 60 and is drawn 50 wide, 5 in from the slot's
        // left. The last tag that fits partly is cut to the space left, and those after it get
        // zero width.
        const auto d = juce::jmin ((int) font.getStringWidthFloat (t->name) + 20, juce::jmax (0, widthLeft));
        t->setBounds (x + 5, 5, juce::jmax (0, d - 10), juce::jmax (0, getHeight() - 10));
        x += d;
        widthLeft -= d;
    }
}

void TagList::buttonClicked (juce::Button*)
{
    editMode = ! editButton.getToggleState();
    editButton.setToggleState (editMode, juce::dontSendNotification);

    if (editMode)
    {
        startTimer (blinkIntervalMs);
    }
    else
    {
        // Reset before the final repaint, otherwise tags could stay frozen in the lit half of the
        // blink.
        blinkState = false;
        stopTimer();

        for (auto* t : tags)
            t->repaint();
    }
}

void TagList::onUserPresetApplied (const juce::File& file)
{
    currentFile = file;
    editButton.setVisible (file.existsAsFile());
    currentTags = file.existsAsFile() ? PresetBrowserFiles::readTagsFromPresetFile (file) : juce::StringArray();

    for (auto* t : tags)
    {
        t->active = currentTags.contains (t->name);
        t->repaint();
    }

    // Showing or hiding the edit button changes the space left for tags, so the row is laid out
    // again.
    resized();
}

void TagList::onUserPresetListChanged()
{
    auto cache = PresetBrowserFiles::TagCache::getShared();

    // Names a script handed over: the cache keeps only those a file can carry.
    cache->setTagNames (getMainController()->getUserPresetHandler().getTagList());

    tags.clear();

    for (const auto& name : cache->tagNames)
    {
        auto* t = tags.add (new Tag (*this, name));
        addAndMakeVisible (t);
        // The tags are new objects, so the loaded preset's marks must be set again from
        // currentTags.
        t->active = currentTags.contains (name);
        t->repaint();
    }

    resized();
}

void TagList::timerCallback()
{
    blinkState = ! blinkState;

    for (auto* t : tags)
        t->repaint();
}

void TagList::tagClicked (Tag& t)
{
    auto cache = PresetBrowserFiles::TagCache::getShared();

    if (editMode)
    {
        if (! currentFile.existsAsFile())
            return;

        // Works on a copy, so a failed write leaves currentTags and the drawn state matching each
        // other.
        auto edited = currentTags;

        if (edited.contains (t.name))
            edited.removeString (t.name);
        else
            edited.add (t.name);

        // Tags the file would not be read back with stay as they were.
        if (const auto written = PresetBrowserFiles::writeTagsToPresetFile (currentFile, edited); written.failed())
        {
            if (auto* browser = findParentComponentOfClass<PresetBrowser>())
                browser->tellNotWritten (written);

            return;
        }

        currentTags = edited;
        t.active = currentTags.contains (t.name);
        t.repaint();

        // Runs after the successful write and before the listeners, which may look up tags in
        // response.
        cache->rebuild (true);

        for (auto& l : listeners)
            if (auto* listener = l.get())
                listener->presetTagsEdited();

        return;
    }

    cache->rebuild (false);
    t.selected = ! t.selected;
    t.repaint();

    // Keeps the list in step with the flag flipped above: with A selected, clicking B gives A and
    // B, and clicking A then leaves B. Listeners get the whole selection, which is empty once the
    // last tag is switched off.
    if (selectedTags.contains (t.name))
        selectedTags.removeString (t.name);
    else
        selectedTags.add (t.name);

    // A listener may be gone by the time its turn comes.
    const auto current = listeners;

    for (auto& l : current)
        if (auto* listener = l.get())
            listener->selectedTagsChanged (selectedTags);
}

} // namespace taiv
