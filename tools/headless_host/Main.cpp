// taiv_host: loads a VST3 bundle without a window and drives it.
//
//   taiv_host info <bundle>
//   taiv_host render <bundle> [options]
//   taiv_host lv2-list [filter]     installed LV2 plug-ins: URI and name
//   taiv_host memory <bundle> [N] [--render S] [--maps FILE]
//                                   loads N instances (default 1), all kept
//                                   alive, and prints the process's resident set;
//                                   --render first renders S seconds of program
//                                   material through each; --maps copies the
//                                   process's memory map with each mapping's
//                                   resident pages to FILE
//
// <bundle> is a VST3 bundle's path or an LV2 plug-in's URI (urn:..., http://...).
//     --input FILE.wav        render this file (default: generated program material)
//     --seconds S             length of generated program material (default 5)
//     --output FILE.wav       write the plug-in's output here
//     --write-input FILE.wav  write the material that went in
//     --rate HZ               sample rate (default: the input file's, else 44100)
//     --block N               block size (default 512)
//     --set NAME=TEXT         set a parameter from its text form (repeatable)
//     --set-normalised NAME=V set a parameter to a normalised value (repeatable)
//     --load-state FILE       restore this state block before rendering
//     --save-state FILE       write the state block after rendering
//     --quiet                 no progress line
//     --whole-loop            time the whole render loop, not each block
//   taiv_host demo <bundle> [--out FOLDER] [--presets TABLE.tsv] [--preset NAME]...
//                           [--seconds S] [--rate HZ] [--block N]
//     renders program material at the defaults and at each preset, prints the
//     levels and the largest gain reduction, plots them into FOLDER/demo-levels.png
//   taiv_host snapshot <bundle> [--out FILE] [--zoom Z] [--seconds S] [--set NAME=TEXT]...
//     renders S seconds (default 2) of program material with the settings, then
//     writes the plug-in's editor, drawn off-screen by the plug-in, as PNG
//     (default editor.png)

#include "core/platform/SystemNames.h"
#include "tools/headless_host/AudioFiles.h"
#include "tools/headless_host/Demo.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tools/headless_host/NumberArgs.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <iostream>
#include <vector>

using namespace taiv::host;

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "taiv_host: " << message << std::endl;
        return 1;
    }

    int usage()
    {
        std::cerr << "usage: taiv_host info <bundle>\n"
                     "       taiv_host lv2-list [filter]\n"
                     "       taiv_host memory <bundle> [N] [--render S] [--maps FILE]\n"
                     "       taiv_host render <bundle> [--input F] [--seconds S] [--output F] [--write-input F]\n"
                     "                        [--rate HZ] [--block N] [--set NAME=TEXT]... [--set-normalised NAME=V]...\n"
                     "                        [--load-state F] [--save-state F] [--quiet] [--whole-loop]\n"
                     "       taiv_host demo <bundle> [--out FOLDER] [--presets TABLE] [--preset NAME]...\n"
                     "                        [--seconds S] [--rate HZ] [--block N]\n"
                     "       taiv_host snapshot <bundle> [--out FILE] [--zoom Z] [--seconds S] [--set NAME=TEXT]...\n";
        return 2;
    }

    juce::File fileArg (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Number arguments: text that is no finite number reads as a value the
    // option checks refuse, and lengths and rates stay where rendering them
    // cannot ask for gigabytes.
    constexpr double maxSeconds = 3600.0, maxRate = 768000.0;
    constexpr int maxBlock = 1 << 16;

    double secondsArg (const juce::String& v) { return numberArg (v, -1.0, -1.0, maxSeconds); }
    double rateArg (const juce::String& v) { return numberArg (v, -1.0, -1.0, maxRate); }
    int blockArg (const juce::String& v) { return (int) numberArg (v, 0.0, 0.0, maxBlock); }

    struct RenderOptions
    {
        juce::File input, output, writeInput, loadState, saveState;
        double seconds = 5.0, rate = 0.0;
        int block = 512;
        juce::StringArray textSets, normalisedSets;
        bool quiet = false;
        bool wholeLoop = false;
    };

    bool parseRenderOptions (const juce::StringArray& args, RenderOptions& o, juce::String& error)
    {
        for (int i = 2; i < args.size(); ++i)
        {
            const auto& a = args[i];

            if (a == "--quiet") { o.quiet = true; continue; }
            if (a == "--whole-loop") { o.wholeLoop = true; continue; }

            if (i + 1 >= args.size())
            {
                error = "missing value after " + a;
                return false;
            }

            const auto v = args[++i];

            if      (a == "--input")          o.input = fileArg (v);
            else if (a == "--output")         o.output = fileArg (v);
            else if (a == "--write-input")    o.writeInput = fileArg (v);
            else if (a == "--load-state")     o.loadState = fileArg (v);
            else if (a == "--save-state")     o.saveState = fileArg (v);
            else if (a == "--seconds")        o.seconds = secondsArg (v);
            else if (a == "--rate")           o.rate = rateArg (v);
            else if (a == "--block")          o.block = blockArg (v);
            else if (a == "--set")            o.textSets.add (v);
            else if (a == "--set-normalised") o.normalisedSets.add (v);
            else
            {
                error = "unknown option " + a;
                return false;
            }
        }

        if (o.block < 1 || o.rate < 0.0 || o.seconds <= 0.0)
        {
            error = "block size, rate and length must be positive";
            return false;
        }

        return true;
    }

    juce::Result applyParameterSets (HeadlessHost& host, const RenderOptions& o)
    {
        for (auto& s : o.textSets)
        {
            if (! s.contains ("="))
                return juce::Result::fail ("--set takes NAME=TEXT");

            auto r = host.setParameter (s.upToFirstOccurrenceOf ("=", false, false),
                                        s.fromFirstOccurrenceOf ("=", false, false));
            if (r.failed())
                return r;
        }

        for (auto& s : o.normalisedSets)
        {
            if (! s.contains ("="))
                return juce::Result::fail ("--set-normalised takes NAME=VALUE");

            auto r = host.setParameterNormalised (s.upToFirstOccurrenceOf ("=", false, false),
                                                  (float) numberArg (s.fromFirstOccurrenceOf ("=", false, false), 0.0, 0.0, 1.0));
            if (r.failed())
                return r;
        }

        return juce::Result::ok();
    }

    juce::String loadTimeLine (const HeadlessHost& host)
    {
        return "Load + prepare: " + juce::String (host.getLoadSeconds() * 1000.0, 1) + " ms\n"
             + "Load + prepare, this thread's CPU: " + juce::String (host.getLoadCpuSeconds() * 1000.0, 1) + " ms\n"
             + "Load + prepare, page faults: " + juce::String (host.getLoadPageFaults()) + "\n";
    }

    int runSnapshot (const juce::String& bundle, const juce::StringArray& args)
    {
        RenderOptions o;
        o.seconds = 2.0;
        auto out = fileArg ("editor.png");
        auto zoom = 1.0f;

        for (int i = 2; i < args.size(); ++i)
        {
            if (i + 1 >= args.size())
                return fail ("missing value after " + args[i]);

            const auto& a = args[i];
            const auto v = args[++i];

            if      (a == "--out")     out = fileArg (v);
            else if (a == "--zoom")    zoom = (float) numberArg (v, 0.0, 0.0, 8.0);
            else if (a == "--seconds") o.seconds = secondsArg (v);
            else if (a == "--set")     o.textSets.add (v);
            else return fail ("unknown option " + a);
        }

        if (o.seconds <= 0.0 || ! (zoom > 0.2f && zoom <= 4.0f))
            return fail ("the length must be positive and the zoom above 0.2 and at most 4");

        const auto rate = 44100.0;
        juce::String error;
        auto host = HeadlessHost::load (fileArg (bundle), rate, o.block, error);

        if (host == nullptr)
            return fail (error);

        if (auto r = applyParameterSets (*host, o); r.failed())
            return fail (r.getErrorMessage());

        juce::AudioBuffer<float> output;
        host->render (ProgramMaterial::generate (rate, o.seconds), output);

        juce::MemoryBlock png;

        if (auto r = host->renderEditorSnapshot (zoom, png); r.failed())
            return fail (r.getErrorMessage());

        if (! out.replaceWithData (png.getData(), png.getSize()))
            return fail ("Can't write " + out.getFullPathName());

        std::cout << "Wrote " << out.getFullPathName() << "\n";
        return 0;
    }

    std::unique_ptr<HeadlessHost> loadPlugin (const juce::String& plugin, double rate, int block, juce::String& error)
    {
        if (HeadlessHost::isLv2Uri (plugin))
            return HeadlessHost::loadLv2 (plugin, rate, block, error);

        return HeadlessHost::load (fileArg (plugin), rate, block, error);
    }

    // The process's resident set as the kernel counts it, in kB.
    juce::int64 residentKilobytes()
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("VmRSS:"))
                return (juce::int64) numberArg (line.fromFirstOccurrenceOf (":", false, false).trim(), 0.0, 0.0, 1.0e15);

        return 0;
    }

    int runMemory (const juce::String& bundle, int count, double renderSeconds, const juce::String& mapsFile)
    {
        if (count < 1)
            return fail ("the number of instances must be positive");

        std::vector<std::unique_ptr<HeadlessHost>> hosts;

        for (int i = 0; i < count; ++i)
        {
            juce::String error;
            auto host = loadPlugin (bundle, 44100.0, 512, error);

            if (host == nullptr)
                return fail (error);

            hosts.push_back (std::move (host));
        }

        // What playing adds: buffers a block writes become resident.
        if (renderSeconds > 0.0)
        {
            const auto material = ProgramMaterial::generate (44100.0, renderSeconds);
            juce::AudioBuffer<float> output;

            for (auto& host : hosts)
                host->render (material, output);
        }

        std::cout << "Instances: " << count << "\n"
                  << "Resident: " << residentKilobytes() << " kB\n";

        // Read while the instances live: which mappings (heap, thread stacks,
        // allocator arenas, code) the pages belong to.
        if (mapsFile.isNotEmpty()
            && ! fileArg (mapsFile).replaceWithText (juce::File ("/proc/self/smaps").loadFileAsString()))
            return fail ("Can't write " + mapsFile);

        return 0;
    }

    int runInfo (const juce::String& bundle)
    {
        juce::String error;
        auto host = loadPlugin (bundle, 44100.0, 512, error);

        if (host == nullptr)
            return fail (error);

        std::cout << host->getInfo().toText() << loadTimeLine (*host);
        return 0;
    }

    int runRender (const juce::String& bundle, const RenderOptions& o)
    {
        juce::AudioBuffer<float> input;
        double rate = o.rate > 0.0 ? o.rate : 44100.0;

        if (o.input != juce::File())
        {
            double fileRate = 0.0;
            auto r = AudioFiles::readWav (o.input, input, fileRate);

            if (r.failed())
                return fail (r.getErrorMessage());

            if (o.rate <= 0.0)
                rate = fileRate;
        }
        else
        {
            input = ProgramMaterial::generate (rate, o.seconds);
        }

        juce::String error;
        auto host = loadPlugin (bundle, rate, o.block, error);

        if (host == nullptr)
            return fail (error);

        if (o.loadState != juce::File())
        {
            juce::MemoryBlock state;

            if (! o.loadState.loadFileAsData (state))
                return fail ("Can't read " + o.loadState.getFullPathName());

            host->restoreState (state);
        }

        if (auto r = applyParameterSets (*host, o); r.failed())
            return fail (r.getErrorMessage());

        juce::AudioBuffer<float> output;
        const auto showProgress = ! o.quiet && input.getNumSamples() > rate * 10.0;

        host->setClockWholeLoop (o.wholeLoop);
        auto stats = host->render (input, output, [showProgress] (double done)
        {
            if (showProgress)
                std::cerr << "\rrendering " << juce::roundToInt (done * 100.0) << "%" << std::flush;
        });

        if (showProgress)
            std::cerr << std::endl;

        if (o.writeInput != juce::File())
            if (auto r = AudioFiles::writeWav (o.writeInput, input, rate); r.failed())
                return fail (r.getErrorMessage());

        if (o.output != juce::File())
            if (auto r = AudioFiles::writeWav (o.output, output, rate); r.failed())
                return fail (r.getErrorMessage());

        if (o.saveState != juce::File())
        {
            auto state = host->saveState();

            if (! o.saveState.replaceWithData (state.getData(), state.getSize()))
                return fail ("Can't write " + o.saveState.getFullPathName());
        }

        std::cout << loadTimeLine (*host)
                  << "Rendered " << juce::String (stats.audioSeconds, 2) << " s at " << rate << " Hz in blocks of "
                  << o.block << " samples\n"
                  << "CPU time: " << juce::String (stats.cpuPerAudioSecond() * 1000.0, 3)
                  << " ms per second of audio\n"
                  << (o.wholeLoop ? "Realtime factor (whole loop): " : "Realtime factor: ")
                  << juce::String (stats.cpuSeconds > 0.0 ? stats.audioSeconds / stats.cpuSeconds : 0.0, 1) << "\n"
                  << "Input levels:\n" << Levels::measure (input).toText()
                  << "Output levels:\n" << Levels::measure (output).toText();
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (taiv::platform::textOfSystemName (argv[i]));

    if (args.size() >= 1 && args[0] == "lv2-list" && args.size() <= 2)
    {
        for (const auto& line : HeadlessHost::listLv2Plugins (args[1]))
            std::cout << line << "\n";

        return 0;
    }

    if (args.size() < 2)
        return usage();

    const auto& bundle = args[1];

    if (args[0] == "info" && args.size() == 2)
        return runInfo (bundle);

    if (args[0] == "memory")
    {
        juce::StringArray rest (args);
        rest.removeRange (0, 2);
        juce::String maps, render;

        for (auto* option : { "--maps", "--render" })
        {
            if (const auto i = rest.indexOf (option); i >= 0 && i + 1 < rest.size())
            {
                (juce::String (option) == "--maps" ? maps : render) = rest[i + 1];
                rest.removeRange (i, 2);
            }
        }

        if (rest.size() <= 1)
            return runMemory (bundle, rest.isEmpty() ? 1 : (int) numberArg (rest[0], 0.0, 0.0, 1000.0),
                              render.isEmpty() ? 0.0 : numberArg (render, 0.0, 0.0, 600.0), maps);
    }

    if (args[0] == "render")
    {
        RenderOptions options;
        juce::String error;

        if (! parseRenderOptions (args, options, error))
            return fail (error);

        return runRender (bundle, options);
    }

    if (args[0] == "snapshot")
        return runSnapshot (bundle, args);

    if (args[0] == "demo")
    {
        Demo::Options o;
        o.bundle = fileArg (bundle);
        o.outputFolder = fileArg ("out");

        for (int i = 2; i < args.size(); ++i)
        {
            if (i + 1 >= args.size())
                return fail ("missing value after " + args[i]);

            const auto& a = args[i];
            const auto v = args[++i];

            if      (a == "--out")     o.outputFolder = fileArg (v);
            else if (a == "--presets") o.presetTable = fileArg (v);
            else if (a == "--preset")  o.presets.add (v);
            else if (a == "--seconds") o.seconds = secondsArg (v);
            else if (a == "--rate")    o.sampleRate = rateArg (v);
            else if (a == "--block")   o.blockSize = blockArg (v);
            else return fail ("unknown option " + a);
        }

        if (o.blockSize < 1 || o.sampleRate <= 0.0 || o.seconds <= 0.0)
            return fail ("block size, rate and length must be positive");

        if (! o.presets.isEmpty() && ! o.presetTable.existsAsFile())
            return fail ("--preset needs --presets with the preset table");

        return Demo::run (o);
    }

    return usage();
}
