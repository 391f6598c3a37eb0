/*
 * Sweeps the objects a script can reach with hostile arguments: components, module handles, data
 * objects, graphics objects, sampler sounds and built-in classes. Most tests let a script gather
 * the targets in an object named `sweep` and pass lists of skipped and valid calls along with it.
 * Targets made in C++ reach the script through the global variable object, so they must be set
 * before a script reads `Globals`. The graphics test hands its native object to sweepObjects, and
 * the built-in class test drives a Sweep itself.
 */
#include "tests/scripting/hostile/SweepFixture.h"

#include "modules/MidiPlayer.h"
#include "modules/effects/SlotFX.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/engine/builtins/BuiltinClasses.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/graphics/GraphicsObject.h"
#include "scripting/processors/Arpeggiator.h"
#include "scripting/processors/HardcodedScriptProcessors.h"
#include "tests/scripting/api/ComplexDataFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::test::hostile
{
namespace
{

/** A MIDI module with every kind of data: tables, slider packs, an audio file
    and display buffers. */
struct AllDataModule : public TestMidiProcessor,
                       public ProcessorWithStaticExternalData
{
    // ModuleHandles asks this module for the data object at index 0 of each of the four kinds, so
    // none of the counts may drop to zero.
    AllDataModule (MainController* mc, const juce::String& id)
        : TestMidiProcessor (mc, id), ProcessorWithStaticExternalData (mc, 2, 2, 1, 2)
    {
    }

    // Clears the weak references while the module is still whole, so that their holders read null
    // from here on. JUCE leaves this step to the class that uses the macro.
    ~AllDataModule() override { masterReference.clear(); }
    juce::Identifier getType() const override { return "AllDataModule"; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (AllDataModule)
};

/** The generator holds a modulator of each chain, a slot, a MIDI player, a
    data module and a script effect with a network, besides the fixture's
    seven-attribute effect; a sampler outside the tree has a Sampler object. */
struct HostileModules : public SweepFixture
{
    // The ids given here are the ones the ModuleHandles script looks up, so both places have to
    // change together.
    HostileModules()
    {
        auto* vel = new VelocityModulator (&mc, "Vel", 8, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (vel, nullptr);
        auto* pitchy = new ConstantModulator (&mc, "Pitchy", 8, Modulation::PitchMode);
        synth->getPitchChain()->getHandler()->add (pitchy, nullptr);
        synth->getEffectChain().getHandler()->add (new SlotFX (&mc, "Slot"), nullptr);

        auto* player = new MidiPlayer (&mc, "Player", synth.get());
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (44100.0, 512);

        // One module stands behind nine entries of the ModuleHandles script: the plain MIDI
        // processor handle, four handles by data type and the four data objects taken from those.
        synth->getMidiProcessorChain()->getHandler()->add (new AllDataModule (&mc, "Data"), nullptr);

        // The built-in MIDI processors take their control values from
        // setAttribute (channels, steps, note numbers).
        auto* midi = synth->getMidiProcessorChain()->getHandler();
        midi->add (new LegatoProcessor (&mc, "Legato", synth.get()), nullptr);
        midi->add (new CCSwapper (&mc, "CCSwapper", synth.get()), nullptr);
        midi->add (new ReleaseTriggerScriptProcessor (&mc, "ReleaseTrigger", synth.get()), nullptr);
        midi->add (new CCToNoteProcessor (&mc, "CCToNote", synth.get()), nullptr);
        midi->add (new ChannelFilterScriptProcessor (&mc, "ChannelFilter", synth.get()), nullptr);
        midi->add (new ChannelSetterScriptProcessor (&mc, "ChannelSetter", synth.get()), nullptr);
        midi->add (new Arpeggiator (&mc, "Arpeggiator", synth.get()), nullptr);
        // The ModuleHandles script reaches this effect's network as "fx", reads parameter 0 of its
        // root node and creates a node in it.
        addScriptFx ("CompFX", { "Gain" });

        // A script effect whose interface holds a panel: the builder's clear
        // at the end of the sweep deletes it with the others.
        auto* panelFx = new JavascriptMasterEffect (&mc, "PanelFX");
        synth->getEffectChain().getHandler()->add (panelFx, nullptr);
        // The text has to be in the snippet before compileScript runs, since the panel exists only
        // once that script has been executed.
        panelFx->getSnippet (JavascriptMasterEffect::onInit)->replaceContentWithoutUndo ("const var p = Content.addPanel(\"P\", 0, 0);");
        panelFx->compileScript ([] (const JavascriptProcessor::SnippetResult&) {});
        pumpMessages();

        sampler = std::make_unique<ModulatorSampler> (&mc, "S", 4);
    }

    ~HostileModules() override
    {
        // Runs before the sampler member is freed. The global object is reached through the base
        // fixture's controller, which outlives the sampler, so a Sampler object left there would
        // keep pointing at a deleted one.
        mc.getGlobalVariableObject()->removeProperty ("sweepSampler");
    }

    std::unique_ptr<ModulatorSampler> sampler;
};

/** A sampler outside the tree with two sounds of small WAV files, and a
    Sampler object on it. */
struct HostileSamplerSounds : public SweepFixture
{
    // Writes two short WAV files, describes them in a sample map and loads it. The files must be
    // complete on disk before loadFromValueTree gets the map that names them.
    HostileSamplerSounds()
    {
        sampler = std::make_unique<ModulatorSampler> (&mc, "WithSounds", 8);
        sampler->prepareToPlay (44100.0, 512);

        juce::ValueTree map ("samplemap");

        for (int i = 0; i < 2; ++i)
        {
            const auto f = folder.getChildFile ("sound" + juce::String (i) + ".wav");
            juce::AudioBuffer<float> audio (2, 1000);
            // A new AudioBuffer of a given size holds undefined memory; clearing it makes both
            // files 1000 frames of silence on every run.
            audio.clear();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, 1000);
            // Destroying the writer completes the WAV header and closes the file, so the path
            // stored below names a finished file.
            writer = nullptr;

            juce::ValueTree s ("sample");
            s.setProperty ("FileName", f.getFullPathName(), nullptr).setProperty ("Root", 60 + i, nullptr);
            // Each sound covers just its root key: i = 0 gives key 60 and i = 1 gives key 61.
            // Velocity range and RR group are the same, so the key alone tells the sounds apart.
            s.setProperty ("LoKey", 60 + i, nullptr).setProperty ("HiKey", 60 + i, nullptr);
            s.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1, nullptr);
            map.appendChild (s, nullptr);
        }

        sampler->getSampleMap()->loadFromValueTree (map);
    }

    ~HostileSamplerSounds() override
    {
        // Drops the Sampler object before the sampler it points to, as in HostileModules.
        mc.getGlobalVariableObject()->removeProperty ("sweepSampler");
    }

    std::unique_ptr<ModulatorSampler> sampler;
};

/** The test DSP library in the library folder the registry reads, and a
    folder with a file in it, besides the sweep's own file. */
struct HostileDataObjects : public SweepFixture
{
    HostileDataObjects()
    {
        const auto lib = folder.getChildFile ("lib");
        lib.createDirectory();
        // The base name has to be "testlib", because the script loads the library with
        // Libraries.load("testlib"). Copy and folder setting both come before that script runs.
        juce::File (TAIV_TEST_DSP_LIBRARY).copyFileTo (lib.getChildFile ("testlib" + DynamicDspFactory::getLibraryExtension()));
        DspFactoryRegistry::acquire()->setLibraryFolder (lib);
    }

    ~HostileDataObjects() override { DspFactoryRegistry::release(); }
};

using HostileObjects = SweepFixture;

} // namespace

TEST_F (HostileObjects, Components)
{
    // P is a constant of its own because two entries need it: Panel itself, and ChildPanel as its
    // parent. The keys of `sweep` are the object names that the skip and valid-call lists use,
    // such as "File" and "Builder" in the tests below.
    sweepScript ("const var P = Content.addPanel(\"Panel\", 0, 0);\n"
                 "const var sweep = {\n"
                 "  Knob: Content.addKnob(\"Knob\", 0, 0),\n"
                 "  Button: Content.addButton(\"Button\", 0, 0),\n"
                 "  Label: Content.addLabel(\"Label\", 0, 0),\n"
                 "  ComboBox: Content.addComboBox(\"ComboBox\", 0, 0),\n"
                 "  Table: Content.addTable(\"Table\", 0, 0),\n"
                 "  Image: Content.addImage(\"Image\", 0, 0),\n"
                 "  Viewport: Content.addViewport(\"Viewport\", 0, 0),\n"
                 "  Panel: P,\n"
                 "  ChildPanel: P.addChildPanel(),\n"
                 "  AudioWaveform: Content.addAudioWaveform(\"Waveform\", 0, 0),\n"
                 "  SliderPack: Content.addSliderPack(\"SliderPack\", 0, 0),\n"
                 "  FloatingTile: Content.addFloatingTile(\"Tile\", 0, 0)\n"
                 "};\n",
                 {
                 });
}

TEST_F (HostileModules, ModuleHandles)
{
    mc.getGlobalVariableObject()->setProperty ("sweepSampler", juce::var (new ScriptingApi::Sampler (processor, sampler.get())));

    // MissingEffect asks for an id that this fixture gives to no module, so a handle without a
    // module is swept too. Builder stands last because its clear deletes the modules the other
    // entries refer to. The callback renders one audio block, so that values left in the modules
    // also go through the processing code. The final list holds calls with working arguments,
    // which can get further into a method than a set of hostile values alone.
    sweepScript ("const var sweep = {\n"
                 "  Effect: Synth.getEffect(\"Seven\"),\n"
                 "  ScriptEffect: Synth.getEffect(\"CompFX\"),\n"
                 "  Modulator: Synth.getModulator(\"Vel\"),\n"
                 "  PitchModulator: Synth.getModulator(\"Pitchy\"),\n"
                 "  MidiProcessor: Synth.getMidiProcessor(\"Data\"),\n"
                 "  ChildSynth: Synth.getChildSynth(\"" + synth->getId() + "\"),\n"
                 "  SlotFX: Synth.getSlotFX(\"Slot\"),\n"
                 "  TableProcessor: Synth.getTableProcessor(\"Data\"),\n"
                 "  RoutingMatrix: Synth.getRoutingMatrix(\"" + synth->getId() + "\"),\n"
                 "  AudioSampleProcessor: Synth.getAudioSampleProcessor(\"Data\"),\n"
                 "  SliderPackProcessor: Synth.getSliderPackProcessor(\"Data\"),\n"
                 "  DisplayBufferSource: Synth.getDisplayBufferSource(\"Data\"),\n"
                 "  MidiPlayer: Synth.getMidiPlayer(\"Player\"),\n"
                 "  ModuleTable: Synth.getTableProcessor(\"Data\").getTable(0),\n"
                 "  ModuleSliderPack: Synth.getSliderPackProcessor(\"Data\").getSliderPack(0),\n"
                 "  ModuleAudioFile: Synth.getAudioSampleProcessor(\"Data\").getAudioFile(0),\n"
                 "  ModuleDisplayBuffer: Synth.getDisplayBufferSource(\"Data\").getDisplayBuffer(0),\n"
                 "  MissingEffect: Synth.getEffect(\"Nobody\"),\n"
                 "  Legato: Synth.getMidiProcessor(\"Legato\"),\n"
                 "  CCSwapper: Synth.getMidiProcessor(\"CCSwapper\"),\n"
                 "  ReleaseTrigger: Synth.getMidiProcessor(\"ReleaseTrigger\"),\n"
                 "  CCToNote: Synth.getMidiProcessor(\"CCToNote\"),\n"
                 "  ChannelFilter: Synth.getMidiProcessor(\"ChannelFilter\"),\n"
                 "  ChannelSetter: Synth.getMidiProcessor(\"ChannelSetter\"),\n"
                 "  Arpeggiator: Synth.getMidiProcessor(\"Arpeggiator\"),\n"
                 "  Network: Engine.getDspNetworkReference(\"CompFX\", \"fx\"),\n"
                 "  RootNode: Engine.getDspNetworkReference(\"CompFX\", \"fx\").get(\"fx\"),\n"
                 "  RootParameter: Engine.getDspNetworkReference(\"CompFX\", \"fx\").get(\"fx\").getParameter(0),\n"
                 "  SamplerOutsideTree: Globals.sweepSampler,\n"
                 "  PanelEffect: Synth.getEffect(\"PanelFX\"),\n"
                 "  CrossFader: Engine.getDspNetworkReference(\"CompFX\", \"fx\").create(\"control.xfader\", \"xf\"),\n"
                 "  Builder: Synth.createBuilder()\n"
                 "};\n",
                 {},
                 [this] { renderBlocks (1); },
                 {
                     // A type the effect chain takes, and an id whose digits no int holds.
                     { "Builder", "create", "\"SimpleGain\", \"Gain99999999999\", 0, 3" },
                     // A node with outputs takes the second argument as an output index.
                     { "CrossFader", "connectTo", "sweep.RootParameter, 0" },
                 });
}

TEST_F (HostileDataObjects, DataAndHelperObjects)
{
    // The interface script has no `Buffer`: buffers come from the engine.
    mc.getGlobalVariableObject()->setProperty ("sweepBuffer", juce::var (new juce::VariantBuffer (64)));
    mc.getGlobalVariableObject()->setProperty ("sweepBufferFactory", juce::var (new juce::VariantBuffer::Factory()));

    // The script creates sweepFolder first, because getChildFile only names a path. The skip entry
    // for startAsProcess has an empty argument text, which Sweep::isSkipped takes as a match for
    // every argument set, so the method is not called at all.
    sweepScript ("const var factory = Engine.createFixObjectFactory({a: 1, b: 2.0});\n"
                 "FileSystem.getFolder(FileSystem.AppData).getChildFile(\"sweepFolder\").createDirectory(\"\");\n"
                 "const var routing = Engine.getGlobalRoutingManager();\n"
                 "const var sweep = {\n"
                 "  TableData: Engine.createAndRegisterTableData(0),\n"
                 "  SliderPackData: Engine.createAndRegisterSliderPackData(0),\n"
                 "  AudioFile: Engine.createAndRegisterAudioFile(0),\n"
                 "  RingBuffer: Engine.createAndRegisterRingBuffer(0),\n"
                 "  MidiList: Engine.createMidiList(),\n"
                 "  UnorderedStack: Engine.createUnorderedStack(),\n"
                 "  FFT: Engine.createFFT(),\n"
                 "  BackgroundTask: Engine.createBackgroundTask(\"Worker\"),\n"
                 "  Timer: Engine.createTimerObject(),\n"
                 "  MessageHolder: Engine.createMessageHolder(),\n"
                 "  UserPresetHandler: Engine.createUserPresetHandler(),\n"
                 "  MidiAutomation: Engine.createMidiAutomationHandler(),\n"
                 "  TransportHandler: Engine.createTransportHandler(),\n"
                 "  GlobalRouting: routing,\n"
                 "  Cable: routing.getCable(\"cable\"),\n"
                 "  FixFactory: factory,\n"
                 "  FixArray: factory.createArray(4),\n"
                 "  FixStack: factory.createStack(4),\n"
                 "  Builder: Synth.createBuilder(),\n"
                 "  File: FileSystem.getFolder(FileSystem.AppData).getChildFile(\"sweep.txt\"),\n"

                 "  Folder: FileSystem.getFolder(FileSystem.AppData).getChildFile(\"sweepFolder\"),\n"
                 "  DspFactory: Libraries.load(\"core\"),\n"
                 "  LibraryFactory: Libraries.load(\"testlib\"),\n"
                 "  DspModule: Libraries.load(\"core\").createModule(\"delay\"),\n"
                 "  Buffer: Globals.sweepBuffer,\n"
                 "  BufferFactory: Globals.sweepBufferFactory\n"
                 "};\n",
                 {
                     { "File", "startAsProcess", "", "starts a program" },
                 },
                 [this]
                 {
                     // The file stays a writable file: a write to a folder or a
                     // read-only file retries for half a second.
                     const juce::File f (evaluate ("sweep.File.toString(0)").toString());

                     // An earlier call may have made a folder at this path. Removing it leaves the
                     // path free for the next write to create a file.
                     if (f.isDirectory())
                         f.deleteRecursively();

                     f.setReadOnly (false);

                     // The folder stays a folder with a file in it.
                     const juce::File folder (evaluate ("sweep.Folder.toString(0)").toString());

                     if (! folder.isDirectory())
                     {
                         // createDirectory fails while a file holds the path, so that file has to
                         // go first.
                         folder.deleteFile();
                         folder.createDirectory();
                     }

                     // Has to come before the next line, which creates a file in the folder.
                     folder.setReadOnly (false);
                     // Written anew each time, since a call may have deleted it. Methods that list
                     // or remove the folder's content then still have something to work on.
                     folder.getChildFile ("inside.txt").replaceWithText ("inside");
                 },
                 {
                     { "LibraryFactory", "createModule", "\"gain\"" },
                 });
}

TEST_F (HostileObjects, GraphicsAndLookAndFeel)
{
    sweepScript ("const var sweep = {\n"
                 "  Path: Content.createPath(),\n"
                 "  Markdown: Content.createMarkdownRenderer(),\n"
                 "  Shader: Content.createShader(\"\"),\n"
                 "  GlobalLookAndFeel: Engine.createGlobalScriptLookAndFeel(),\n"
                 "  LocalLookAndFeel: Content.createLocalLookAndFeel()\n"
                 "};\n",
                 {
                 });
}

TEST_F (HostileObjects, GraphicsObject)
{
    // This test does not go through sweepScript, so its init script defines the function value
    // itself, along with the panel that serves as parent of the graphics object.
    runInit ("const var sweepFunction = function(a, b) { return a; };\n"
             "const var P = Content.addPanel(\"Panel\", 0, 0);");
    // A fatal assertion inside a helper returns from that helper only. This check ends the test
    // too, before the panel is looked up.
    ASSERT_FALSE (HasFatalFailure());

    auto panel = evaluate ("P");
    // The raw pointer stays valid because `panel` holds a reference for the rest of the test. The
    // cast gives null when P is no scripting object, and the next line then ends the test.
    auto* parent = dynamic_cast<ConstScriptingObject*> (panel.getObject());
    ASSERT_NE (parent, nullptr);

    juce::ReferenceCountedObjectPtr<ScriptingObjects::GraphicsObject> g (new ScriptingObjects::GraphicsObject (processor, parent));
    // Gives script expressions a path to the object: the lambda below returns
    // Globals.sweepGraphics, so the property must stay set until sweepObjects returns.
    mc.getGlobalVariableObject()->setProperty ("sweepGraphics", juce::var (g.get()));

    // What the calls recorded is drawn after each method: many faults of a
    // drawing only show when it is performed.
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    auto replay = [&g, &image]
    {
        // A new context for each replay keeps a clip region, transform or font set by one method's
        // actions from carrying over to the next. The image is shared and keeps what was drawn.
        juce::Graphics target (image);

        for (auto* action : g->getDrawHandler().getRecordedActions())
            action->perform (target);

        // Without this, the next replay would perform old actions again, and a failure could no
        // longer be traced to the method that recorded it.
        g->getDrawHandler().clearRecordedActions();
    };

    sweepObjects ({ { "Graphics", juce::var (g.get()) } }, {}, [] (const juce::String&) { return juce::String ("Globals.sweepGraphics"); },
                  replay);
    mc.getGlobalVariableObject()->removeProperty ("sweepGraphics");
}

TEST_F (HostileSamplerSounds, SamplerAndSounds)
{
    // The script takes the sounds at index 0 and 1, so a map that did not load both ends the test
    // here.
    ASSERT_EQ (sampler->getNumSounds(), 2);
    mc.getGlobalVariableObject()->setProperty ("sweepSampler", juce::var (new ScriptingApi::Sampler (processor, sampler.get())));

    // createSelectionFromIndexes returns an array even for one index; the trailing [0] takes the
    // single sound out of it.
    sweepScript ("const var sweep = {\n"
                 "  SoundOne: Globals.sweepSampler.createSelectionFromIndexes([0])[0],\n"
                 "  SoundTwo: Globals.sweepSampler.createSelectionFromIndexes([1])[0],\n"
                 "  SamplerWithSounds: Globals.sweepSampler\n"
                 "};\n",
                 {});
}

TEST_F (HostileObjects, BuiltinClasses)
{
    // String and Array methods work on the value they are called on, made
    // anew for each call.
    runInit ("const var sweepFunction = function(a, b) { return a; };");
    ASSERT_FALSE (HasFatalFailure());

    auto* root = processor->getScriptEngine()->getRootObject();
    // Passes no skips, though the constructor still adds those named by the environment.
    Sweep sweep (evaluate ("sweepFunction"), {});

    // className picks the object on the engine's root that holds the methods, while label names
    // the case in reports. Two cases can therefore share a class: String and LongString run the
    // same methods on 24 and on 20000 characters.
    struct Case { const char* label; const char* className; std::function<juce::var()> makeThis; };
    const Case cases[] = {
        { "String", "String", [] { return juce::var ("Some text, 24 characters"); } },
        { "LongString", "String", [] { return juce::var (juce::String::repeatedString ("b", 20000)); } },
        { "Array", "Array", [] { return juce::var (juce::Array<juce::var> { 1, "two", 3.0 }); } },
        { "JSON", "JSON", [] { return juce::var(); } },
        { "Integer", "Integer", [] { return juce::var(); } },
        { "Object", "Object", [] { return juce::var (new juce::DynamicObject()); } },
    };

    for (auto& c : cases)
    {
        auto* methods = root->getProperty (c.className).getDynamicObject();
        ASSERT_NE (methods, nullptr) << c.className;
        // Each native method is called with 0, 1 and 3 arguments. With 15 hostile values that
        // makes 1 + 15 + 57 = 73 calls per method when nothing is skipped.
        sweep.sweepDynamicObject (c.label, c.makeThis, *methods);
    }

    std::printf ("[ sweep    ] %d methods, %d calls; slowest:\n%s\n", sweep.getNumMethods(), sweep.getNumCalls(),
                 sweep.describeSlowestMethods (4).toRawUTF8());
    // Each escape has already failed the test when it happened; this gathers them in one list at
    // the end.
    EXPECT_TRUE (sweep.getEscapes().isEmpty()) << sweep.getEscapes().joinIntoString ("\n");
    expectEngineStillWorks();
}

} // namespace taiv::test::hostile
