/*
 * Turns a value into rounded JSON text, shows it in a code view and hands the edited text back as
 * a parsed value. The constructor fills the document before it listens to it, then builds the
 * view, the strip and the corner. Edits reach showChangeHint through the document's listener
 * calls, while F5 and Apply both lead to executeCallback, which parses the whole text and then
 * either calls the callback or shows an error. A self-deleting timer for delayed calls stands
 * beside the editor.
 */
#include "ui/floating_tiles/JSONEditor.h"

#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "ui/floating_tiles/FloatingTile.h"

#include <cmath>

namespace taiv
{

DelayedFunctionCaller::DelayedFunctionCaller (std::function<void()> f, int delayMilliseconds)
    : function (std::move (f))
{
    startTimer (delayMilliseconds);
}

void DelayedFunctionCaller::timerCallback()
{
    // Stopped before the call: a function that runs a nested message loop could otherwise let the
    // timer fire again and enter this method twice.
    stopTimer();

    if (function)
        function();

    // The object has to come from new, and no member may be touched after this line.
    delete this;
}

DelayedFunctionCaller* DelayedFunctionCaller::callWhileAlive (juce::Component* target, std::function<void()> f,
                                                             int delayMilliseconds)
{
    juce::Component::SafePointer<juce::Component> weak (target);

    // When the target has gone, f is skipped, but the caller still fires and frees itself.
    return new DelayedFunctionCaller ([weak, f = std::move (f)]
    {
        if (weak != nullptr && f)
            f();
    }, delayMilliseconds);
}

//==============================================================================
namespace json_editor_text
{
// This JUCE ignores the decimal places it is given for doubles, so the
// numbers are rounded in a copy first. Deeper than any parsed text can be,
// values are left as they are.
juce::var withRoundedNumbers (const juce::var& v, int depth)
{
    if (depth > 200)
        return v;

    if (v.isDouble())
    {
        const auto d = (double) v;
        // Example: 0.1234567891 is scaled to 12345678.91, rounds to 12345679 and comes back as
        // 0.12345679. Below 1.0e7 the scaled number stays under 1.0e15, where a double still holds
        // every whole number; larger, infinite and NaN values pass through unrounded.
        return std::isfinite (d) && std::abs (d) < 1.0e7 ? juce::var (std::round (d * 1.0e8) / 1.0e8) : v;
    }

    if (auto* a = v.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& e : *a)
            copy.add (withRoundedNumbers (e, depth + 1));

        return copy;
    }

    if (auto* o = v.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, withRoundedNumbers (p.value, depth + 1));

        return juce::var (copy);
    }

    return v;
}
} // namespace json_editor_text

juce::String JSONEditor::toJsonText (const juce::var& value, bool allOnOneLine)
{
    return juce::JSON::toString (json_editor_text::withRoundedNumbers (value, 0), allOnOneLine, 8);
}

// The start time is read through the member clock, so clock must stay declared before createTime.
JSONEditor::JSONEditor (const juce::var& value, Clock c)
    : clock (c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounter(); })),
      createTime (clock()),
      // The guarded parser: typed text nested deep enough would exhaust the stack in JUCE's.
      parseFunction ([] (const juce::String& text, juce::var& result) { return FloatingTile::parseLayoutJson (text, result); })
{
    tokeniser = std::make_unique<JavascriptTokeniser>();
    doc = std::make_unique<juce::CodeDocument>();
    doc->replaceAllContent (toJsonText (value));
    doc->setSavePoint();
    doc->clearUndoHistory();
    // Listening starts only once the text is in, as a change reported earlier would call
    // showChangeHint before infoLabel exists.
    doc->addListener (this);

    editor = std::make_unique<juce::CodeEditorComponent> (*doc, tokeniser.get());
    addAndMakeVisible (*editor);
    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));
    editor->setReadOnly (true);
    editor->setFont (Typefaces::getFontForName ("Menlo", {}, 17.0f));

    createInfoLabelAndApplyButton();

    constrainer.setMinimumSize (200, 300);
    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    // Added last, so that it lies in front of the Apply button, whose bottom right corner it
    // covers.
    addAndMakeVisible (*resizer);
}

JSONEditor::~JSONEditor()
{
    doc->removeListener (this);
    // The view refers to both the document and the tokeniser, so it has to go first.
    editor.reset();
    doc.reset();
}

void JSONEditor::createInfoLabelAndApplyButton()
{
    infoLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (*infoLabel);
    infoLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xff363636));
    infoLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    infoLabel->setFont (Typefaces::getBoldFont (14.0f));
    infoLabel->setEditable (false, false, false);

    applyButton = std::make_unique<juce::TextButton> ("Apply");
    addAndMakeVisible (*applyButton);
    applyButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    applyButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xa2616161));
    applyButton->addListener (this);
}

void JSONEditor::setEditable (bool shouldBeEditable)
{
    editor->setReadOnly (! shouldBeEditable);
}

DialogService* JSONEditor::findDialogService()
{
    if (dialogService != nullptr)
        return dialogService;

    // Searched again at each call, because the editor has no parent yet while it is being
    // constructed and may be moved later.
    if (auto* tile = findParentComponentOfClass<FloatingTile>())
        return tile->getDialogService();

    return nullptr;
}

void JSONEditor::executeCallback()
{
    juce::var value;
    const auto result = parseFunction (doc->getAllContent(), value);

    if (result.failed())
    {
        // The editor stays as it is; the box only reports.
        if (auto* dialogs = findDialogService())
            dialogs->showMessage ("JSON Parser Error", result.getErrorMessage(), DialogService::Error);

        return;
    }

    if (callback)
        callback (value);
}

bool JSONEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Without a callback F5 is not consumed and can go on to the parent components.
    if (key.getKeyCode() == juce::KeyPress::F5Key && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && ! mods.isCommandDown() && callback)
    {
        executeCallback();
        return true;
    }

    return false;
}

void JSONEditor::resized()
{
    // At 400 by 300 the strip takes the bottom 24, Apply the right 50 of it, the label the other
    // 350 and the view the upper 276. The jmin calls keep strip and button inside a smaller
    // editor.
    auto area = getLocalBounds();
    auto strip = area.removeFromBottom (juce::jmin (24, getHeight()));

    applyButton->setBounds (strip.removeFromRight (juce::jmin (50, getWidth())));
    infoLabel->setBounds (strip);
    editor->setBounds (area);
    resizer->setBounds (getWidth() - 12, getHeight() - 12, 12, 12);
}

void JSONEditor::buttonClicked (juce::Button*)
{
    if (callback)
        executeCallback();
}

// Created at 5000, an edit at 5999 is ignored and one at 6000 shows the hint. Created 256 ticks
// before the wrap, an edit at counter 1024 gives a difference of 1280 and shows it too.
void JSONEditor::showChangeHint()
{
    // Unsigned: the counter may wrap.
    if ((juce::uint32) (clock() - createTime) < hintDelayMilliseconds)
        return;

    infoLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0x22ff0000));
    infoLabel->setText ("Press F5 or Apply to apply the changes", juce::dontSendNotification);
}

void JSONEditor::codeDocumentTextInserted (const juce::String&, int)
{
    showChangeHint();
}

void JSONEditor::codeDocumentTextDeleted (int, int)
{
    showChangeHint();
}

} // namespace taiv
