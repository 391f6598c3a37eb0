/*
 * Holds six static tables of module types, one per kind of module, and finds or changes a row by
 * its type id. Each row pairs the type id and its texts with a creator that turns a
 * CreationContext into a new Processor, or with null. The tables are built on first use and live
 * until the program ends, so the references from the getters and the pointers from findEntry refer
 * to the same rows. setCreator goes through findEntry and writes into that shared storage, so a
 * creator set there shows up in every later read of the table.
 */
#include "modules/ModuleCatalogue.h"

#include "modules/MidiPlayer.h"
#include "modules/SendEffect.h"
#include "modules/SimpleEnvelope.h"
#include "modules/effects/ChorusEffect.h"
#include "modules/effects/AnalyserEffect.h"
#include "modules/effects/ConvolutionEffect.h"
#include "modules/effects/CurveEq.h"
#include "modules/effects/DelayEffect.h"
#include "modules/effects/DynamicsEffect.h"
#include "modules/effects/EmptyFX.h"
#include "modules/effects/GainEffect.h"
#include "modules/effects/HarmonicFilter.h"
#include "modules/effects/MdaEffects.h"
#include "modules/effects/MidiMetronome.h"
#include "modules/effects/PhaseFX.h"
#include "modules/effects/PolyFilterEffect.h"
#include "modules/effects/PolyshapeFX.h"
#include "modules/effects/RouteEffect.h"
#include "modules/effects/SaturatorEffect.h"
#include "modules/effects/ShapeFX.h"
#include "modules/effects/SimpleReverbEffect.h"
#include "modules/effects/SlotFX.h"
#include "modules/effects/StereoEffect.h"
#include "modules/effects/Transposer.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "modules/modulators/ControlModulator.h"
#include "modules/modulators/GlobalModulators.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/MacroModulator.h"
#include "modules/modulators/MpeModulator.h"
#include "modules/modulators/TableEnvelope.h"
#include "modules/modulators/VoiceStartModulators.h"

namespace taiv
{
namespace ModuleCatalogue
{

// A module joins its row by filling in the creator when its code lands; rows
// without one stay refused.
namespace
{
// The parameter type is what lets the tables be written as nested braces: it tells the compiler
// that each inner brace is an Entry. The rows keep the order in which they are written.
juce::Array<Entry> makeList (std::initializer_list<Entry> rows)
{
    juce::Array<Entry> list;

    // The elements of an initializer_list are const and end with the call, so each row is copied
    // into the array. An empty list gives an empty array.
    for (auto& r : rows)
        list.add (r);

    return list;
}

// Serves each modulator class whose constructor takes the controller, id, voice count and mode in
// this order. One that differs does not compile here and needs its own lambda in the table.
template <typename ModulatorType>
Processor* createModulator (const CreationContext& c)
{
    // The context carries the mode as a plain value, and the cast does not check its range. A 1
    // arrives as PitchMode and a 2 as PanMode, so the numbers must stay in step with the enum in
    // Modulation. Nothing here keeps the new object; the pointer passes to the caller.
    return new ModulatorType (c.mainController, c.id, c.numVoices, (Modulation::Mode) c.modulationMode);
}

// The counterpart for effects that need neither a voice count nor a mode; both fields of the
// context are ignored. A polyphonic effect registered through this would not receive its number of
// voices, so those use lambdas instead.
template <typename EffectType>
Processor* createEffect (const CreationContext& c)
{
    return new EffectType (c.mainController, c.id);
}
} // namespace

const juce::Array<Entry>& getMidiProcessors()
{
    // A local static is initialised once, on the first call, even when several threads arrive
    // together. That first call allocates; later ones just return the reference. The list itself
    // is not const, which is what makes the write in setCreator legal, while callers get a const
    // view and cannot add rows and so move the others in memory.
    static auto list = makeList ({
        { "ScriptProcessor", "Script Processor", "MIDI Processor that allows scripting.", nullptr },
        { "Transposer", "Transposer", "Transposes all midi note messages by the specified amount.",
          [] (const CreationContext& c) -> Processor* { return new Transposer (c.mainController, c.id); } },
        { "MidiPlayer", "MIDI Player", "A player for MIDI sequences.",
          [] (const CreationContext& c) -> Processor* { return new MidiPlayer (c.mainController, c.id); } },
    });

    // Returned by reference, not by value: a copy would not see creators set afterwards, and
    // pointers into it would end with it.
    return list;
}

const juce::Array<Entry>& getHardcodedScripts()
{
    // Each row here starts with a null creator, so findEntry succeeds for these ids although there
    // is nothing to call yet. A found row therefore does not mean that the module can be built;
    // its create field has to be checked as well.
    static auto list = makeList ({
        { "LegatoWithRetrigger", "Legato with Retrigger", "Enables monophonic mode and retriggers the pressed key if there was a key release. ", nullptr },
        { "CCSwapper", "CC Swapper", "Swaps two control change numbers.", nullptr },
        { "ReleaseTrigger", "Release Trigger", "Allows release trigger functionality with a time variant decrease of the velocity. ", nullptr },
        { "CC2Note", "MIDI CC to Note Generator", "deprecated", nullptr },
        { "ChannelFilter", "MIDI Channel Filter", "Filters messages that do not fit the given channel.", nullptr },
        { "ChannelSetter", "MIDI Channel Setter", "Changes the MIDI channel of every incoming message.", nullptr },
        { "MidiMuter", "MidiMuter", "Mutes the incoming note-on messages, but leaves everything else through.", nullptr },
        { "Arpeggiator", "Arpeggiator", "A arpeggiator module", nullptr },
    });

    return list;
}

const juce::Array<Entry>& getVoiceStartModulators()
{
    // The creators here pass the voice count on because a VoiceStartModulator keeps one value per
    // voice.
    static auto list = makeList ({
        { "Constant", "Constant", "creates a constant modulation signal (1.0).", createModulator<ConstantModulator> },
        { "Velocity", "Velocity Modulator", "Creates a modulation value from the velocity of a incoming message.", createModulator<VelocityModulator> },
        { "KeyNumber", "Notenumber Modulator", "Creates a modulation value based on the note-number.", createModulator<KeyModulator> },
        { "Random", "Random Modulator", "Creates a random modulation value at voice start.", createModulator<RandomModulator> },
        { "GlobalVoiceStartModulator", "Global Voice Start Modulator", "A modulator that connects to a global VoiceStartModulator (eg. Velocity).", createModulator<GlobalVoiceStartModulator> },
        { "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO).", createModulator<GlobalStaticTimeVariantModulator> },
        { "ArrayModulator", "Array Modulator", "Creates a modulation signal from an array (note-number based).", createModulator<ArrayModulator> },
        { "ScriptVoiceStartModulator", "Script Voice Start Modulator", "Creates a scriptable modulation value at the start of the voice.", nullptr },
    });

    return list;
}

const juce::Array<Entry>& getTimeVariantModulators()
{
    // These modulators share one block of values between all voices, yet their base constructor
    // still takes a voice count, so the same creator template fits.
    static auto list = makeList ({
        { "LFO", "LFO Modulator", "A LFO Modulator modulates the signal with a low frequency", createModulator<LfoModulator> },
        { "MidiController", "Midi Controller", "Creates a modulation signal from MIDI-CC messages.", createModulator<ControlModulator> },
        { "PitchWheel", "Pitch Wheel Modulator", "Creates a monophonic modulation signal from the pitch-wheel", createModulator<PitchwheelModulator> },
        { "MacroModulator", "Macro Control Modulator", "A Modulator that enhances the macro control system.", createModulator<MacroModulator> },
        { "GlobalTimeVariantModulator", "Global Time Variant Modulator", "A modulator that connects to a global TimeVariantModulator (eg. LFO).", createModulator<GlobalTimeVariantModulator> },
        { "ScriptTimeVariantModulator", "Script Time Variant Modulator", "Creates a scriptable monophonic modulation signal.", nullptr },
    });

    return list;
}

const juce::Array<Entry>& getEnvelopeModulators()
{
    // The SimpleEnvelope lambda passes the same four arguments in the same order as
    // createModulator, so a change to that argument list has to be made in both places.
    static auto list = makeList ({
        { "SimpleEnvelope", "Simple Envelope", "The most simple envelope (only attack and release).",
          [] (const CreationContext& c) -> Processor* { return new SimpleEnvelope (c.mainController, c.id, c.numVoices, (Modulation::Mode) c.modulationMode); } },
        { "AHDSR", "AHDSR Envelope", "A envelope modulator with five states", createModulator<AhdsrEnvelope> },
        { "TableEnvelope", "Table Envelope", "A Envelope that uses two Tables for the attack and release time.", createModulator<TableEnvelope> },
        { "ScriptEnvelopeModulator", "Script Envelope Modulator", "Creates a scriptable polyphonic modulation signal.", nullptr },
        { "MPEModulator", "MPE Modulator", "A modulator that uses MPE messages to create a polyphonic modulation signal.", createModulator<MPEModulator> },
        { "ScriptnodeVoiceKiller", "Scriptnode Voice Killer", "kills the voices from a scriptnode envelope's gate output", nullptr },
    });

    return list;
}

const juce::Array<Entry>& getEffects()
{
    // Four rows hand the voice count to their effect: PolyphonicFilter, HarmonicFilter, StereoFX
    // and PolyshapeFX. HarmonicFilterMono goes without it, as it follows just the last played
    // note. The lambdas spell out Processor* as return type, which gives them the same signature
    // as the createEffect instances beside them.
    static auto list = makeList ({
        { "PolyphonicFilter", "Filter", "The filter module of TAIV.",
          [] (const CreationContext& c) -> Processor* { return new PolyFilterEffect (c.mainController, c.id, c.numVoices); } },
        { "HarmonicFilter", "Harmonic Filter", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note",
          [] (const CreationContext& c) -> Processor* { return new HarmonicFilter (c.mainController, c.id, c.numVoices); } },
        { "HarmonicFilterMono", "Harmonic Filter Monophonic", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note",
          [] (const CreationContext& c) -> Processor* { return new HarmonicMonophonicFilter (c.mainController, c.id); } },
        { "CurveEq", "Parametriq EQ", "A parametric EQ with a variable amount of filter bands.", createEffect<CurveEq> },
        { "StereoFX", "Stereo FX", "A polyphonic stereo panner.",
          [] (const CreationContext& c) -> Processor* { return new StereoEffect (c.mainController, c.id, c.numVoices); } },
        { "SimpleReverb", "Simple Reverb", "a algorithmic reverb based on Freeverb.",
          [] (const CreationContext& c) -> Processor* { return new SimpleReverbEffect (c.mainController, c.id); } },
        { "SimpleGain", "Simple Gain", "A utility effect that allows smooth gain changes, static delays and panning.", createEffect<GainEffect> },
        { "Convolution", "Convolution Reverb", "A convolution reverb effect.", createEffect<ConvolutionEffect> },
        { "Delay", "Delay", "A stereo delay effect", createEffect<DelayEffect> },
        { "Limiter", "Limiter", "deprecated", createEffect<MdaLimiterEffect> },
        { "Degrade", "Degrade", "deprecated", createEffect<MdaDegradeEffect> },
        { "Chorus", "Chorus", "A simple chorus effect.",
          [] (const CreationContext& c) -> Processor* { return new ChorusEffect (c.mainController, c.id); } },
        { "PhaseFX", "Phase FX", "A general purpose phase effect used for phasers.",
          [] (const CreationContext& c) -> Processor* { return new PhaseFX (c.mainController, c.id); } },
        { "RouteFX", "Routing Matrix", "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths.",
          [] (const CreationContext& c) -> Processor* { return new RouteEffect (c.mainController, c.id); } },
        { "SendFX", "Send Effect", "A signal chain tool that allows to send the signal to a send container",
          [] (const CreationContext& c) -> Processor* { return new SendEffect (c.mainController, c.id); } },
        { "Saturator", "Saturator", "deprecated", createEffect<SaturatorEffect> },
        { "ScriptFX", "Script FX", "A scriptable audio effect.", nullptr },
        { "PolyScriptFX", "Polyphonic Script FX", "A polyphonic scriptable audio effect.", nullptr },
        { "SlotFX", "Effect Slot", "A placeholder for another effect that can be swapped dynamically.",
          [] (const CreationContext& c) -> Processor* { return new SlotFX (c.mainController, c.id); } },
        { "EmptyFX", "Empty", "A simple effect that does nothing.",
          [] (const CreationContext& c) -> Processor* { return new EmptyFX (c.mainController, c.id); } },
        { "Dynamics", "Dynamics", "A general purpose dynamics processor based on chunkware's SimpleCompressor", createEffect<DynamicsEffect> },
        { "Analyser", "Analyser", "A audio analysis module", createEffect<AnalyserEffect> },
        { "ShapeFX", "Shape FX", "A general purpose waveshaper effect. ", createEffect<ShapeFX> },
        { "PolyshapeFX", "Polyshape FX", "A polyphonic wave shaper.",
          [] (const CreationContext& c) -> Processor* { return new PolyshapeFX (c.mainController, c.id, c.numVoices); } },
        // The one type id with blanks; saved trees carry it as it stands.
        { "Hardcoded Master FX", "HardcodedMasterFX", "A master effect wrapper around a compiled DSP network", nullptr },
        { "HardcodedPolyphonicFX", "Hardcoded Polyphonic FX", "A polyphonic hardcoded FX.", nullptr },
        { "MidiMetronome", "MidiMetronome", "A simple metronome that connects to a MIDI player.",
          [] (const CreationContext& c) -> Processor* { return new MidiMetronome (c.mainController, c.id); } },
    });

    return list;
}

// Sets the creator of an existing row and tells whether the type was found. It adds no rows: an
// unknown type changes nothing and gives false. A creator already in place is replaced, and
// passing null empties the row again. This also lets code elsewhere supply a module whose header
// is not included here.
bool setCreator (const juce::Identifier& type, Creator create)
{
    if (auto* e = findEntry (type))
    {
        // findEntry hands out const rows, but the arrays behind them are non-const statics, so
        // casting the const away and writing is well defined. Declaring one of those lists const
        // would make this undefined behaviour.
        const_cast<Entry*> (e)->create = create;
        return true;
    }

    return false;
}

// Looks a type id up across all six tables and returns its row, or null when no table has it. The
// pointer leads into static storage, so it stays valid as long as the tables are not resized. The
// match is on the type id, not on the display name: "AHDSR" finds a row, "AHDSR Envelope" does
// not.
const Entry* findEntry (const juce::Identifier& type)
{
    // Building this list calls all six getters before the first comparison, so the first lookup
    // creates every table even if the match is in the first one. A new table must be added here
    // too, or neither findEntry nor setCreator will see its rows.
    for (auto* list : { &getMidiProcessors(), &getHardcodedScripts(), &getVoiceStartModulators(),
                        &getTimeVariantModulators(), &getEnvelopeModulators(), &getEffects() })
    {
        // The reference matters: a copied row would leave the returned address dangling. The first
        // match wins, so an id used twice would hide the later row, and type ids have to be unique
        // across the tables, not just within one.
        for (auto& e : *list)
            if (e.type == type)
                return &e;
    }

    return nullptr;
}

} // namespace ModuleCatalogue
} // namespace taiv
