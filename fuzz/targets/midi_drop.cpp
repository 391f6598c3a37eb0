// Files dropped on a MIDI player's drop area: whatever bytes the file holds,
// the player either loads a sequence or refuses it, and a loaded sequence
// drags out again as a temporary MIDI file inside the temporary folder.
#include "fuzz/FuzzTarget.h"

#include "controller/MainController.h"
#include "modules/MidiPlayer.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "pools/PoolCollection.h"
#include "ui/frontend/MidiOverlayPanel.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_midi_drop
{
struct DropController : public taiv::MainController
{
    taiv::Processor* getRootProcessor() const override { return root; }
    taiv::Processor* root = nullptr;
};

/** One controller with a root chain, a player and its drop area for every run. */
struct Rig
{
    Rig()
    {
        chain = std::make_unique<taiv::ModulatorSynthChain> (&mc, "Master Chain", 4);
        mc.root = chain.get();
        player = new taiv::MidiPlayer (&mc, "Player");
        chain->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        dropper = std::make_unique<taiv::MidiFileDragAndDropper> (player);
        dropper->setSize (200, 40);
    }

    ~Rig()
    {
        dropper = nullptr;
        mc.root = nullptr;
        chain = nullptr;
    }

    DropController mc;
    std::unique_ptr<taiv::ModulatorSynthChain> chain;
    taiv::MidiPlayer* player = nullptr;
    std::unique_ptr<taiv::MidiFileDragAndDropper> dropper;
};

Rig& getRig()
{
    static Rig* rig = []
    {
        auto* r = new Rig();
        taiv::fuzz::getShutdownCalls().push_back ([r] { delete r; });
        return r;
    }();

    return *rig;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size > 1 << 18)
        return 0;

    auto& rig = getRig();
    static const auto file = taiv::fuzz::getPrivateFolder().getChildFile ("dropped.mid");
    taiv::fuzz::writeInputFile (file, data, size);

    if (! rig.dropper->isInterestedInFileDrag ({ file.getFullPathName() }))
        std::abort();

    rig.dropper->filesDropped ({ file.getFullPathName() }, 10, 10);
    rig.player->deliverPendingNotification();

    if (rig.dropper->isHovered())
        std::abort();

    if (auto s = rig.player->getCurrentSequence())
    {
        juce::ignoreUnused (s->getRectangleList ({ 0.0f, 0.0f, 200.0f, 40.0f }));

        const auto out = rig.dropper->writeDragFile();

        if (out != juce::File())
        {
            if (out.getParentDirectory() != juce::File::getSpecialLocation (juce::File::tempDirectory))
                std::abort();

            out.deleteFile();
        }
    }

    // The next input is read anew, not taken from the pool.
    rig.player->clearSequences();

    if (auto* pools = rig.mc.getProjectFileHandler().getPoolCollection())
        if (auto* midiPool = pools->getMidiFilePool())
            midiPool->clearData();

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 960.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 64), 3840.0);
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    juce::MemoryOutputStream out;
    file.writeTo (out);
    sink ("one_bar.mid", out.getMemoryBlock());

    juce::MidiFile empty;
    empty.setTicksPerQuarterNote (96);
    juce::MemoryOutputStream emptyOut;
    empty.writeTo (emptyOut);
    sink ("no_tracks.mid", emptyOut.getMemoryBlock());

    sink ("not_midi.mid", juce::MemoryBlock ("RIFF....WAVE", 12));
}

TAIV_FUZZ_TARGET ("midi_drop", run, writeSeeds)
} // namespace fuzz_midi_drop
