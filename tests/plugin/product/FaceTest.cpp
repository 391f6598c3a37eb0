#include "modules/ModuleTreeQueries.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/engine/RootObject.h"
#include "scripting/engine/TaivJavascriptEngine.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tests/plugin/HeldUntilTheMove.h"
#include "tests/plugin/product/OpenProductEditor.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/FaceAreas.h"
#include "tests/support/HostEar.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tools/face_images/FaceImages.h"
#include "ui/interface/ValuePopup.h"
#include "widgets/MouseCallbackComponent.h"
#include "widgets/QxToggleButton.h"
#include "tests/support/Watchdog.h"

#include <thread>

namespace
{
using namespace taiv;
using taiv::test::OpenProductEditor;
using namespace taiv::test::face_areas;
namespace Palette = face::Palette;
namespace Layout = face::Layout;

juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> pos)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
             0.0f, 0.0f, &c, &c, now, pos, now, 1, false };
}

/** The meter's bar in pixels: a fall shows in it long before its top goes dark. */
int barHeight (const juce::Image& image)
{
    int h = 0;

    while (h < Layout::meterH && near (image.getPixelAt (Layout::meterX + Layout::meterW / 2, Layout::meterY + h), Palette::accent, 30))
        ++h;

    return h;
}

struct Face : public OpenProductEditor
{
    ScriptingApi::Content& content() const { return *getInterface()->getScriptingContent(); }

    /** The interface script's timer that drives the meter, or null. */
    ScriptingObjects::TimerObject* meterTimer() const
    {
        auto* ui = getInterface();
        return ui != nullptr ? dynamic_cast<ScriptingObjects::TimerObject*> (
                   ui->getScriptEngine()->getRootObject()->specialData.constObjects["meterTimer"].getObject())
                             : nullptr;
    }

    /** Renders blocks of a stereo sine; the meter's timer and the scripts run
        in between, as on a host's message thread. */
    void play (double seconds, double peakDb)
    {
        auto b = test::makeSine (44100.0, seconds, 200.0, peakDb);
        juce::MidiBuffer midi;

        for (int start = 0; start < b.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (b.getArrayOfWritePointers(), 2, start, juce::jmin (512, b.getNumSamples() - start));
            processor->processBlock (block, midi);

            if ((start / 512) % 8 == 0)
                test::pumpMessages();
        }

        settle();
    }

    juce::Rectangle<int> barArea() const { return { Layout::meterX + 8, Layout::meterY, Layout::meterW - 16, 6 }; }

    /** Stops the meter's own timer and drives its clock by hand from here:
        the kill state reads the driven clock. */
    ScriptingObjects::TimerObject* takeMeterTimer()
    {
        processor->getKillStateHandler().setClock (test::DrivenClock::read, test::DrivenClock::sleep);

        // The timer's stopwatch reads that clock too: started again on it.
        auto* timer = meterTimer();

        if (timer != nullptr)
            timer->resetCounter();

        return timer;
    }

    /** Runs the meter's ticks by hand, each to its end and a tick after the
        last on the driven clock: 12 ms as the face asks, or what a host's
        message thread makes of it. */
    void tickMeter (ScriptingObjects::TimerObject& timer, int ticks, double tickSeconds = 0.012) const
    {
        for (int i = 0; i < ticks; ++i)
        {
            test::DrivenClock::advance (tickSeconds);
            timer.timerCallback();
            settle();
        }
    }
};

TEST (ProductFace, TheComponentsStandInTheirOrderWithTheSettingsOnTheirPage)
{
    Face e;
    auto& content = e.content();

    const std::pair<const char*, const char*> expected[] = {
        { "Background", "ScriptImage" }, { "Logo", "ScriptImage" },          { "Input", "ScriptSlider" },
        { "Release", "ScriptSlider" },    { "Mix", "ScriptSlider" },          { "Output", "ScriptSlider" },
        { "MeterFace", "ScriptImage" },   { "Meter", "ScriptPanel" },         { "PresetMenu", "ScriptPanel" },
        { "Settings", "ScriptButton" },   { "SettingsPage", "ScriptPanel" },  { "Drive", "ScriptSlider" },
        { "SidechainHPF", "ScriptSlider" }, { "Link", "ScriptButton" },       { "PresetFolder", "ScriptButton" },
    };

    ASSERT_EQ (content.getNumComponents(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        auto* c = content.getComponent (i);
        EXPECT_EQ (c->getName().toString(), expected[i].first);
        EXPECT_EQ (c->getObjectName().toString(), expected[i].second) << expected[i].first;
    }

    for (auto* name : { "Drive", "SidechainHPF", "Link", "PresetFolder" })
        EXPECT_EQ (content.getComponentWithName (name)->getScriptObjectProperty ("parentComponent").toString(), "SettingsPage") << name;

    const std::pair<const char*, const char*> strips[] = { { "Input", "Knob" },  { "Release", "Knob" },      { "Mix", "Knob" },
                                                           { "Output", "Knob" }, { "Drive", "KnobPanel" }, { "SidechainHPF", "KnobPanel" } };

    for (auto [name, strip] : strips)
    {
        auto* knob = content.getComponentWithName (name);
        EXPECT_EQ (knob->getScriptObjectProperty ("filmstripImage").toString(), "{PROJECT_FOLDER}" + juce::String (strip) + ".png") << name;
        EXPECT_EQ ((int) knob->getScriptObjectProperty ("numStrips"), Layout::knobFrames) << name;
    }

    auto* page = e.control ("SettingsPage");
    ASSERT_NE (page, nullptr);
    EXPECT_FALSE (page->isVisible());

    // The filmstrip knobs show only their frames: the scripted look-and-feel they
    // replaced must not leave its knob text box behind.
    for (auto* name : { "Input", "Release", "Mix", "Output", "Drive", "SidechainHPF" })
    {
        auto* knob = dynamic_cast<juce::Slider*> (e.control (name));
        ASSERT_NE (knob, nullptr) << name;
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox) << name;
    }
}

// Each knob turns evenly between its ends, or about the middle the face
// names for it: the middle a knob's mode left behind for its old range
// crowded Drive's travel into its first percent.
TEST (ProductFace, EachKnobStandsOnItsTravelWhereItsValueLies)
{
    Face e;

    const struct { const char* name; double value, proportion; } cases[] = {
        { "Input", 0.0, 0.5 },     { "Release", 150.0, 0.5 }, { "Mix", 0.5, 0.5 },           { "Output", 0.0, 0.5 },
        { "Drive", 10.0, 0.1 },    { "Drive", 50.0, 0.5 },    { "SidechainHPF", 100.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        auto* knob = dynamic_cast<juce::Slider*> (e.control (c.name));
        ASSERT_NE (knob, nullptr) << c.name;
        EXPECT_NEAR (knob->valueToProportionOfLength (c.value), c.proportion, 1.0e-6) << c.name << " at " << c.value;
    }
}

TEST (ProductFace, TheEditorOpensAtItsSizeAndZooms)
{
    Face e;
    EXPECT_EQ (e.editor->getWidth(), 813);
    EXPECT_EQ (e.editor->getHeight(), 306);

    e.editor->applyInterfaceScale (true, 0.85f);
    EXPECT_EQ (e.editor->getWidth(), 691);
    EXPECT_EQ (e.editor->getHeight(), 260);
}

TEST (ProductFace, SolidAreasShowTheImagesPalette)
{
    Face e;
    const auto image = e.snapshot();
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 813, 306));

    for (const auto& a : solidAreas())
        EXPECT_TRUE (near (meanColour (image, a.area), a.colour)) << a.what << " " << a.area.toString();

    // The knobs show their own frames: Mix sits at its top, so its arc is lit at the right.
    const auto mixArcRight = juce::Rectangle<int> (4, 4).withCentre (knobCentre (2) + juce::Point<int> (40, 0));
    EXPECT_TRUE (near (meanColour (image, mixArcRight), Palette::accent, 30));
}

TEST (ProductFace, TheBundleDrawsTheSameFaceAsTheEditorInProcess)
{
    juce::String error;
    auto host = host::HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 44100.0, 512, error);
    ASSERT_NE (host, nullptr) << error;

    juce::MemoryBlock png;
    const auto r = host->renderEditorSnapshot (1.0f, png);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    const auto bundled = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_EQ (bundled.getBounds(), juce::Rectangle<int> (0, 0, 813, 306));

    for (const auto& a : solidAreas())
        EXPECT_TRUE (near (meanColour (bundled, a.area), a.colour)) << a.what << " " << a.area.toString();

    Face e;
    const auto inProcess = e.snapshot();
    int differing = 0;

    for (int y = 0; y < 306; ++y)
        for (int x = 0; x < 813; ++x)
            if (! near (bundled.getPixelAt (x, y), inProcess.getPixelAt (x, y).getARGB(), 8))
                ++differing;

    EXPECT_LT (differing, 813 * 306 / 100) << "pixels that differ";

    // A zoomed snapshot is drawn at its size.
    ASSERT_TRUE (host->renderEditorSnapshot (0.85f, png).wasOk());
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (png.getData(), png.getSize()).getBounds(), juce::Rectangle<int> (0, 0, 691, 260));
}

TEST (ProductFace, TheMeterShowsGainReductionAndRestsInSilence)
{
    Face e;
    EXPECT_TRUE (near (meanColour (e.snapshot(), e.barArea()), Palette::well));

    e.play (1.0, -3.0);
    EXPECT_TRUE (near (meanColour (e.snapshot(), e.barArea()), Palette::accent));

    e.play (3.0, -200.0);
    EXPECT_TRUE (near (meanColour (e.snapshot(), e.barArea()), Palette::well));
}

// A host that stops calling (Qtractor runs no plug-in while stopped) leaves the
// last block's reduction in the effect's meter attribute: the bar stands as
// between two blocks, then falls to rest as on silence, and the host's next
// block shows its value at once. The meter's ticks are driven by hand, each
// run to its end (on the script thread while the host calls).
TEST (ProductFace, WhenNoBlockComesTheMeterFallsToRestAndTheNextBlockShowsItsValue)
{
    Face e;
    auto* timer = e.takeMeterTimer();
    ASSERT_NE (timer, nullptr);

    const auto bar = [&] (int ticks)
    {
        e.tickMeter (*timer, ticks);
        return meanColour (e.snapshot(), e.barArea());
    };

    e.play (1.0, -3.0);
    timer->stopTimer();
    ASSERT_TRUE (near (bar (1), Palette::accent));
    EXPECT_TRUE (near (bar (10), Palette::accent)) << "120 ms without a block: a host between two";

    test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
    EXPECT_TRUE (near (bar (410), Palette::well)) << "5 s without a block";

    e.play (0.05, -3.0);
    EXPECT_TRUE (near (bar (1), Palette::accent)) << "the next block's reduction";
}

// A host that calls slowly (a heavy session, 400 ms between blocks, some 33
// of the meter's ticks) keeps its bar standing between two blocks once its
// pace shows: after fast blocks, the first two slow gaps are a stall each and
// the bar falls in them. When the host bypasses the plug-in no block reaches
// the engine, and the bar falls to rest as when it stops.
TEST (ProductFace, TheMeterStandsBetweenTheBlocksOfASlowHostAndFallsWhenItBypasses)
{
    Face e;
    auto* timer = e.takeMeterTimer();
    ASSERT_NE (timer, nullptr);

    // The bar's height in pixels after the given ticks.
    const auto bar = [&] (int ticks)
    {
        e.tickMeter (*timer, ticks);
        return barHeight (e.snapshot());
    };

    auto sine = test::makeSine (44100.0, 0.1, 200.0, -3.0);
    juce::MidiBuffer midi;
    int start = 0;

    const auto block = [&] (bool bypassed)
    {
        juce::AudioBuffer<float> b (sine.getArrayOfWritePointers(), 2, start, 512);
        start = (start + 512) % (sine.getNumSamples() - 512);

        if (bypassed)
            e.processor->processBlockBypassed (b, midi);
        else
            e.processor->processBlock (b, midi);
    };

    e.play (1.0, -3.0);
    timer->stopTimer();

    for (int gap = 0; gap < 5; ++gap)
    {
        block (false);
        const auto atTheBlock = bar (1);
        ASSERT_GT (atTheBlock, 10) << "gap " << gap;
        const auto atTheEnd = bar (32);

        if (gap >= 2)
            EXPECT_GE (atTheEnd, atTheBlock - 1) << "the end of gap " << gap;
    }

    for (int gap = 0; gap < 2; ++gap)
    {
        block (true);
        bar (33);
    }

    EXPECT_EQ (bar (200), 0) << "bypassed for 3 s";

    block (false);
    EXPECT_GT (bar (1), 10) << "the next block's reduction";
}

// The meter keeps time, not its ticks: where a host's message thread ticks
// the face's timer every 30 ms instead of 12, the bar stands through the idle
// span and then falls as the compressor releases on silence.
TEST (ProductFace, WithTicks30MsApartTheMeterFallsAtTheCompressorsReleasePace)
{
    Face e;
    auto* timer = e.takeMeterTimer();
    ASSERT_NE (timer, nullptr);

    e.play (1.0, -3.0);
    timer->stopTimer();

    // A host whose blocks come a tick apart: its idle span is a quarter of a
    // second and four of its 30 ms gaps.
    auto sine = test::makeSine (44100.0, 0.1, 200.0, -3.0);
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
    {
        juce::AudioBuffer<float> b (sine.getArrayOfWritePointers(), 2, 512 * i, 512);
        e.processor->processBlock (b, midi);
        e.tickMeter (*timer, 1, 0.03);
    }

    const auto standing = barHeight (e.snapshot());
    ASSERT_GT (standing, 30);

    // Ticks 30 ... 360 ms after the tick that saw the last block still stand;
    // the fall begins at 370 ms, and at 480 ms it has lasted 110 ms.
    e.tickMeter (*timer, 12, 0.03);
    EXPECT_EQ (barHeight (e.snapshot()), standing) << "within the idle span";

    e.tickMeter (*timer, 4, 0.03);
    const auto fallen = barHeight (e.snapshot());

    // The compressor itself, given 110 ms of silence from where it stood.
    auto* compressor = ModuleTreeQueries::getFirstProcessorWithId (e.processor->getRootContainer(), "CompFX");
    ASSERT_NE (compressor, nullptr);
    constexpr int meterIndex = 6;
    const auto reductionDb = [&] { return -20.0 * std::log10 (1.0 - (double) compressor->getAttribute (meterIndex)); };
    const auto before = reductionDb();

    juce::AudioBuffer<float> silence (2, 441);

    for (int i = 0; i < 11; ++i)
    {
        silence.clear();
        e.processor->processBlock (silence, midi);
    }

    const auto released = reductionDb() / before;
    EXPECT_NEAR (released, std::exp (-110.0 / (double) compressor->getAttribute (1)), 0.02);
    EXPECT_NEAR (fallen, standing * released, 2.0) << "standing " << standing;
}

// A heavy session bounced offline may leave 1.2 s between its blocks. Its bar
// stands between two once its pace shows, whether the bounce follows the
// playing at once or after the host stopped for five seconds: as the kill
// state counts, from its fourth slow block in a row (three such blocks are
// still a stopped host's stray ones).
TEST (ProductFace, TheMeterStandsBetweenTheBlocksOfASlowBounceAfterPlayingOrAStop)
{
    for (const bool stoppedFirst : { false, true })
    {
        const auto name = stoppedFirst ? "after playing and a stop" : "right after playing";
        Face e;
        auto* timer = e.takeMeterTimer();
        ASSERT_NE (timer, nullptr);

        auto sine = test::makeSine (44100.0, 0.1, 200.0, -3.0);
        juce::MidiBuffer midi;
        int start = 0;

        const auto block = [&]
        {
            juce::AudioBuffer<float> b (sine.getArrayOfWritePointers(), 2, start, 512);
            start = (start + 512) % (sine.getNumSamples() - 512);
            e.processor->processBlock (b, midi);
        };

        e.play (1.0, -3.0);
        timer->stopTimer();

        if (stoppedFirst)
        {
            e.tickMeter (*timer, 417);
            ASSERT_EQ (barHeight (e.snapshot()), 0) << "5 s after the stop";
        }

        for (int gap = 0; gap < 7; ++gap)
        {
            block();
            e.tickMeter (*timer, 1);
            const auto atTheBlock = barHeight (e.snapshot());
            ASSERT_GT (atTheBlock, 10) << name << ", gap " << gap;
            e.tickMeter (*timer, 99);
            const auto atTheEnd = barHeight (e.snapshot());

            if (gap >= 4)
                EXPECT_GE (atTheEnd, atTheBlock - 1) << name << ", the end of gap " << gap;
        }
    }
}

// A host that stopped may still send a stray block now and then (a locate, a
// change while stopped), seconds apart: each shows its value at once, and
// the bar falls when the idle span after it is over, as no pace is taken
// from blocks that come after a stop.
TEST (ProductFace, AfterAStoppedHostsStrayBlocksTheMeterFalls)
{
    Face e;
    auto* timer = e.takeMeterTimer();
    ASSERT_NE (timer, nullptr);

    auto sine = test::makeSine (44100.0, 0.1, 200.0, -3.0);
    juce::MidiBuffer midi;

    e.play (1.0, -3.0);
    timer->stopTimer();
    e.tickMeter (*timer, 167, 0.03);
    ASSERT_EQ (barHeight (e.snapshot()), 0) << "5 s after the stop";

    for (int stray = 0; stray < 3; ++stray)
    {
        juce::AudioBuffer<float> b (sine.getArrayOfWritePointers(), 2, 0, 512);
        e.processor->processBlock (b, midi);

        e.tickMeter (*timer, 1, 0.03);
        EXPECT_GT (barHeight (e.snapshot()), 10) << "stray block " << stray;

        e.tickMeter (*timer, 66, 0.03);
        EXPECT_EQ (barHeight (e.snapshot()), 0) << "2 s after stray block " << stray;
    }
}

/** The values a factory preset file gives the interface's controls, by id. */
juce::NamedValueSet presetControlValues (const juce::File& presetFile)
{
    juce::NamedValueSet values;
    const auto xml = juce::parseXML (presetFile);

    if (xml == nullptr)
        return values;

    std::function<void (const juce::ValueTree&)> find = [&] (const juce::ValueTree& t)
    {
        if (t.hasType ("Control"))
            values.set (t["id"].toString(), t["value"]);

        for (const auto& c : t)
            find (c);
    };

    find (juce::ValueTree::fromXml (*xml));
    return values;
}

TEST (ProductFace, ThePresetMenuOpensBelowByCategoryLoadsTheChoiceAndTicksIt)
{
    Face e;
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());
    e.play (0.1, -20.0); // with the audio started, the load goes through the loading thread

    auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
    ASSERT_NE (panel, nullptr);

    auto openMenu = [&]
    {
        const auto before = answers->asked.size();
        const auto centre = panel->getLocalBounds().getCentre().toFloat();
        panel->mouseDown (clickAt (*panel, centre));
        panel->mouseUp (clickAt (*panel, centre));
        return e.eventually ([&] { return answers->asked.size() == before + 1; });
    };

    // Ids count on across the sub-menus: "Rap Vocal" is the third of "Vocals", after four drum presets.
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (7));
    ASSERT_TRUE (openMenu());

    const auto& request = answers->asked.back();
    EXPECT_EQ (request.kind, DialogService::Kind::Menu);
    EXPECT_EQ (request.menuOptions.getTargetComponent(), panel);

    juce::StringArray categories;

    for (juce::PopupMenu::MenuItemIterator it (request.menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            categories.add (it.getItem().text);

    EXPECT_EQ (categories, juce::StringArray ({ "Drums", "Vocals", "Instruments", "Mix" }));

    auto& handler = e.processor->getUserPresetHandler();
    ASSERT_TRUE (e.eventually ([&] { return handler.getCurrentlyLoadedFile().getFileNameWithoutExtension() == "Rap Vocal"; }));

    const auto expected = presetControlValues (e.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset"));
    ASSERT_EQ (expected.size(), 6);

    for (const auto& v : expected)
        EXPECT_TRUE (e.eventually ([&] { return std::abs ((double) e.content().getComponentWithName (v.name.toString())->getValue()
                                                           - (double) v.value) < 0.01; }))
            << v.name.toString();

    // Named once the load is done, and shown once the face has heard it.
    // Under the lock the load's script sets the property under.
    EXPECT_TRUE (e.eventually ([&]
    {
        const LockHelpers::ScopedLockByType sl (e.processor.get(), LockHelpers::Type::ScriptLock);
        return (int) e.content().getComponentWithName ("PresetMenu")->getScriptObjectProperty ("selectedPopupIndex") == 6;
    }));
    e.settle();
    EXPECT_TRUE (e.eventually ([&] { return panel->selectedPopupIndex == 6; })) << panel->selectedPopupIndex;

    // Opened again, the menu ticks the loaded preset and its category.
    ASSERT_TRUE (openMenu());
    bool vocalsTicked = false, rapTicked = false;

    for (juce::PopupMenu::MenuItemIterator it (answers->asked.back().menu, true); it.next();)
    {
        if (it.getItem().text == "Vocals")
            vocalsTicked = it.getItem().isTicked;

        if (it.getItem().itemID == 7)
            rapTicked = it.getItem().isTicked && it.getItem().text == "Rap Vocal";
    }

    EXPECT_TRUE (vocalsTicked);
    EXPECT_TRUE (rapTicked);
}

namespace
{
/** The name the face's preset menu shows ("" before any). */
juce::String shownPresetName (const Face& e)
{
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (e.content().getComponentWithName ("PresetMenu"));
    return panel != nullptr ? panel->getData()["name"].toString() : juce::String ("?");
}

/** Picks the preset of the menu item, as a click on the face does, and waits
    until the script thread has run what the pick asked. */
void pickInTheMenu (Face& e, test::ScriptedDialogAnswerer::Shared& answers, int itemId)
{
    auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
    ASSERT_NE (panel, nullptr);
    const auto before = answers.asked.size();
    answers.answers.push_back (test::ScriptedDialogAnswerer::choose (itemId));
    const auto centre = panel->getLocalBounds().getCentre().toFloat();
    panel->mouseDown (clickAt (*panel, centre));
    panel->mouseUp (clickAt (*panel, centre));
    ASSERT_TRUE (e.eventually ([&] { return answers.asked.size() == before + 1; }));
    e.settle();
}

/** The text's bytes after a byte-order mark, in UTF-8 or UTF-16 LE, as an
    editor saves them. */
juce::MemoryBlock withByteOrderMark (const juce::String& text, bool utf16)
{
    juce::MemoryOutputStream out;

    if (! utf16)
    {
        out.write ("\xef\xbb\xbf", 3);
        out << text;
        return out.getMemoryBlock();
    }

    out.write ("\xff\xfe", 2);
    const auto units = text.toUTF16();

    for (auto* u = units.getAddress(); *u != 0; ++u)
        out.writeShort ((short) *u);

    return out.getMemoryBlock();
}
} // namespace

// A preset an editor saved with a byte-order mark loads, and one that does
// not load is not named on the face: the mark made the file no document,
// and the face named the preset it had asked for whatever came of it.
TEST (ProductFace, APresetSavedWithAByteOrderMarkLoadsAndOneThatDoesNotIsNotNamed)
{
    Face e;
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());
    auto& handler = e.processor->getUserPresetHandler();
    const auto rap = e.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset");
    const auto text = rap.loadFileAsString();
    const auto expected = presetControlValues (rap);
    ASSERT_EQ (expected.size(), 6);

    // "Kick Punch", the fourth drum preset, loads as it is.
    pickInTheMenu (e, *answers, 4);
    ASSERT_TRUE (e.eventually ([&] { return shownPresetName (e) == "Kick Punch"; })) << shownPresetName (e);
    const auto kick = handler.getCurrentlyLoadedFile();
    EXPECT_EQ (kick.getFileNameWithoutExtension(), "Kick Punch");

    // A file that is no preset does not load, and the face keeps its name.
    ASSERT_TRUE (rap.replaceWithText ("Rap Vocal, as a note"));
    pickInTheMenu (e, *answers, 7);
    EXPECT_EQ (shownPresetName (e), "Kick Punch");
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), kick);

    for (const bool utf16 : { false, true })
    {
        SCOPED_TRACE (utf16 ? "UTF-16" : "UTF-8");
        const auto bytes = withByteOrderMark (text, utf16);
        ASSERT_TRUE (rap.replaceWithData (bytes.getData(), bytes.getSize()));

        pickInTheMenu (e, *answers, 4);
        ASSERT_TRUE (e.eventually ([&] { return shownPresetName (e) == "Kick Punch"; }));
        pickInTheMenu (e, *answers, 7);

        EXPECT_TRUE (e.eventually ([&] { return shownPresetName (e) == "Rap Vocal"; })) << shownPresetName (e);
        EXPECT_EQ (handler.getCurrentlyLoadedFile(), rap);

        for (const auto& v : expected)
            EXPECT_TRUE (e.eventually ([&] { return std::abs ((double) e.content().getComponentWithName (v.name.toString())->getValue()
                                                               - (double) v.value) < 0.01; }))
                << v.name.toString();
    }
}

// A preset saved through the preset handler under the longest name its
// folder takes is written and loads under that name: the temporary file
// beside it was named after it, 22 bytes longer, which no folder took.
TEST (ProductFace, APresetOfTheLongestNameItsFolderTakesIsSavedAndLoadsUnderThatName)
{
    Face e;
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());
    auto& handler = e.processor->getUserPresetHandler();
    auto* release = e.content().getComponentWithName ("Release");
    ASSERT_NE (release, nullptr);

    // 82 characters of three bytes and two of one: 248 bytes, 255 with ".preset".
    const auto name = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\x97\xa5"), 82) + "ab";
    ASSERT_EQ (name.getNumBytesAsUTF8() + 7, 255u);
    const auto file = e.getPresetFolder().getChildFile (name + ".preset");
    const auto before = e.getPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");

    release->setValue (300.0);
    ASSERT_TRUE (handler.savePreset (name).wasOk());
    handler.runPendingSavesNow();

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), file);
    EXPECT_EQ (e.getPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), before.size() + 1)
        << "a temporary file is left beside it";
    EXPECT_TRUE (answers->asked.empty());

    release->setValue (50.0);
    ASSERT_TRUE (handler.loadUserPresetFromBrowser (file));
    EXPECT_TRUE (e.eventually ([&] { return shownPresetName (e) == name; })) << shownPresetName (e);
    EXPECT_TRUE (e.eventually ([&] { return std::abs ((double) release->getValue() - 300.0) < 0.01; }));

    // A name one byte longer is no file the folder takes: not saved, it says so and names nothing.
    ASSERT_TRUE (handler.savePreset (name + "c").wasOk());
    handler.runPendingSavesNow();
    EXPECT_FALSE (file.getSiblingFile (name + "c.preset").exists());
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), file);
    ASSERT_TRUE (e.eventually ([&] { return answers->asked.size() == 1; }));
    EXPECT_EQ (answers->asked.back().title, "Preset not saved");
    EXPECT_EQ (e.getPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), before.size() + 1);
}

// The menu a face asks for carries the face's look-and-feel, which goes with
// the engine: nothing that kept the question may still use it then.
TEST (ProductFace, AMenuItAskedForKeepsNoLookAndFeelInUseWhenTheFaceGoes)
{
    test::JuceAssertionTrap trap;

    {
        Face e;
        auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());
        auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
        ASSERT_NE (panel, nullptr);

        const auto centre = panel->getLocalBounds().getCentre().toFloat();
        panel->mouseDown (clickAt (*panel, centre));
        panel->mouseUp (clickAt (*panel, centre));
        ASSERT_TRUE (e.eventually ([&] { return answers->asked.size() == 1; }));
    }

    EXPECT_EQ (trap.takeFired().joinIntoString (", ").toStdString(), "");
}

TEST (ProductFace, TheValuePopupUsesTheFaceStyle)
{
    Face e;
    ValuePopup::Properties style (e.processor.get(), e.content().valuePopupData);
    using I = ValuePopup::Properties;

    EXPECT_EQ (style.getFont().getTypefaceName(), "Oxygen-Sans");
    EXPECT_FLOAT_EQ (style.getFont().getHeight(), 14.0f);
    EXPECT_EQ ((int) style.get (I::borderSize), 0);
    EXPECT_EQ ((int) style.get (I::borderRadius), 0);
    EXPECT_EQ ((int) style.get (I::margin), 4);
    EXPECT_EQ (style.getColour (I::textColour), juce::Colours::white);
    EXPECT_LT (style.getColour (I::bgColour).getAlpha(), 0xff);
}

ValuePopup* findValuePopup (juce::Component& c)
{
    if (auto* p = dynamic_cast<ValuePopup*> (&c); p != nullptr && p->isVisible())
        return p;

    for (auto* child : c.getChildren())
        if (auto* p = findValuePopup (*child))
            return p;

    return nullptr;
}

TEST (ProductFace, AKnobsValuePopupLeavesItsLabelUncovered)
{
    Face e;
    const auto before = e.snapshot();
    const char* knobs[] = { "Input", "Release", "Mix", "Output" };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (knobs[i]);
        auto* knob = e.control (knobs[i]);
        ASSERT_NE (knob, nullptr);

        const auto label = juce::Rectangle<int> (Layout::knobX[i] - 20, Layout::labelY, Layout::knobSize + 40, 18);
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        const auto end = centre + juce::Point<float> (0.0f, 20.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down { juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys::leftButtonModifier,
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob, now, centre, now, 1, false };
        const auto drag = down.withNewPosition (end);

        knob->mouseDown (down);
        knob->mouseDrag (drag);

        auto* popup = findValuePopup (*e.editor);
        ASSERT_NE (popup, nullptr);
        const auto shown = e.snapshot();
        const auto popupArea = e.editor->getLocalArea (popup, popup->getLocalBounds());

        EXPECT_FALSE (popupArea.intersects (label)) << popupArea.toString();
        EXPECT_TRUE (popupArea.getBottom() <= Layout::knobY) << "above its knob: " << popupArea.toString();

        int differing = 0;

        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                if (shown.getPixelAt (x, y) != before.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << "pixels of the label changed";

        knob->mouseUp (drag);
        ASSERT_TRUE (e.eventually ([&] { return findValuePopup (*e.editor) == nullptr; }));
    }
}

TEST (ProductFace, TheSettingsButtonShowsItsPageOverTheOverlayAndAClickBesideClosesIt)
{
    Face e;
    auto* settings = dynamic_cast<QxToggleButton*> (e.control ("Settings"));
    auto* page = e.control ("SettingsPage");
    ASSERT_NE (settings, nullptr);
    ASSERT_NE (page, nullptr);

    const auto centre = settings->getLocalBounds().getCentre().toFloat();
    settings->mouseDown (clickAt (*settings, centre));
    settings->mouseUp (clickAt (*settings, centre));

    auto& overlay = e.interfaceComponent()->getModalOverlay();
    ASSERT_TRUE (e.eventually ([&] { return page->isVisible() && overlay.isShowingPanel(); }));
    EXPECT_TRUE (overlay.isVisible());

    // The overlay darkens what lies beside the page.
    const auto shown = e.snapshot();
    const auto beside = meanColour (shown, { 20, 262, 100, 28 });
    EXPECT_LT (beside.getBrightness(), juce::Colour (Palette::background).getBrightness());
    EXPECT_TRUE (near (meanColour (shown, { 156 + 300, 60 + 180, 150, 20 }), Palette::panel));

    overlay.mouseDown (clickAt (overlay, { 10.0f, 290.0f }));
    EXPECT_TRUE (e.eventually ([&] { return ! page->isVisible() && ! overlay.isShowingPanel(); }));
}

TEST (ProductFace, RenderingWithTheMeterRunningAllocatesNothingOnTheAudioThread)
{
    Face e;
    e.play (0.5, -3.0); // warms every lazily made object

    auto b = test::makeSine (44100.0, 0.5, 200.0, -3.0);
    juce::MidiBuffer midi;
    size_t heapCalls = 0;

    for (int start = 0; start < b.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (b.getArrayOfWritePointers(), 2, start, juce::jmin (512, b.getNumSamples() - start));

        std::thread audio ([&]
                           {
                               test::ScopedAllocationCounter counter;
                               e.processor->processBlock (block, midi);
                               heapCalls += counter.getNumHeapCalls();
                           });
        audio.join();
        test::pumpMessages();
    }

    EXPECT_EQ (heapCalls, 0u);
}

} // namespace

namespace
{
// Where audio, the meter's timer and a preset load meet: the thread-sanitizer
// build runs this with the audio on a thread of its own, as a host runs it.
TEST (ProductFace, AnAudioThreadRendersWhileTheMeterTicksAndAPresetLoads)
{
    Face e;
    e.play (0.1, -20.0);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
                           auto b = test::makeSine (44100.0, 0.2, 200.0, -3.0);
                           juce::MidiBuffer midi;
                           juce::AudioBuffer<float> block (2, 512);

                           for (int start = 0; running; start = (start + 512) % (b.getNumSamples() - 512))
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   block.copyFrom (ch, 0, b, ch, start, 512);

                               e.processor->processBlock (block, midi);
                               ++blocks;
                           }
                       });

    auto& handler = e.processor->getUserPresetHandler();
    const auto preset = e.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset");
    const auto expected = presetControlValues (preset);
    ASSERT_EQ (expected.size(), 6);
    EXPECT_TRUE (handler.loadUserPresetFromBrowser (preset));

    // The file is named at once; its values arrive through the loading thread.
    auto applied = [&]
    {
        for (const auto& v : expected)
            if (std::abs ((double) e.content().getComponentWithName (v.name.toString())->getValue() - (double) v.value) > 0.01)
                return false;

        return true;
    };

    const auto loaded = e.eventually ([&] { return applied() && blocks > 200; });
    const auto meterLit = e.eventually ([&] { return near (meanColour (EditorSnapshot::paint (*e.editor), e.barArea()), Palette::accent); });

    running = false;
    audio.join();

    EXPECT_TRUE (loaded) << blocks.load() << " blocks";
    EXPECT_TRUE (meterLit);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), preset);
}
} // namespace

namespace
{
struct FlushCounter : public DrawActions::Handler::Listener
{
    void newPaintActionsAvailable() override { ++flushes; }
    int flushes = 0;
};

// An open editor costs the message thread only what changes: a meter that
// shows the same bar runs its timer but never its paint routine.
TEST (ProductFace, TheMeterPaintsOnlyWhenItsBarMoves)
{
    Face e;
    auto* timer = e.meterTimer();
    auto* meter = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (e.content().getComponentWithName ("Meter"));
    auto* compressor = ModuleTreeQueries::getFirstProcessorWithId (e.processor->getRootContainer(), "CompFX");
    ASSERT_NE (timer, nullptr);
    ASSERT_NE (meter, nullptr);
    ASSERT_NE (compressor, nullptr);

    FlushCounter counter;
    meter->getDrawActionHandler().addDrawActionListener (&counter);
    constexpr int meterIndex = 6;

    auto tickWith = [&] (float ducking)
    {
        compressor->setAttribute (meterIndex, ducking, juce::dontSendNotification);
        timer->timerCallback();
        e.settle();
    };

    tickWith (0.0f);
    counter.flushes = 0;

    for (int i = 0; i < 20; ++i)
        tickWith (0.0f);

    EXPECT_EQ (counter.flushes, 0) << "paints at rest";

    tickWith (0.5f);
    EXPECT_GE (counter.flushes, 1) << "the bar moved";

    // A change smaller than half a pixel of the bar is not shown either.
    counter.flushes = 0;
    tickWith (0.5001f);
    EXPECT_EQ (counter.flushes, 0);

    meter->getDrawActionHandler().removeDrawActionListener (&counter);
}

/** Counts the repaint requests that reach the component it is set on, from
    the component or any child of it. */
struct RepaintRequests : public juce::CachedComponentImage
{
    explicit RepaintRequests (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    int& count;
};

// On silence the face shows nothing new: the meter's timer runs, but no part of
// the editor asks to be painted again.
TEST (ProductFace, NothingAsksForAPaintWhileTheMeterRestsOnSilence)
{
    Face e;
    auto* timer = e.meterTimer();
    ASSERT_NE (timer, nullptr);

    auto restOnSilence = [&]
    {
        e.play (0.05, -200.0);
        timer->timerCallback();
        e.settle();
    };

    e.editor->setVisible (true); // hidden components take no repaint requests
    restOnSilence();

    int requests = 0;
    e.editor->setCachedComponentImage (new RepaintRequests (requests));
    requests = 0; // setting it asks once itself

    for (int i = 0; i < 20; ++i)
        restOnSilence();

    EXPECT_EQ (requests, 0);

    // The counter does see the bar move.
    e.play (0.5, -3.0);
    timer->timerCallback();
    e.settle();
    EXPECT_GT (requests, 0);

    e.editor->setCachedComponentImage (nullptr);
}
} // namespace

namespace
{
struct RapVocalValue
{
    const char* name;
    int attribute; // of the effect, -1 for none
    float value;
};

// What "Rap Vocal" (id 7) changes.
const RapVocalValue rapVocal[] = { { "Input", 0, 8.0f }, { "Release", 1, 70.0f }, { "Mix", 4, 0.85f }, { "Output", -1, -3.0f } };

void expectTheSoundOfRapVocal (Face& e)
{
    auto* fx = e.getEffect();
    ASSERT_NE (fx, nullptr);

    for (const auto& x : rapVocal)
        if (x.attribute >= 0)
            EXPECT_NEAR (fx->getAttribute (x.attribute), x.value, 0.01f) << x.name << ": the sound keeps the old preset";
}

/** What the host hears from the processor while it lives; off again however
    the checks end (a failed one returns early). */
struct EarOnTheProcessor
{
    explicit EarOnTheProcessor (juce::AudioProcessor& p) : processor (p) { processor.addListener (&ear); }
    ~EarOnTheProcessor() { processor.removeListener (&ear); }

    juce::AudioProcessor& processor;
    test::HostEar ear;
};

/** A host calling the processor from a thread of its own, a block of the
    length and then a pause, each block at its time, until it goes out of
    scope (a failed check returns early). */
struct HostAtItsPace
{
    HostAtItsPace (juce::AudioProcessor& processor, int blockSamples, int pauseMilliseconds)
        : thread ([this, &processor, blockSamples, pauseMilliseconds]
                  {
                      auto sine = test::makeSine (44100.0, (double) blockSamples / 44100.0, 200.0, -20.0);
                      juce::MidiBuffer midi;

                      while (playing.load())
                      {
                          processor.processBlock (sine, midi);
                          std::this_thread::sleep_for (std::chrono::milliseconds (pauseMilliseconds));
                      }
                  })
    {
    }

    ~HostAtItsPace()
    {
        playing.store (false);
        thread.join();
    }

    std::atomic<bool> playing { true };
    std::thread thread;
};

/** The host heard of Output, once its report on the way is delivered and
    the face settled (a load's post-load step included: it waits for the
    load's preload, and is then posted), one edit: the value its parameter
    holds. Every call it heard meanwhile. */
std::vector<test::HostEar::Call> expectTheHostHeardOutputOnce (Face& e, ScriptedControlAudioParameter& output, test::HostEar& ear)
{
    while (e.processor->getSampleManager().isPreloading())
        std::this_thread::yield();

    for (int i = 0; i < 3; ++i)
    {
        e.processor->getLockFreeDispatcher().timerCallback();
        test::pumpMessages();
    }

    output.deliverPendingReport();
    e.settle();
    juce::String told;
    int changes = 0;
    float lastTold = -1.0f;
    const auto heard = ear.taken();

    for (const auto& c : test::HostEar::of (heard, output.getParameterIndex()))
    {
        told << c.what << " " << c.value << ", ";

        if (c.what == "change")
        {
            lastTold = c.value;
            ++changes;
        }
    }

    EXPECT_NEAR (lastTold, output.getValueAskedLast(), 1.0e-6f) << "what the host heard of Output: " << told;
    EXPECT_EQ (changes, 1) << "what the host heard of Output: " << told;
    return heard;
}

/** Picks "Rap Vocal" from the face's preset menu while the host processes
    nothing: the parameters change, and the host hears of each of them on
    its message thread. */
void pickRapVocalWhileNoBlockRuns (Face& e)
{
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());
    EarOnTheProcessor listening (*e.processor);
    auto& ear = listening.ear;

    auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
    ASSERT_NE (panel, nullptr);

    // With no audio the load may run inside the menu's own callback, which
    // must outlive it: the face keeps its components.
    const juce::Component::SafePointer<juce::Component> menu (panel);
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (7));
    const auto centre = panel->getLocalBounds().getCentre().toFloat();
    panel->mouseDown (clickAt (*panel, centre));
    panel->mouseUp (clickAt (*panel, centre));

    const auto& changed = rapVocal;

    for (const auto& x : changed)
    {
        SCOPED_TRACE (x.name);
        EXPECT_TRUE (e.eventually ([&] { return std::abs ((float) e.content().getComponentWithName (x.name)->getValue() - x.value) < 0.01f; }));
    }

    std::vector<test::HostEar::Call> calls;
    e.eventually ([&]
                  {
                      for (auto& c : ear.taken())
                          calls.push_back (c);

                      return calls.size() >= 3 * std::size (changed);
                  });
    e.settle();

    for (auto& c : ear.taken())
        calls.push_back (c);

    for (const auto& x : changed)
    {
        SCOPED_TRACE (x.name);
        juce::AudioProcessorParameter* parameter = nullptr;

        for (auto* p : e.processor->getParameters())
            if (p->getName (64) == x.name)
                parameter = p;

        ASSERT_NE (parameter, nullptr);
        auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameter);
        ASSERT_NE (scripted, nullptr);
        EXPECT_NEAR (scripted->getRange().convertFrom0to1 (parameter->getValue()), x.value, 0.01f);

        const auto mine = test::HostEar::of (calls, parameter->getParameterIndex());
        ASSERT_EQ (mine.size(), 3u);
        EXPECT_EQ (mine[0].what, "begin");
        EXPECT_EQ (mine[1].what, "change");
        EXPECT_NEAR (mine[1].value, parameter->getValue(), 1.0e-6f);
        EXPECT_EQ (mine[2].what, "end");

        for (const auto& c : mine)
            EXPECT_TRUE (c.onMessageThread) << c.what;
    }

    EXPECT_EQ (calls.size(), 3 * std::size (changed)) << "only the changed parameters are told";
    EXPECT_EQ (menu.getComponent(), e.control ("PresetMenu")) << "the face was rebuilt under the menu's callback";
}

// A session reopened while the host calls no block (its transport stopped):
// a preset picked on the face changes the parameters, and the host hears of
// each of them, with no audio ever run.
TEST (ProductFace, AfterARestoreAPresetPickedWhileNoBlockRunsChangesTheParametersAndTellsTheHost)
{
    Face e;

    juce::MemoryBlock state;
    e.processor->getStateInformation (state);
    e.processor->setStateInformation (state.getData(), (int) state.getSize());
    e.settle();

    pickRapVocalWhileNoBlockRuns (e);
    expectTheSoundOfRapVocal (e);
    EXPECT_EQ (e.processor->getKillStateHandler().getState(), MainControllerBase::KillStateHandler::Uninitialised)
        << "no block ran";
}

// Once audio has run and the host stopped calling (a transport stopped after
// playing), a pick applies as in a session that never played: no thread
// waits a second for voices that nobody kills, and the audio runs at once,
// with the preset's sound, when the host calls again.
TEST (ProductFace, AfterTheHostStoppedCallingAPresetPickedAppliesWithoutWaitingForTheVoicesAndTellsTheHost)
{
    Face e;
    auto& handler = e.processor->getKillStateHandler();
    handler.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
    e.play (0.1, -20.0);
    ASSERT_TRUE (handler.isAudioRunning());

    test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
    test::DrivenClock::sleeps = 0;
    EXPECT_FALSE (handler.isAudioRunning());

    pickRapVocalWhileNoBlockRuns (e);
    EXPECT_EQ (test::DrivenClock::sleeps.load(), 0) << "waits of 20 ms for the voices";
    EXPECT_EQ (handler.getNumTickets(), 0);

    e.play (0.05, -20.0);
    EXPECT_EQ (handler.getState(), MainControllerBase::KillStateHandler::Running);
    EXPECT_TRUE (handler.isAudioRunning());
    expectTheSoundOfRapVocal (e);
}

// A preset picked on the face while the host plays, and Input dragged while
// the load waits for the voices to fade: the drag was asked last, and after
// the load it holds for the knob, the host's parameter, what the compressor
// plays and what the next save stores; the rest of the preset loaded.
TEST (ProductFace, ADragWhileAPickedPresetWaitsForTheVoicesHoldsForTheKnobTheHostAndTheSound)
{
    Face e;
    e.prepare (44100.0, 4096);
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());

    juce::AudioProcessorParameter* input = nullptr;

    for (auto* p : e.processor->getParameters())
        if (p->getName (64) == "Input")
            input = p;

    ASSERT_NE (input, nullptr);
    auto* inputRange = dynamic_cast<ScriptedControlAudioParameter*> (input);
    ASSERT_NE (inputRange, nullptr);

    // A host of long blocks, each at its time: the fade takes two of them.
    const HostAtItsPace host (*e.processor, 4096, 90);

    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().isAudioRunning(); }));
    e.settle();

    EarOnTheProcessor listening (*e.processor);

    // "Rap Vocal" sets Input to 8.0 dB.
    auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
    ASSERT_NE (panel, nullptr);
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (7));
    const auto centre = panel->getLocalBounds().getCentre().toFloat();
    panel->mouseDown (clickAt (*panel, centre));
    panel->mouseUp (clickAt (*panel, centre));

    // The load is asked (its ticket fades the audio out) and waits.
    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().getNumTickets() > 0; }));
    auto* knob = dynamic_cast<juce::Slider*> (e.control ("Input"));
    ASSERT_NE (knob, nullptr);
    knob->setValue (5.5, juce::sendNotificationSync);

    auto& presets = e.processor->getUserPresetHandler();
    ASSERT_TRUE (e.eventually ([&] { return presets.getCurrentlyLoadedFile().getFileNameWithoutExtension() == "Rap Vocal"; }));
    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().getNumTickets() == 0; }));
    e.settle();

    EXPECT_NEAR ((double) e.content().getComponentWithName ("Input")->getValue(), 5.5, 1.0e-4) << "the knob";
    EXPECT_NEAR (e.getEffect()->getAttribute (0), 5.5f, 1.0e-3f) << "what the compressor plays";
    EXPECT_NEAR ((double) e.stateTree().getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface")
                     .getChildWithProperty ("id", "Input")["value"],
                 5.5, 1.0e-4)
        << "what the next save stores";
    EXPECT_NEAR ((double) e.content().getComponentWithName ("Release")->getValue(), 70.0, 1.0e-3) << "the rest of the preset";

    inputRange->deliverPendingReport();
    e.settle();
    float lastTold = -1.0f;

    for (const auto& c : test::HostEar::of (listening.ear.taken(), input->getParameterIndex()))
        if (c.what == "change")
            lastTold = c.value;

    // After what it heard: what the host reads it holds.
    EXPECT_NEAR (lastTold, inputRange->getRange().convertTo0to1 (5.5f), 1.0e-6f) << "what the host heard last";
    EXPECT_NEAR (inputRange->getRange().convertFrom0to1 (input->getValue()), 5.5f, 1.0e-3f) << "the host's parameter";
}

// A preset picked on the face while the host plays, and the host moves Mix
// away and back to where it stood while the load waits for the voices (a
// lane that dips and returns, a nudge of its slider), on its message thread
// or inside its process call: the host's value was asked last, and after the
// load it holds for the knob, the host's parameter, what the compressor plays
// and the next save, and the host is told no edit of Mix it did not make.
TEST (ProductFace, AHostValueBackWhereMixStoodWhileAPickedPresetWaitsHoldsAfterTheLoad)
{
    struct Case
    {
        const char* what;
        bool insideTheProcessCall;
    };

    for (const auto& c : { Case { "on the host's message thread", false }, Case { "inside the host's process call", true } })
    {
        SCOPED_TRACE (c.what);
        Face e;
        e.prepare (44100.0, 4096);
        auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());

        juce::AudioProcessorParameter* mix = nullptr;

        for (auto* p : e.processor->getParameters())
            if (p->getName (64) == "Mix")
                mix = p;

        ASSERT_NE (mix, nullptr);
        auto* mixRange = dynamic_cast<ScriptedControlAudioParameter*> (mix);
        ASSERT_NE (mixRange, nullptr);

        const auto hostSets = [&] (float v)
        {
            if (! c.insideTheProcessCall)
            {
                mix->setValue (v);
                return;
            }

            size_t heapCalls = 1;

            std::thread ([&]
            {
                const ScopedHostAudioCallback inTheProcessCall;
                const test::ScopedAllocationCounter counter;
                mix->setValue (v);
                heapCalls = counter.getNumHeapCalls();
            }).join();

            EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        };

        // A host of long blocks, each at its time: the fade takes two of them.
        const HostAtItsPace host (*e.processor, 4096, 90);

        ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().isAudioRunning(); }));
        hostSets (1.0f);
        e.settle();
        const auto stood = mix->getValue();
        const auto stoodPlain = mixRange->getRange().convertFrom0to1 (stood);

        // "Rap Vocal" sets Mix to 85 %.
        auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
        ASSERT_NE (panel, nullptr);
        answers->answers.push_back (test::ScriptedDialogAnswerer::choose (7));
        const auto centre = panel->getLocalBounds().getCentre().toFloat();
        panel->mouseDown (clickAt (*panel, centre));
        panel->mouseUp (clickAt (*panel, centre));

        // The load is asked (its ticket fades the audio out) and waits.
        ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().getNumTickets() > 0; }));
        EarOnTheProcessor listening (*e.processor);
        hostSets (0.5f);
        hostSets (stood);

        auto& presets = e.processor->getUserPresetHandler();
        ASSERT_TRUE (e.eventually ([&] { return presets.getCurrentlyLoadedFile().getFileNameWithoutExtension() == "Rap Vocal"; }));
        ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().getNumTickets() == 0; }));
        e.settle();

        EXPECT_NEAR ((double) e.content().getComponentWithName ("Mix")->getValue(), stoodPlain, 1.0e-4) << "the knob";
        EXPECT_NEAR (mix->getValue(), stood, 1.0e-6f) << "the host's parameter";
        EXPECT_NEAR (e.getEffect()->getAttribute (4), stoodPlain, 1.0e-4f) << "what the compressor plays";
        EXPECT_NEAR ((double) e.stateTree().getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface")
                         .getChildWithProperty ("id", "Mix")["value"],
                     stoodPlain, 1.0e-4)
            << "what the next save stores";
        EXPECT_NEAR ((double) e.content().getComponentWithName ("Release")->getValue(), 70.0, 1.0e-3) << "the rest of the preset";

        mixRange->deliverPendingReport();
        e.settle();
        juce::String told;

        for (const auto& call : test::HostEar::of (listening.ear.taken(), mix->getParameterIndex()))
            told << call.what << " " << call.value << ", ";

        EXPECT_TRUE (told.isEmpty()) << "the host was told of Mix: " << told;
    }
}

// With "Link Input & Output" on, "Drum Bus Glue" picked (its Output is where
// Output stood) while the host plays, and Input automated by the host while
// the load waits for the voices: after the load Input stands where the host
// took it and Output moved the other way, for the knob, the host's
// parameter and the compressor, and the host heard Output's move once, as an
// edit of the plug-in's, and nothing of Input, its own move.
TEST (ProductFace, WithLinkOnTheHostHearsOutputAfterInputWasAutomatedWhileAPickedPresetWaits)
{
    Face e;
    e.prepare (44100.0, 4096);
    auto answers = test::ScriptedDialogAnswerer::install (e.processor->getDialogService());

    juce::AudioProcessorParameter *input = nullptr, *output = nullptr;

    for (auto* p : e.processor->getParameters())
    {
        if (p->getName (64) == "Input")
            input = p;
        else if (p->getName (64) == "Output")
            output = p;
    }

    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    auto* inputRange = dynamic_cast<ScriptedControlAudioParameter*> (input);
    auto* outputRange = dynamic_cast<ScriptedControlAudioParameter*> (output);
    ASSERT_NE (inputRange, nullptr);
    ASSERT_NE (outputRange, nullptr);

    auto* ui = e.getInterface();
    ui->setAttribute (e.content().getComponentIndex ("Link"), 1.0f, juce::sendNotificationSync);
    ASSERT_TRUE (e.eventually ([&] { return (double) e.content().getComponentWithName ("Link")->getValue() == 1.0; }));

    const HostAtItsPace host (*e.processor, 4096, 90);

    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().isAudioRunning(); }));
    e.settle();
    const auto outputBefore = (double) e.content().getComponentWithName ("Output")->getValue();
    ASSERT_NEAR (outputBefore, 0.0, 1.0e-4) << "Output stands where the preset's is";

    // "Drum Bus Glue": Input 2 dB, Output 0 dB.
    auto* panel = dynamic_cast<MouseCallbackComponent*> (e.control ("PresetMenu"));
    ASSERT_NE (panel, nullptr);
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (1));
    const auto centre = panel->getLocalBounds().getCentre().toFloat();
    panel->mouseDown (clickAt (*panel, centre));
    panel->mouseUp (clickAt (*panel, centre));

    ASSERT_TRUE (e.eventually ([&] { return e.processor->getJavascriptThreadPool().isAControlValueTaskOnItsWay(); }));
    EarOnTheProcessor listening (*e.processor);
    input->setValue (inputRange->getRange().convertTo0to1 (4.0f));

    auto& presets = e.processor->getUserPresetHandler();
    ASSERT_TRUE (e.eventually ([&] { return presets.getCurrentlyLoadedFile().getFileNameWithoutExtension() == "Drum Bus Glue"; }));
    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().getNumTickets() == 0; }));
    e.settle();

    EXPECT_NEAR ((double) e.content().getComponentWithName ("Input")->getValue(), 4.0, 1.0e-3) << "the Input knob";
    EXPECT_NEAR ((double) e.content().getComponentWithName ("Output")->getValue(), -2.0, 1.0e-3) << "the Output knob";
    EXPECT_NEAR (e.getEffect()->getAttribute (5), -2.0f, 1.0e-3f) << "the compressor's Output";
    const auto heard = expectTheHostHeardOutputOnce (e, *outputRange, listening.ear);
    EXPECT_NEAR (outputRange->getRange().convertFrom0to1 (output->getValue()), -2.0f, 1.0e-3f) << "the host's Output";
    EXPECT_TRUE (test::HostEar::of (heard, input->getParameterIndex()).empty()) << "the host was told of Input";
}

// With "Link Input & Output" on, Input dragged while the face compiles: after
// the compile Input's callback moves Output the other way, and Output holds
// there for the knob, the compressor and the host's parameter, which the
// host heard once, as an edit of the plug-in's, as after the same drag without a
// compile.
TEST (ProductFace, WithLinkOnADragWhileTheFaceCompilesMovesOutputAfterTheCompile)
{
    Face e;
    e.prepare (44100.0, 4096);

    juce::AudioProcessorParameter* output = nullptr;

    for (auto* p : e.processor->getParameters())
        if (p->getName (64) == "Output")
            output = p;

    ASSERT_NE (output, nullptr);
    auto* outputRange = dynamic_cast<ScriptedControlAudioParameter*> (output);
    ASSERT_NE (outputRange, nullptr);

    auto* ui = e.getInterface();
    ui->setAttribute (e.content().getComponentIndex ("Link"), 1.0f, juce::sendNotificationSync);
    ASSERT_TRUE (e.eventually ([&] { return (double) e.content().getComponentWithName ("Link")->getValue() == 1.0; }));
    e.settle();
    const auto inputBefore = (double) e.content().getComponentWithName ("Input")->getValue();
    const auto outputBefore = (double) e.content().getComponentWithName ("Output")->getValue();

    // The compile waits in its run until the drag was made: its value is
    // kept meanwhile.
    auto compiling = std::make_shared<std::promise<void>>();
    auto dragged = std::make_shared<std::promise<void>>();
    ui->addPreprocessor ([compiling, draggedDone = dragged->get_future().share(), once = std::make_shared<std::atomic<bool>> (false)]
                         (const juce::Identifier&, juce::String&)
    {
        if (once->exchange (true))
            return;

        if (test::onTheMoversThread())
            compiling->set_value();
        else
            test::holdUntilTheMove (test::TheMove::endsBesideTheLock, [&compiling] { compiling->set_value(); }, draggedDone);
    });

    std::atomic<bool> compiled { false };
    const HostAtItsPace host (*e.processor, 512, 10);

    ASSERT_TRUE (e.eventually ([&] { return e.processor->getKillStateHandler().isAudioRunning(); }));
    EarOnTheProcessor listening (*e.processor);
    ui->compileScript ([&] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });
    {
        const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
        compiling->get_future().wait();
    }

    auto* knob = dynamic_cast<juce::Slider*> (e.control ("Input"));
    ASSERT_NE (knob, nullptr);
    knob->setValue (inputBefore + 2.0, juce::sendNotificationSync);
    dragged->set_value();

    ASSERT_TRUE (e.eventually ([&] { return compiled.load(); }));
    e.settle();

    const auto expected = outputBefore - 2.0;
    EXPECT_NEAR ((double) e.content().getComponentWithName ("Input")->getValue(), inputBefore + 2.0, 1.0e-3) << "the Input knob";
    EXPECT_NEAR ((double) e.content().getComponentWithName ("Output")->getValue(), expected, 1.0e-3) << "the Output knob";
    EXPECT_NEAR (e.getEffect()->getAttribute (5), (float) expected, 1.0e-3f) << "the compressor's Output";
    expectTheHostHeardOutputOnce (e, *outputRange, listening.ear);
    EXPECT_NEAR (outputRange->getRange().convertFrom0to1 (output->getValue()), (float) expected, 1.0e-3f) << "the host's Output";
}

// A host that automated Input at its pace (512 samples a block) and then
// stopped calling, the pick coming right after its last block: the host has
// no voices left to fade, and the load waits no longer than the few of its
// blocks that a host still calling would have played by then, not the whole
// span after which a silent host counts as stopped. The parameters change
// and the host hears of each as after any pick.
TEST (ProductFace, APresetPickedRightAfterTheHostStoppedCallingLoadsWithinAFewOfItsBlocks)
{
    Face e;
    auto& handler = e.processor->getKillStateHandler();
    handler.setClock (test::DrivenClock::read, test::DrivenClock::sleep);

    juce::AudioProcessorParameter* input = nullptr;

    for (auto* p : e.processor->getParameters())
        if (p->getName (64) == "Input")
            input = p;

    ASSERT_NE (input, nullptr);

    constexpr double blockSeconds = 512.0 / 44100.0;
    auto sine = test::makeSine (44100.0, blockSeconds, 200.0, -20.0);
    juce::MidiBuffer midi;

    for (int i = 0; i < 40; ++i)
    {
        test::DrivenClock::advance (blockSeconds);

        // The host's automation comes inside its process call, before the block.
        const ScopedHostAudioCallback inTheProcessCall;
        input->setValue (0.3f + 0.005f * (float) i);
        e.processor->processBlock (sine, midi);

        if (i % 8 == 0)
            test::pumpMessages();
    }

    ASSERT_TRUE (handler.isAudioRunning());
    test::DrivenClock::sleeps = 0;
    const auto pickedAt = test::DrivenClock::read();

    pickRapVocalWhileNoBlockRuns (e);
    expectTheSoundOfRapVocal (e);

    const auto waited = test::DrivenClock::read() - pickedAt;
    EXPECT_LT (waited, 0.1) << "seconds the load waited for voices nobody plays, in " << test::DrivenClock::sleeps.load() << " waits";
    EXPECT_EQ (handler.getNumTickets(), 0);

    // The host's next block plays the preset's sound at once.
    test::DrivenClock::advance (blockSeconds);
    e.play (0.05, -20.0);
    EXPECT_EQ (handler.getState(), MainControllerBase::KillStateHandler::Running);
    expectTheSoundOfRapVocal (e);
}

// A host that announced long blocks (16384 samples) allows itself a long
// silence between two: one that stops a fifth of a second before a pick is
// still waited for, a second, and then its audio is suspended for the load.
// It never calls again, so nothing ends that suspension but the load: the
// parameters change and the host hears of each of them as after any stop.
TEST (ProductFace, APresetPickedJustAfterAHostOfLongBlocksStoppedChangesTheParametersAndTellsTheHost)
{
    Face e;
    auto& handler = e.processor->getKillStateHandler();
    handler.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
    e.prepare (44100.0, 16384);
    e.play (0.1, -20.0);
    ASSERT_TRUE (handler.isAudioRunning());

    test::DrivenClock::advance (0.2);
    pickRapVocalWhileNoBlockRuns (e);
    EXPECT_EQ (handler.getNumTickets(), 0);
    EXPECT_NE (handler.getState(), MainControllerBase::KillStateHandler::Suspended) << "a suspension no block will end";

    e.play (0.05, -20.0);
    EXPECT_EQ (handler.getState(), MainControllerBase::KillStateHandler::Running);
    expectTheSoundOfRapVocal (e);
}
} // namespace
