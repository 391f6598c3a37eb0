/*
 * Shows the global settings as a column of combo boxes and buttons, fills the boxes from the
 * AudioProcessorDriver and writes choices back to it; a plain list of toggle buttons follows at
 * the end. The shown flags steer both resized and paint, which walk the rows with the same
 * offsets, so a change to one has to be made in the other. Menus are filled without notification,
 * which keeps comboBoxChanged out of a rebuild. Folder dialogs answer later, through callbacks
 * that hold a weak reference to the window.
 */
#include "ui/frontend/CustomSettingsWindow.h"

#include "controller/FrontendHandler.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"

namespace taiv
{

// Each call makes a new Laf that the caller owns and must take off its components before letting
// it go. A null controller or a script object of another type gives an empty pointer.
std::unique_ptr<juce::LookAndFeel> createScriptLookAndFeelIfSet (MainController* mc)
{
    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    if (mc != nullptr && dynamic_cast<SLAF*> (mc->getScriptLookAndFeelObject()) != nullptr)
        return std::make_unique<SLAF::Laf> (mc);

    return {};
}

namespace
{
// Boxes are made in this order; rows map onto them.
enum BoxIndex
{
    DriverBox = 0,
    DeviceBox,
    OutputBox,
    BufferBox,
    RateBox,
    BpmBox,
    OpenGlBox,
    ScaleBox,
    DiskBox,
    VoiceBox,
    numBoxes
};

// Gives the box of a row, or a negative number when the row has none. Rows before ScaleFactor
// share their number with the box, so GlobalBPM is 5 in both. The next two are swapped:
// ScaleFactor is row 6 but box 7, UseOpenGL is row 7 but box 6. ClearMidiCC, row 10, falls through
// to -1.
int boxForRow (int row)
{
    switch (row)
    {
        case CustomSettingsWindow::ScaleFactor: return ScaleBox;
        case CustomSettingsWindow::UseOpenGL: return OpenGlBox;
        case CustomSettingsWindow::StreamingMode: return DiskBox;
        case CustomSettingsWindow::VoiceAmountMultiplier: return VoiceBox;
        default: return row < CustomSettingsWindow::ScaleFactor ? row : -1;
    }
}

const char* const rowLabels[] = { "Driver", "Audio Device", "Output", "Buffer Size", "Sample Rate",
                                   "Global BPM", "UI Zoom Factor", "Use OpenGL", "Streaming Mode", "Max Voices" };
} // namespace

CustomSettingsWindow::CustomSettingsWindow (MainController* controller, bool buildMenus)
    : font (Typefaces::getBoldFont (14.0f)), mc (controller)
{
    // The position in this list is the Row value, so the order must follow the enum. The last
    // entry equals numRows: it has a name but no shown flag and no control.
    for (auto* id : { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "ScaleFactor", "UseOpenGL",
                      "StreamingMode", "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "ScaleFactorList" })
        rowIds.add (juce::Identifier (id));

    setColour (textColour, juce::Colours::white);

    for (auto& s : shown)
        s = true;

    shown[UseOpenGL] = false;

    for (auto v : { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 })
        scaleFactorList.add (v);

    // Must follow BoxIndex, because a box is reached by its position alone.
    for (auto* name : { "Driver", "Device", "Output", "Buffer Sizes", "Sample Rate", "Global BPM", "Open GL",
                        "Scale Factor", "Hard Disk", "Voice Amount" })
    {
        auto* box = boxes.add (new juce::ComboBox (name));
        addAndMakeVisible (box);
        box->addListener (this);
    }

    clearMidiButton = std::make_unique<juce::TextButton> ("Clear MIDI CC");
    relocateButton = std::make_unique<juce::TextButton> ("Change sample folder location");
    debugButton = std::make_unique<juce::TextButton> ("Toggle Debug Mode");

    for (auto* b : { clearMidiButton.get(), relocateButton.get(), debugButton.get() })
    {
        addAndMakeVisible (b);
        b->addListener (this);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    for (auto* c : getChildren())
    {
        c->setColour (0xff123532, juce::Colour (0x00000000));
        c->setColour (0xff123533, juce::Colour (0x66333333));
        c->setColour (0xff123534, juce::Colour (0xfb111111));
        c->setColour (0xff123535, juce::Colour (0x4cffffff));
        c->setColour (0xff123536, juce::Colour (0xffffffff));
    }

    if (buildMenus)
        rebuildMenus();

    scriptLookAndFeel = createScriptLookAndFeelIfSet (mc);
    auto* laf = scriptLookAndFeel != nullptr ? scriptLookAndFeel.get() : &ownLookAndFeel;

    for (auto* c : getChildren())
        c->setLookAndFeel (laf);

    // Comes last because it triggers resized, which uses the control of each box row without a
    // null check.
    setSize (320, 400);
}

// JUCE expects that no component still points to a look-and-feel when that is deleted. So the
// controls drop their pointer first, then they are deleted, and scriptLookAndFeel goes last.
CustomSettingsWindow::~CustomSettingsWindow()
{
    for (auto* b : boxes)
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }

    for (auto* b : { clearMidiButton.get(), relocateButton.get(), debugButton.get() })
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }

    boxes.clear();
    clearMidiButton = nullptr;
    relocateButton = nullptr;
    debugButton = nullptr;
    scriptLookAndFeel = nullptr;
}

// Null when there is no controller or it is not also an audio driver; callers test for that and
// use defaults such as a zoom of 1.0.
AudioProcessorDriver* CustomSettingsWindow::getDriver() const
{
    return dynamic_cast<AudioProcessorDriver*> (mc);
}

juce::Component* CustomSettingsWindow::getControl (int row) const
{
    switch (row)
    {
        case ClearMidiCC: return clearMidiButton.get();
        case SampleLocation: return relocateButton.get();
        case DebugMode: return debugButton.get();
        default: break;
    }

    const auto b = boxForRow (row);
    return b >= 0 ? boxes[b] : nullptr;
}

// Only stores the flag; the next resized and paint act on it. The bound keeps ScaleFactorList,
// which equals numRows, from writing past the array.
void CustomSettingsWindow::setShown (int row, bool shouldBeShown)
{
    if (juce::isPositiveAndBelow (row, (int) numRows))
        shown[row] = shouldBeShown;
}

// Each shown row takes 40 pixels, and the sample location 40 more for the text under its button.
// With the constructor's flags 12 of 13 rows are shown: 12 * 40 + 40 = 520, which is where the
// debug button ends in resized.
int CustomSettingsWindow::getHeightForShownRows() const
{
    int h = 0;

    for (int i = 0; i < numRows; ++i)
        if (shown[i])
            h += 40;

    return shown[SampleLocation] ? h + 40 : h;
}

juce::File CustomSettingsWindow::getSampleFolder() const
{
    return mc != nullptr ? mc->getProjectFileHandler().getSubDirectory (FileHandlerBase::Samples) : juce::File();
}

//==============================================================================
void CustomSettingsWindow::rebuildMenus()
{
    rebuildScaleFactorList();

    auto* driver = getDriver();

    auto* disk = boxes[DiskBox];
    // With a notification, here or below, comboBoxChanged would write settings back and open the
    // OpenGL message while the menus are being built.
    disk->clear (juce::dontSendNotification);
    disk->addItem ("Fast - SSD", 1);
    disk->addItem ("Slow - HDD", 2);
    disk->setSelectedItemIndex (driver != nullptr ? driver->diskMode : 0, juce::dontSendNotification);

    auto* voices = boxes[VoiceBox];
    voices->clear (juce::dontSendNotification);
    // The id is the multiplier itself and the label is 256 divided by it, so id 4 reads 64 voices.
    // The ids have gaps, so this box must be set and read by id, not by index.
    voices->addItem ("256 voices", 1);
    voices->addItem ("128 voices", 2);
    voices->addItem ("64 voices", 4);
    voices->addItem ("32 voices", 8);
    voices->setSelectedId (driver != nullptr ? driver->voiceAmountMultiplier : 1, juce::dontSendNotification);

    auto* gl = boxes[OpenGlBox];
    gl->clear (juce::dontSendNotification);
    gl->addItem ("Yes", 1);
    gl->addItem ("No", 2);
    gl->setSelectedId (driver != nullptr && driver->useOpenGL ? 1 : 2, juce::dontSendNotification);
}

void CustomSettingsWindow::rebuildScaleFactorList()
{
    auto* box = boxes[ScaleBox];
    box->clear (juce::dontSendNotification);

    auto* driver = getDriver();
    const juce::var current ((float) (driver != nullptr ? driver->getGlobalScaleFactor() : 1.0));
    int selectedId = 0;

    // Ids follow the list's positions, so an entry that is skipped leaves a
    // gap and the rest still reach their own factor.
    for (int i = 0; i < scaleFactorList.size(); ++i)
    {
        const auto& v = scaleFactorList.getReference (i);

        if (! isOfferedScaleFactor (v))
            continue;

        // In the default list 1.25 is entry 3, so it reads 125% and gets id 4. The added 1 keeps
        // the first entry away from id 0, which JUCE reserves for no selection.
        box->addItem (juce::String (checkedInt ((double) v * 100.0, 0)) + "%", i + 1);

        if (selectedId == 0 && v == current)
            selectedId = i + 1;
    }

    // A current factor that is not in the menu leaves the box without a selection; the driver
    // keeps its value.
    if (selectedId != 0)
        box->setSelectedId (selectedId, juce::dontSendNotification);
}

bool CustomSettingsWindow::isOfferedScaleFactor (const juce::var& v)
{
    // A var would also convert a bool or a string, so true would pass as 1.0; such entries are
    // turned down before the conversion.
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return false;

    const auto factor = (double) v;
    return checkedFloat<double> (factor, -1.0, GlobalSettingManager::minimumScaleFactor, GlobalSettingManager::maximumScaleFactor)
           == factor;
}

//==============================================================================
void CustomSettingsWindow::paint (juce::Graphics& g)
{
    g.setColour (findColour (textColour));
    g.setFont (font);

    // Must start and step as in resized, or the labels would drift away from their boxes.
    int y = 10;

    for (int row = 0; row <= VoiceAmountMultiplier; ++row)
    {
        if (! shown[row])
            continue;

        g.drawText (rowLabels[row], 0, y, getWidth() / 2 - 30, 30, juce::Justification::centredRight, true);
        y += 40;
    }

    if (shown[SampleLocation])
    {
        // Here y is the first row after the boxes. The text goes below the sample folder button,
        // which itself lies below Clear MIDI CC when that is shown: with y at 370 the buttons are
        // at 370 and 410 and the text is at 450.
        auto y2 = shown[ClearMidiCC] ? y + 40 : y;
        y2 += 40;
        g.drawText ("Sample Location:", 15, y2, getWidth() - 30, 30, juce::Justification::centredTop, true);
        g.drawText (getSampleFolder().getFullPathName(), 10, y2, getWidth() - 20, 30, juce::Justification::centredBottom, true);
    }
}

void CustomSettingsWindow::resized()
{
    int y = 10;

    for (int row = 0; row <= VoiceAmountMultiplier; ++row)
    {
        auto* box = getControl (row);

        if (shown[row])
        {
            box->setBounds (getWidth() / 2 - 20, y, getWidth() / 2, 30);
            y += 40;
        }
        else
        {
            box->setVisible (false);
        }
    }

    for (auto row : { (int) ClearMidiCC, (int) SampleLocation })
    {
        if (shown[row])
        {
            getControl (row)->setBounds (10, y, getWidth() - 20, 30);
            y += 40;
        }
        else
        {
            getControl (row)->setVisible (false);
        }
    }

    // y is already past the sample folder button; the extra 40 leaves room for the text that paint
    // draws there.
    if (shown[DebugMode])
        debugButton->setBounds (10, shown[SampleLocation] ? y + 40 : y, getWidth() - 20, 30);
    else
        debugButton->setVisible (false);
}

//==============================================================================
void CustomSettingsWindow::comboBoxChanged (juce::ComboBox* box)
{
    auto* driver = getDriver();

    if (box == boxes[ScaleBox])
    {
        // Undoes the position + 1 rule of rebuildScaleFactorList; no selection is id 0 and becomes
        // -1, which the range test drops. The entry is checked again because scaleFactorList is
        // public and may have changed since the menu was built.
        const auto index = box->getSelectedId() - 1;

        if (driver != nullptr && juce::isPositiveAndBelow (index, scaleFactorList.size())
            && isOfferedScaleFactor (scaleFactorList[index]))
            driver->setGlobalScaleFactor ((double) scaleFactorList[index], juce::sendNotification);
    }
    else if (box == boxes[OpenGlBox])
    {
        if (driver != nullptr)
            driver->useOpenGL = box->getSelectedItemIndex() == 0;

        if (mc != nullptr)
            mc->getDialogService().showMessage ("Open GL Setting changed",
                                                "Close this window and reopen it in order to apply the changes",
                                                DialogService::Info);
    }
    else if (box == boxes[DiskBox])
    {
        const auto mode = box->getSelectedItemIndex();

        if (driver != nullptr)
            driver->diskMode = mode;

        if (mc != nullptr)
            mc->getSampleManager().switchDiskMode (mode);
    }
    else if (box == boxes[VoiceBox])
    {
        // Has to be stored before the walk below, which applies the limits with the new
        // multiplier.
        if (driver != nullptr)
            driver->voiceAmountMultiplier = box->getSelectedId();

        if (mc != nullptr)
        {
            // Every generator takes its limit again, divided by the new multiplier.
            ModuleTreeWalker<ModulatorSynth> walker (mc->getMainSynthChain());

            while (auto* s = walker.getNextProcessor())
                s->setVoiceLimit (checkedInt (s->getAttribute (ModulatorSynth::VoiceLimit), 2));
        }
    }
}

void CustomSettingsWindow::buttonClicked (juce::Button* b)
{
    if (mc == nullptr)
        return;

    if (b == relocateButton.get())
    {
        // The chooser answers after this method has returned, when the window may be closed, so
        // the callbacks hold a weak reference and test it first.
        juce::WeakReference<CustomSettingsWindow> safeThis (this);

        mc->getDialogService().chooseFolder ("Select new Sample folder", FileHandlerBase::getLinkedSampleFolder(),
                                             [safeThis] (const juce::File& f)
                                             {
                                                 auto* w = safeThis.get();

                                                 if (w == nullptr || f == juce::File() || ! f.isDirectory())
                                                     return;

                                                 FileHandlerBase::setLinkedSampleFolder (f);

                                                 // With another kind of file handler the new link is
                                                 // kept, but no check runs and no message appears.
                                                 auto* handler = dynamic_cast<FrontendHandler*> (&w->mc->getProjectFileHandler());

                                                 if (handler == nullptr)
                                                     return;

                                                 // Told once the check has walked the new folder, off the message thread.
                                                 handler->checkAllSampleReferences ([safeThis] (const juce::String& missing)
                                                 {
                                                     // The window is tested again, as it may have closed
                                                     // during the walk. An empty string means that no
                                                     // sample is missing; otherwise nothing is shown
                                                     // here.
                                                     if (auto* window = safeThis.get(); window != nullptr && missing.isEmpty())
                                                         window->mc->getDialogService().showMessage (
                                                             "Sample Folder relocated",
                                                             "You need to close and reopen the plugin to complete this step",
                                                             DialogService::Info);
                                                 });
                                             },
                                             DialogService::whileAlive (this));
    }
    else if (b == clearMidiButton.get())
    {
        // The handler takes the audio lock itself; taking it here as well keeps
        // the whole removal in one locked step, as the lock is re-entrant.
        LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::AudioLock);
        mc->getMidiControllerAutomationHandler().clear();
    }
    else if (b == debugButton.get())
    {
        auto& logger = mc->getDebugLogger();

        if (logger.isLogActive())
            logger.closeLog();
        else
            logger.openLogFile();
    }
}

//==============================================================================
ToggleButtonList::ToggleButtonList (const juce::StringArray& names, Listener* l)
    : listener (l)
{
    setLookAndFeel (&lookAndFeel);
    // Only the width matters: rebuildList reads it and replaces the height.
    setSize (250, 20);
    rebuildList (names);
}

// lookAndFeel is a member and is destroyed before the Component base, so the list must drop its
// pointer here.
ToggleButtonList::~ToggleButtonList()
{
    stopTimer();
    buttons.clear();
    setLookAndFeel (nullptr);
}

// Deletes the old buttons, so pointers taken earlier from getButton are no longer valid.
void ToggleButtonList::rebuildList (const juce::StringArray& names)
{
    removeAllChildren();
    buttons.clear();

    for (const auto& name : names)
    {
        auto* b = buttons.add (new juce::ToggleButton (name));
        addAndMakeVisible (b);
        b->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        b->setSize (250, 26);
        b->addListener (this);
    }

    setSize (getWidth(), 28 * buttons.size());
    // Called directly because setSize does not lay out again when the size is unchanged, as after
    // swapping in a list of the same length.
    resized();
}

void ToggleButtonList::setValue (int index, bool value, juce::NotificationType n)
{
    if (auto* b = buttons[index])
        b->setToggleState (value, n);
}

void ToggleButtonList::resized()
{
    int y = 0;

    for (auto* b : buttons)
    {
        b->setBounds (0, y, getWidth(), b->getHeight());
        y = b->getBottom() + 2;
    }
}

void ToggleButtonList::buttonClicked (juce::Button* b)
{
    // JUCE has already flipped the button when it calls this, so the state passed on is the new
    // one.
    const auto index = buttons.indexOf (dynamic_cast<juce::ToggleButton*> (b));

    if (listener != nullptr)
        listener->toggleButtonWasClicked (this, index, b->getToggleState());
}

// The list does not start its own timer; an owner that wants the periodic check starts it through
// the public Timer base.
void ToggleButtonList::timerCallback()
{
    if (listener != nullptr)
        listener->periodicCheckCallback (this);
}

} // namespace taiv
