#include "tools/project_packer/ProjectPacker.h"

#include "codec/zstd/ZCompressor.h"

namespace taiv::ProjectPacker
{

namespace
{
    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        auto files = folder.findChildFiles (whatToLookFor, false, pattern);
        files.sort();

        juce::Array<juce::File> visible;

        for (const auto& f : files)
            if (! f.getFileName().startsWithChar ('.'))
                visible.add (f);

        return visible;
    }

    juce::Result readXmlTree (const juce::File& file, juce::ValueTree& tree)
    {
        const auto xml = juce::parseXML (file);

        if (xml == nullptr)
            return juce::Result::fail (file.getFullPathName() + " is no readable XML document");

        tree = juce::ValueTree::fromXml (*xml);
        return tree.isValid() ? juce::Result::ok()
                              : juce::Result::fail (file.getFullPathName() + " holds no tree");
    }

    juce::Result addPresetFiles (const juce::File& folder, juce::ValueTree& parent, int depth)
    {
        static const juce::Identifier folderTypes[] = { "Bank", "Category" };

        for (const auto& f : sortedChildren (folder, juce::File::findFilesAndDirectories, "*"))
        {
            if (f.isDirectory())
            {
                if (depth >= 2)
                    return juce::Result::fail (f.getFullPathName() + ": user presets nest two folders deep at most");

                juce::ValueTree child (folderTypes[depth]);
                child.setProperty ("FileName", f.getFileName(), nullptr);
                child.setProperty ("isDirectory", true, nullptr);

                const auto r = addPresetFiles (f, child, depth + 1);

                if (r.failed())
                    return r;

                parent.appendChild (child, nullptr);
            }
            else if (f.hasFileExtension ("preset"))
            {
                juce::ValueTree preset;
                const auto r = readXmlTree (f, preset);

                if (r.failed())
                    return r;

                juce::ValueTree file ("PresetFile");
                file.setProperty ("FileName", f.getFileNameWithoutExtension(), nullptr);
                file.setProperty ("isDirectory", false, nullptr);
                file.appendChild (preset, nullptr);
                parent.appendChild (file, nullptr);
            }
        }

        return juce::Result::ok();
    }

    template <typename Provider>
    juce::Result writeFrame (const juce::ValueTree& tree, const juce::File& target)
    {
        zstd::ZCompressor<Provider> compressor (2, 19);
        juce::MemoryBlock frame;
        auto r = compressor.compress (tree, frame);

        if (r.failed())
            return juce::Result::fail (target.getFileName() + ": " + r.getErrorMessage());

        // The block must come back as the tree it was made from.
        juce::ValueTree expanded;
        r = compressor.expand (frame, expanded);

        if (r.failed())
            return juce::Result::fail (target.getFileName() + " does not expand: " + r.getErrorMessage());

        if (! expanded.isEquivalentTo (tree))
            return juce::Result::fail (target.getFileName() + " expands to another tree");

        if (! target.replaceWithData (frame.getData(), frame.getSize()))
            return juce::Result::fail ("Can't write " + target.getFullPathName());

        return juce::Result::ok();
    }
}

juce::Result readModuleTree (const juce::File& projectFolder, juce::ValueTree& tree)
{
    const auto r = readXmlTree (projectFolder.getChildFile ("ModuleTree.xml"), tree);

    if (r.failed())
        return r;

    if (! tree.hasType ("Processor") || tree.getProperty ("Type").toString() != "SynthChain")
        return juce::Result::fail ("ModuleTree.xml: the root must be a \"SynthChain\" processor");

    return juce::Result::ok();
}

juce::Result readScriptTree (const juce::File& projectFolder, juce::ValueTree& tree)
{
    tree = juce::ValueTree ("ScriptTree");

    juce::ValueTree networks ("Networks");

    for (const auto& f : sortedChildren (projectFolder.getChildFile ("DspNetworks"), juce::File::findFiles, "*.xml"))
    {
        juce::ValueTree network;
        const auto r = readXmlTree (f, network);

        if (r.failed())
            return r;

        if (network.getProperty ("ID").toString().isEmpty())
            network.setProperty ("ID", f.getFileNameWithoutExtension(), nullptr);

        networks.appendChild (network, nullptr);
    }

    juce::ValueTree scripts ("ExternalScripts");
    const auto scriptFolder = projectFolder.getChildFile ("Scripts");
    auto scriptFiles = scriptFolder.findChildFiles (juce::File::findFiles, true, "*.js");
    scriptFiles.sort();

    for (const auto& f : scriptFiles)
    {
        juce::ValueTree script ("Script");
        script.setProperty ("FileName", f.getRelativePathFrom (scriptFolder).replaceCharacter ('\\', '/'), nullptr);
        script.setProperty ("Content", f.loadFileAsString(), nullptr);
        scripts.appendChild (script, nullptr);
    }

    juce::ValueTree fonts ("CustomFonts");

    for (const auto& f : sortedChildren (projectFolder.getChildFile ("Fonts"), juce::File::findFiles, "*.ttf;*.otf"))
    {
        juce::MemoryBlock data;

        if (! f.loadFileAsData (data))
            return juce::Result::fail ("Can't read " + f.getFullPathName());

        juce::ValueTree font ("Font");
        font.setProperty ("Name", f.getFileName(), nullptr);
        font.setProperty ("Data", juce::var (std::move (data)), nullptr);
        fonts.appendChild (font, nullptr);
    }

    tree.appendChild (networks, nullptr);
    tree.appendChild (scripts, nullptr);
    tree.appendChild (fonts, nullptr);

    const auto docs = sortedChildren (projectFolder.getChildFile ("Docs"), juce::File::findFiles, "*.md");

    if (! docs.isEmpty())
    {
        juce::ValueTree markdown ("MarkdownDocs");

        for (const auto& f : docs)
        {
            juce::ValueTree doc ("Document");
            doc.setProperty ("FileName", f.getFileName(), nullptr);
            doc.setProperty ("Content", f.loadFileAsString(), nullptr);
            markdown.appendChild (doc, nullptr);
        }

        tree.appendChild (markdown, nullptr);
    }

    return juce::Result::ok();
}

juce::Result readUserPresetTree (const juce::File& projectFolder, juce::ValueTree& tree)
{
    tree = juce::ValueTree ("UserPresets");
    return addPresetFiles (projectFolder.getChildFile ("UserPresets"), tree, 0);
}

juce::MemoryBlock createEmptyPoolStream()
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::MemoryBlock metadata;
    const auto r = compressor.compress (juce::ValueTree ("PoolData"), metadata);
    jassert (r.wasOk());
    juce::ignoreUnused (r);

    juce::MemoryBlock stream;
    juce::MemoryOutputStream out (stream, false);
    out.writeInt64 ((juce::int64) metadata.getSize());
    out.write (metadata.getData(), metadata.getSize());
    out.flush();
    return stream;
}

juce::StringArray getBlockFileNames()
{
    return { "ModuleTree.dat", "ImagePool.dat", "AudioPool.dat", "SampleMapPool.dat",
             "MidiPool.dat", "ScriptTree.dat", "UserPresets.dat" };
}

juce::Result packProject (const juce::File& projectFolder, const juce::File& outputFolder)
{
    if (! projectFolder.isDirectory())
        return juce::Result::fail ("No project folder at " + projectFolder.getFullPathName());

    if (! outputFolder.createDirectory())
        return juce::Result::fail ("Can't create " + outputFolder.getFullPathName());

    juce::ValueTree moduleTree, scriptTree, presetTree;

    for (auto r : { readModuleTree (projectFolder, moduleTree),
                    readScriptTree (projectFolder, scriptTree),
                    readUserPresetTree (projectFolder, presetTree) })
        if (r.failed())
            return r;

    // Pools with entries need the pool stream writer; until then the project
    // carries no pooled resources.
    for (auto folderName : { "Images", "AudioFiles", "SampleMaps", "MidiFiles" })
        if (! sortedChildren (projectFolder.getChildFile (folderName), juce::File::findFiles, "*").isEmpty())
            return juce::Result::fail (juce::String (folderName) + ": pooled resources can't be packed yet");

    auto r = writeFrame<PresetDictionaryProvider> (moduleTree, outputFolder.getChildFile ("ModuleTree.dat"));

    if (r.wasOk())
        r = writeFrame<JavascriptDictionaryProvider> (scriptTree, outputFolder.getChildFile ("ScriptTree.dat"));

    if (r.wasOk())
        r = writeFrame<UserPresetDictionaryProvider> (presetTree, outputFolder.getChildFile ("UserPresets.dat"));

    if (r.failed())
        return r;

    const auto emptyPool = createEmptyPoolStream();

    for (auto name : { "ImagePool.dat", "AudioPool.dat", "SampleMapPool.dat", "MidiPool.dat" })
        if (! outputFolder.getChildFile (name).replaceWithData (emptyPool.getData(), emptyPool.getSize()))
            return juce::Result::fail ("Can't write " + outputFolder.getChildFile (name).getFullPathName());

    return juce::Result::ok();
}

} // namespace taiv::ProjectPacker
