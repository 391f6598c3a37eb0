/*
 * Fills the forbidden lists that the inherited allowType searches. Each list is complete once its
 * constructor has run, and nothing here changes it later.
 */
#include "modules/Constrainers.h"

#include "modules/ModulatorChainFactoryType.h"

namespace taiv
{

NoMidiInputConstrainer::NoMidiInputConstrainer()
{
    forbiddenTypes.add ({ "HarmonicFilter", "Harmonic Filter" });
    forbiddenTypes.add ({ "StereoFX", "Stereo FX" });
    forbiddenTypes.add ({ "PolyshapeFX", "Polyshape FX" });
    // The factories are temporaries, built only to read their allowed types, so a type added to
    // either of them is refused here without a change to this list.
    forbiddenTypes.addArray (EnvelopeModulatorFactoryType (0, 0, nullptr).getAllowedTypes());
    forbiddenTypes.addArray (VoiceStartModulatorFactoryType (0, 0, nullptr).getAllowedTypes());
}

SynthGroupConstrainer::SynthGroupConstrainer()
{
    forbiddenTypes.add ({ "SynthChain", "Container" });
    forbiddenTypes.add ({ "GlobalModulatorContainer", "Global Modulator Container" });
    forbiddenTypes.add ({ "SynthGroup", "Synthesiser Group" });
}

SlotFXConstrainer::SlotFXConstrainer()
{
    for (auto* type : { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono", "StereoFX", "RouteFX", "SlotFX",
                        // per-voice effects cannot run as the whole-buffer effect a slot holds
                        "PolyScriptFX", "HardcodedPolyphonicFX" })
        forbiddenTypes.add ({ type, type });
}

} // namespace taiv
