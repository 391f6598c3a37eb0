#pragma once

#include "ui/floating_tiles/JavascriptTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace taiv
{

class DialogService;

/** Runs a function once after a delay, then deletes itself. The function
    should hold what it touches weakly: it may run after its target is gone.
    Nobody keeps a pointer to it. Message thread. */
class DelayedFunctionCaller : public juce::Timer
{
public:
    DelayedFunctionCaller (std::function<void()> f, int delayMilliseconds);
    ~DelayedFunctionCaller() override = default;

    void timerCallback() override;

    /** Runs f after the delay only while target still exists. The caller
        returned is valid only until it fired. */
    static DelayedFunctionCaller* callWhileAlive (juce::Component* target, std::function<void()> f, int delayMilliseconds);

private:
    std::function<void()> function;
};

/** An editor for the JSON text of a value: a coloured code view, a hint strip
    with an "Apply" button and a resize corner. F5 or Apply parses the text and
    hands the value to the callback; a text that does not parse is reported
    through the dialog service and changes nothing. Read-only until
    setEditable. Message thread. */
class JSONEditor : public juce::Component,
                   public juce::Button::Listener,
                   public juce::CodeDocument::Listener
{
public:
    using ParseFunction = std::function<juce::Result (const juce::String&, juce::var&)>;
    using Callback = std::function<void (const juce::var&)>;
    using Clock = std::function<juce::uint32()>;

    static constexpr juce::uint32 hintDelayMilliseconds = 1000;

    /** The clock gives milliseconds; tests hand in their own. */
    explicit JSONEditor (const juce::var& value, Clock clock = {});
    ~JSONEditor() override;

    void setEditable (bool shouldBeEditable);
    void setCallback (Callback newCallback) { callback = std::move (newCallback); }

    /** Where parser errors are shown; without one the enclosing tile's is used. */
    void setDialogService (DialogService* service) noexcept { dialogService = service; }

    /** Parses the text and calls the callback, or reports the parser's error. */
    void executeCallback();

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void codeDocumentTextInserted (const juce::String& newText, int insertIndex) override;
    void codeDocumentTextDeleted (int startIndex, int endIndex) override;

    juce::CodeDocument& getDocument() noexcept { return *doc; }
    juce::CodeEditorComponent& getEditor() noexcept { return *editor; }
    juce::Label& getInfoLabel() noexcept { return *infoLabel; }
    juce::TextButton& getApplyButton() noexcept { return *applyButton; }
    juce::ResizableCornerComponent& getResizer() noexcept { return *resizer; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

    /** JSON text with numbers rounded to at most 8 decimal places. */
    static juce::String toJsonText (const juce::var& value, bool allOnOneLine = false);

private:
    void createInfoLabelAndApplyButton();
    void showChangeHint();
    DialogService* findDialogService();

    Clock clock;
    juce::uint32 createTime;
    ParseFunction parseFunction;
    Callback callback;
    DialogService* dialogService = nullptr;

    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::CodeDocument> doc;
    std::unique_ptr<JavascriptTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    std::unique_ptr<juce::Label> infoLabel;
    std::unique_ptr<juce::TextButton> applyButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JSONEditor)
};

} // namespace taiv
