/*
 * Puts dialog requests to the user and passes the outcome to the reply callback. answer() sorts
 * them by kind into a message window, a menu or a file chooser; these run asynchronously, so the
 * reply comes after the call has returned. Without a desktop the headless answerer takes over,
 * unless a message can sit on the open editor or a menu has a parent component. Open windows and
 * choosers are listed so that the destructor can end them.
 */
#include "ui/InteractiveDialogAnswerer.h"

#include "core/platform/Platform.h"
#include "core/platform/WindowFocus.h"

#include "ui/frontend/ModalBaseWindow.h"
#include "ui/frontend/PresetHandler.h"
#include "widgets/DialogBox.h"
#include "widgets/MessageWithIcon.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

using Kind = DialogService::Kind;

namespace
{
/** A message, question or name prompt shown as the editor's quasi-modal child. */
class QuasiModalMessageBox : public DialogBox,
                             public QuasiModalComponent
{
public:
    QuasiModalMessageBox (const DialogService::Request& r, MainControllerBase* mc, DialogService::Reply replyToSend)
        : DialogBox (r.title),
          reply (std::move (replyToSend)),
          kind (r.kind)
    {
        // The look-and-feel is made first because the message component below is given a plain
        // pointer to it.
        laf = PresetHandler::makeDialogLookAndFeel (mc);
        setLookAndFeel (laf.get());
        setColour (backgroundColourId, juce::Colour (0xff222222));
        setColour (textColourId, juce::Colours::white);

        message = std::make_unique<MessageWithIcon> (r.icon, laf.get(), r.message);
        addCustomComponent (message.get());

        if (kind == Kind::TextPrompt)
        {
            addTextEditor ("Name", r.defaultText);
            getTextEditor ("Name")->setSelectAllWhenFocused (true);
        }

        // The numbers are the results that answer() receives: 1 means OK, and anything else leaves
        // ok false.
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

        if (kind != Kind::Message)
            addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        onButtonClicked = [this] (int result) { answer (result); };
    }

    ~QuasiModalMessageBox() override
    {
        // Closed without a button (a newer box took its place): that is Cancel.
        if (reply)
            reply (DialogService::Answer {});

        // The message and the look-and-feel belong to this class, so the base class has to let go
        // of both before they are destroyed.
        removeCustomComponent (0);
        message = nullptr;
        setLookAndFeel (nullptr);
    }

private:
    void answer (int result)
    {
        DialogService::Answer a;
        a.ok = result == 1;

        if (kind == Kind::TextPrompt)
            a.text = getTextEditorContents ("Name");

        // The callback is moved out and the member set to null explicitly, since a moved-from
        // std::function need not be empty. The destructor then sees that the answer was given and
        // sends no Cancel. The call itself comes last, after which no member is used, so the
        // receiver may do as it likes with the box.
        auto r = std::move (reply);
        reply = nullptr;

        // Not deleted from inside its own button's click.
        juce::Component::SafePointer<juce::Component> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            // If the box was deleted before this message arrived, the safe pointer is null and
            // nothing happens.
            if (auto* box = dynamic_cast<QuasiModalMessageBox*> (safe.getComponent()))
                box->closeAndDelete();
        });

        r (a);
    }

    DialogService::Reply reply;
    Kind kind;
    // Declared before the message, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<juce::LookAndFeel> laf;
    std::unique_ptr<MessageWithIcon> message;
};
} // namespace

// Result 0 reads as Cancel, so the callback of an open window still replies with ok false. JUCE
// may run it after this object is gone, which works because it captures no pointer to the
// answerer.
InteractiveDialogAnswerer::~InteractiveDialogAnswerer()
{
    // A window still open belongs to a question nobody can answer any more.
    for (auto& w : windows)
        if (auto* window = w.getComponent())
            window->exitModalState (0);

    choosers.clear();
}

juce::MessageBoxIconType InteractiveDialogAnswerer::getIconType (int icon) noexcept
{
    switch (icon)
    {
        case DialogService::Warning:
        case DialogService::Error: return juce::MessageBoxIconType::WarningIcon;
        case DialogService::Question: return juce::MessageBoxIconType::QuestionIcon;
        default: return juce::MessageBoxIconType::InfoIcon;
    }
}

void InteractiveDialogAnswerer::answer (const DialogService::Request& request, DialogService::Reply reply)
{
    // There is no default, so a new kind needs its own case here or its reply would be dropped.
    switch (request.kind)
    {
        case Kind::OkCancel:
        case Kind::Message:
        case Kind::TextPrompt: answerWithWindow (request, std::move (reply)); break;
        case Kind::OpenFile:
        case Kind::SaveFile:
        case Kind::Folder: answerWithChooser (request, std::move (reply)); break;
        case Kind::Menu: answerWithMenu (request, std::move (reply)); break;
    }
}

void InteractiveDialogAnswerer::answerWithWindow (const DialogService::Request& request, DialogService::Reply reply)
{
    // On an open editor the box becomes its quasi-modal child.
    if (auto* processor = dynamic_cast<juce::AudioProcessor*> (controller))
        if (auto* editor = processor->getActiveEditor())
            if (dynamic_cast<ModalBaseWindow*> (editor) != nullptr)
            {
                // Nothing here keeps the box: once a button is clicked, it deletes itself through
                // closeAndDelete().
                auto* box = new QuasiModalMessageBox (request, controller, std::move (reply));
                box->showOnModalBaseWindow (editor);
                return;
            }

    // A window of its own needs a display, which may be gone since the
    // answerer was chosen: JUCE would open it on its null display.
    if (! platform::hasDesktop())
    {
        DialogService::HeadlessAnswerer().answer (request, std::move (reply));
        return;
    }

    // Shared pointers let the modal callback keep both objects alive after this method returns,
    // for as long as the window uses them.
    auto laf = std::shared_ptr<juce::LookAndFeel> (PresetHandler::makeDialogLookAndFeel (controller));
    auto message = std::make_shared<MessageWithIcon> (request.icon, laf.get(), request.message);
    // The window gets only a title. Text and icon are drawn by the MessageWithIcon added below, so
    // its own are left empty.
    auto* window = new juce::AlertWindow (request.title, {}, juce::MessageBoxIconType::NoIcon);
    window->setLookAndFeel (laf.get());
    window->addCustomComponent (message.get());
    const auto kind = request.kind;

    if (kind == Kind::TextPrompt)
        window->addTextEditor ("Name", request.defaultText);

    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    if (kind != Kind::Message)
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Windows that were dismissed since the last request have become null entries; dropping them
    // keeps the list from growing.
    windows.removeIf ([] (const auto& w) { return w.getComponent() == nullptr; });
    // The list only observes the window. The last argument of enterModalState() tells JUCE to
    // delete it on dismissal.
    windows.add (window);

    // The callback runs before the window is deleted, so its text can be read.
    // The window goes first, then its message and look-and-feel (held by the callback).
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, kind, reply, laf, message] (int result)
    {
        DialogService::Answer a;
        a.ok = result == 1;

        if (kind == Kind::TextPrompt)
            a.text = window->getTextEditorContents ("Name");

        // The window borrows the message and the look-and-feel without owning them, so it is
        // parted from both while they still exist.
        window->removeCustomComponent (0);
        window->setLookAndFeel (nullptr);
        reply (a);
    }), true);
}

void InteractiveDialogAnswerer::answerWithMenu (const DialogService::Request& request, DialogService::Reply reply)
{
    // A menu with a parent component is drawn inside that component and needs no desktop window.
    if (request.menuOptions.getParentComponent() == nullptr && ! platform::hasDesktop())
    {
        DialogService::HeadlessAnswerer().answer (request, std::move (reply));
        return;
    }

    // A menu comes of the user's click: its window takes the focus first, or
    // JUCE, counting the process as in the background, closes the menu
    // unseen at its first tick.
    const auto& options = request.menuOptions;

    // The target component is preferred, then the parent, then whatever is under the mouse. If
    // none is found, the focus stays where it is.
    if (auto* clicked = options.getTargetComponent() != nullptr ? options.getTargetComponent()
                        : options.getParentComponent() != nullptr ? options.getParentComponent()
                        : juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
        platform::letWindowTakeFocus (*clicked);

    // The request is const and showMenuAsync() is not, so a copy is shown.
    auto menu = request.menu;

    menu.showMenuAsync (request.menuOptions, [reply] (int result)
    {
        DialogService::Answer a;
        // JUCE returns 0 for a menu dismissed without a choice, so item IDs must not be 0.
        // Choosing item 3 gives ok true and chosenId 3.
        a.ok = result != 0;
        a.chosenId = result;
        reply (a);
    });
}

void InteractiveDialogAnswerer::answerWithChooser (const DialogService::Request& request, DialogService::Reply reply)
{
    if (! platform::hasDesktop())
    {
        DialogService::HeadlessAnswerer().answer (request, std::move (reply));
        return;
    }

    // Finished choosers are destroyed at the next request and not in their own callback, where the
    // object running the callback would be deleted under it.
    choosers.erase (std::remove_if (choosers.begin(), choosers.end(), [] (const auto& c) { return *c.finished; }),
                    choosers.end());

    ActiveChooser active;
    active.chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation,
                                                          request.wildcard.isNotEmpty() ? request.wildcard : "*");
    active.finished = std::make_shared<bool> (false);

    int flags = 0;

    // The default case serves OpenFile, the one other kind that answer() sends here.
    switch (request.kind)
    {
        case Kind::SaveFile: flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles; break;
        case Kind::Folder: flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories; break;
        default: flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles; break;
    }

    // The callback shares the flag instead of pointing into the list, whose entries move when it
    // grows or is pruned.
    auto finished = active.finished;
    active.chooser->launchAsync (flags, [finished, reply] (const juce::FileChooser& fc)
    {
        *finished = true;
        DialogService::Answer a;
        a.file = fc.getResult();
        // A cancelled chooser gives an empty File, which turns into ok false.
        a.ok = a.file != juce::File();
        reply (a);
    });

    // The list keeps the chooser alive after this method returns; destroying it here would end the
    // dialog.
    choosers.push_back (std::move (active));
}

} // namespace taiv
