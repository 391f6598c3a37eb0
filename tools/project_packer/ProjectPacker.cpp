/*
 * Turns a project folder into value trees, compresses them and writes the block files. packProject
 * runs the sequence: the read functions build the module, script and preset trees,
 * createImagePoolStream gathers the images, and only when all of that has succeeded are files
 * written. Preset folders are read recursively, and PresetTable::parse lets one tab-separated file
 * stand for a whole folder. writeFrame expands each tree frame again and compares it before
 * saving. Errors travel upwards as juce::Result, and the first one stops the pack.
 */
#include "tools/project_packer/ProjectPacker.h"

#include "codec/zstd/ZCompressor.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/ImageFileHeader.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace taiv::ProjectPacker
{

namespace
{
    // Lists one folder level, without recursion. findChildFiles promises no order, so sorting
    // keeps the packed trees the same from one machine to the next. Names that start with a dot
    // are dropped, so a hidden "._Main.xml" is not taken for a network although it matches
    // "*.xml".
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

    // The tree is usable only after an ok result. Unparsable XML and XML that converts to no valid
    // tree are reported separately.
    juce::Result readXmlTree (const juce::File& file, juce::ValueTree& tree)
    {
        const auto xml = utf8::parseXmlFile (file);

        if (xml == nullptr)
            return juce::Result::fail (file.getFullPathName() + " is no readable XML document");

        tree = ValueTreeConversion::fromXml (*xml);
        return tree.isValid() ? juce::Result::ok()
                              : juce::Result::fail (file.getFullPathName() + " holds no tree");
    }

    // Shared by single preset files and table rows, so both routes yield the same element. The
    // preset must not have a parent yet, because a value tree can belong to only one.
    juce::ValueTree createPresetFileElement (const juce::String& name, const juce::ValueTree& preset)
    {
        juce::ValueTree file ("PresetFile");
        file.setProperty ("FileName", name, nullptr);
        file.setProperty ("isDirectory", false, nullptr);
        file.appendChild (preset, nullptr);
        return file;
    }

    // Here depth is the level of the folder that contains the table: 0 makes a "Bank", 1 a
    // "Category".
    juce::Result addPresetTable (const juce::File& table, juce::ValueTree& parent, int depth)
    {
        if (depth >= 2)
            return juce::Result::fail (table.getFullPathName() + ": a preset table makes a folder, and user presets nest two folders deep at most");

        juce::ValueTree folder (depth == 0 ? "Bank" : "Category");
        folder.setProperty ("FileName", table.getFileNameWithoutExtension(), nullptr);
        folder.setProperty ("isDirectory", true, nullptr);

        const auto r = PresetTable::parse (platform::loadFileAsStringOrEmpty (table), folder);

        // Returning before the append keeps a half-parsed folder out of the parent tree; parse may
        // already have added rows to it.
        if (r.failed())
            return juce::Result::fail (table.getFullPathName() + ": " + r.getErrorMessage());

        parent.appendChild (folder, nullptr);
        return juce::Result::ok();
    }

    // Calls itself for each subfolder, and depth counts the folders already entered below the
    // starting one. Files other than ".preset" and ".tsv" are passed over silently.
    juce::Result addPresetFiles (const juce::File& folder, juce::ValueTree& parent, int depth)
    {
        static const juce::Identifier folderTypes[] = { "Bank", "Category" };

        for (const auto& f : sortedChildren (folder, juce::File::findFilesAndDirectories, "*"))
        {
            if (f.isDirectory())
            {
                // Also guards the array index below, as folderTypes has entries for depths 0 and 1
                // only. For A/B/C, A is met at depth 0 and B at 1, and C fails at 2.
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

                parent.appendChild (createPresetFileElement (f.getFileNameWithoutExtension(), preset), nullptr);
            }
            else if (f.hasFileExtension ("tsv"))
            {
                const auto r = addPresetTable (f, parent, depth);

                if (r.failed())
                    return r;
            }
        }

        return juce::Result::ok();
    }

    // Provider selects the dictionary and can't be deduced from the arguments, so callers have to
    // name it. The target file is not touched until the frame has been expanded and compared.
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

// The first line that is neither blank nor a comment is the header, and each later one is a
// preset. For example, a header of Name, Mix, Link:ScriptButton and a row of Soft, 40, 1 give a
// preset "Soft" with a slider "Mix" at 40 and a button "Link" at 1, where the commas stand for
// tabs.
juce::Result PresetTable::parse (const juce::String& text, juce::ValueTree& folder)
{
    juce::StringArray lines;
    lines.addLines (text);

    juce::StringArray ids, types;
    juce::StringArray names;

    // Counts from 1 and includes skipped lines, so the number in an error matches what a text
    // editor shows.
    for (int lineNumber = 1; lineNumber <= lines.size(); ++lineNumber)
    {
        const auto& line = lines[lineNumber - 1];

        if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
            continue;

        // Splits before trimming, since trimming the whole line first would swallow tabs at its
        // ends. Adjacent tabs yield an empty cell, which keeps later values under their own
        // columns. The empty quote set makes quotation marks ordinary characters.
        auto cells = juce::StringArray::fromTokens (line, "\t", "");

        for (auto& c : cells)
            c = c.trim();

        const auto where = "line " + juce::String (lineNumber) + ": ";

        // An empty ids list means the header is still to come. The header must name at least one
        // control, so this branch can't be entered again once it has succeeded.
        if (ids.isEmpty())
        {
            if (cells.size() < 2 || cells[0] != "Name")
                return juce::Result::fail (where + "the header starts with \"Name\" and names at least one control");

            for (int i = 1; i < cells.size(); ++i)
            {
                // "Link:ScriptButton" gives the id "Link" and the type "ScriptButton"; plain "Mix"
                // becomes a slider. "Link:" has a colon but an empty type, and is refused below.
                const auto id = cells[i].upToFirstOccurrenceOf (":", false, false);
                const auto type = cells[i].containsChar (':') ? cells[i].fromFirstOccurrenceOf (":", false, false)
                                                              : juce::String ("ScriptSlider");

                // A repeated id would put two "Control" elements with the same id into each
                // preset.
                if (! juce::Identifier::isValidIdentifier (id) || type.isEmpty() || ids.contains (id))
                    return juce::Result::fail (where + "\"" + cells[i] + "\" is no control column");

                ids.add (id);
                types.add (type);
            }

            continue;
        }

        // One cell for the name plus one per control: with two controls a row needs exactly three
        // cells. This also keeps cells[i + 1] below in range.
        if (cells.size() != ids.size() + 1)
            return juce::Result::fail (where + "expected " + juce::String (ids.size() + 1) + " cells, found "
                                       + juce::String (cells.size()));

        const auto& name = cells[0];

        // A name that createLegalFileName would alter, such as one containing a slash, is refused
        // instead of being changed quietly. Repeats are found only within this table.
        if (name.isEmpty() || juce::File::createLegalFileName (name) != name || names.contains (name))
            return juce::Result::fail (where + "\"" + name + "\" is no usable preset name");

        names.add (name);

        juce::ValueTree content ("Content");
        content.setProperty ("Processor", interfaceProcessorId, nullptr);

        for (int i = 0; i < ids.size(); ++i)
        {
            const auto& cell = cells[i + 1];

            // The character test turns away text such as "12 dB", "1,5" or "nan"; the second test
            // is for strings made of permitted characters that are still no finite number.
            if (! cell.containsOnly ("0123456789.-+eE") || ! isFiniteNumber (juce::var (cell)))
                return juce::Result::fail (where + ids[i] + ": \"" + cell + "\" is no number");

            juce::ValueTree control ("Control");
            control.setProperty ("type", types[i], nullptr);
            control.setProperty ("id", ids[i], nullptr);
            // Stored as a double, not as the text of the cell.
            control.setProperty ("value", numberText::readDouble (cell), nullptr);
            content.appendChild (control, nullptr);
        }

        juce::ValueTree preset ("Preset");
        preset.setProperty ("Version", presetVersion, nullptr);
        preset.appendChild (content, nullptr);
        preset.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
        juce::ValueTree mpe ("MPEData");
        mpe.setProperty ("Enabled", "0", nullptr);
        preset.appendChild (mpe, nullptr);

        folder.appendChild (createPresetFileElement (name, preset), nullptr);
    }

    // Reached with an empty list when the text is empty or holds nothing but blank and comment
    // lines. A header without rows is accepted and gives an empty folder.
    if (ids.isEmpty())
        return juce::Result::fail ("no header line");

    return juce::Result::ok();
}

juce::Result readModuleTree (const juce::File& projectFolder, juce::ValueTree& tree)
{
    const auto r = readXmlTree (projectFolder.getChildFile ("ModuleTree.xml"), tree);

    if (r.failed())
        return r;

    // Checked here so that a wrong root stops the pack instead of ending up in a block.
    if (! tree.hasType ("Processor") || tree.getProperty ("Type").toString() != "SynthChain")
        return juce::Result::fail ("ModuleTree.xml: the root must be a \"SynthChain\" processor");

    return juce::Result::ok();
}

// Builds the four groups separately and attaches them at the end. "Networks", "ExternalScripts"
// and "CustomFonts" are present even when empty, while "MarkdownDocs" is added only if there are
// documents.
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

        // An ID in the XML takes precedence; the file name only fills a gap, so "Comp.xml" without
        // an ID becomes the network "Comp".
        if (network.getProperty ("ID").toString().isEmpty())
            network.setProperty ("ID", f.getFileNameWithoutExtension(), nullptr);

        networks.appendChild (network, nullptr);
    }

    juce::ValueTree scripts ("ExternalScripts");
    const auto scriptFolder = projectFolder.getChildFile ("Scripts");
    // Unlike the other groups, scripts are searched in subfolders too.
    auto scriptFiles = scriptFolder.findChildFiles (juce::File::findFiles, true, "*.js");
    scriptFiles.sort();

    for (const auto& f : scriptFiles)
    {
        // Read as the engine reads an included script: only UTF-8.
        juce::String content;

        if (const auto r = platform::readTextFile (f, platform::maxOutsideTextBytes, content); r.failed())
            return r;

        juce::ValueTree script ("Script");
        // The path below the script folder, with forward slashes on every platform, so
        // "Sub\Util.js" on Windows is stored as "Sub/Util.js".
        script.setProperty ("FileName", f.getRelativePathFrom (scriptFolder).replaceCharacter ('\\', '/'), nullptr);
        script.setProperty ("Content", content, nullptr);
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
        // Font files are kept as binary data, byte for byte.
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
            doc.setProperty ("Content", platform::loadFileAsStringOrEmpty (f), nullptr);
            markdown.appendChild (doc, nullptr);
        }

        tree.appendChild (markdown, nullptr);
    }

    return juce::Result::ok();
}

// Presets lying directly in "UserPresets" are attached to the root, outside any bank.
juce::Result readUserPresetTree (const juce::File& projectFolder, juce::ValueTree& tree)
{
    tree = juce::ValueTree ("UserPresets");
    return addPresetFiles (projectFolder.getChildFile ("UserPresets"), tree, 0);
}

// Uses the same layout as the image pool: the byte length of the compressed table as a 64-bit
// integer, then the table, with no entry bytes after it.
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
    // The output stream can reserve more room in the block than it has used; flushing trims the
    // block to the written size before it is returned.
    out.flush();
    return stream;
}

// Collects the table and the file bytes side by side, then joins them as length, compressed table,
// entries. The stream argument is changed only once the whole table has passed its check, so a
// failure leaves it as it was.
juce::Result createImagePoolStream (const juce::Array<juce::File>& imageFolders, juce::MemoryBlock& stream)
{
    juce::ValueTree table ("PoolData");
    juce::MemoryOutputStream entries;
    juce::StringArray ids;

    for (const auto& folder : imageFolders)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, true, "*.png;*.jpg;*.jpeg;*.gif");
        files.sort();

        for (const auto& f : files)
        {
            const auto relative = f.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

            // The search is recursive, so a dot has to be looked for at the start of each path
            // part: both ".cache/a.png" and "icons/.old/a.png" are skipped.
            if (relative.startsWithChar ('.') || relative.contains ("/."))
                continue;

            const auto id = "{PROJECT_FOLDER}" + relative;

            // Ids leave out the folder an image came from, so "logo.png" in two folders would give
            // two entries with one id.
            if (ids.contains (id))
                return juce::Result::fail (relative + ": two image folders hold this name");

            juce::MemoryBlock bytes;

            if (! f.loadFileAsData (bytes))
                return juce::Result::fail ("Can't read " + f.getFullPathName());

            juce::String error;
            // Decoded only to prove that the file is an image and to learn its dimensions; the
            // pool stores the original file bytes.
            const auto image = imageFile::decode (bytes.getData(), bytes.getSize(), error);

            if (! image.isValid())
                return juce::Result::fail (f.getFullPathName() + " " + error);

            juce::ValueTree item ("Item");
            item.setProperty ("ID", id, nullptr);
            item.setProperty ("HashCode", id.hashCode64(), nullptr);
            item.setProperty ("Size", juce::String (image.getWidth()) + " px x " + juce::String (image.getHeight()) + " px", nullptr);
            // Offsets count from the first entry byte, not from the start of the stream, so they
            // don't depend on how large the compressed table turns out. The end is exclusive:
            // files of 100 and 250 bytes get 0 to 100 and 100 to 350.
            item.setProperty ("ChunkStart", (juce::int64) entries.getDataSize(), nullptr);
            entries.write (bytes.getData(), bytes.getSize());
            item.setProperty ("ChunkEnd", (juce::int64) entries.getDataSize(), nullptr);
            table.appendChild (item, nullptr);
            ids.add (id);
        }
    }

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::MemoryBlock metadata;

    if (auto r = compressor.compress (table, metadata); r.failed())
        return juce::Result::fail ("ImagePool.dat: " + r.getErrorMessage());

    // The table must come back as it was written.
    juce::ValueTree expanded;

    // Only the table is compared, because the entry bytes are appended without compression.
    if (auto r = compressor.expand (metadata, expanded); r.failed() || ! expanded.isEquivalentTo (table))
        return juce::Result::fail ("ImagePool.dat: the table does not expand to itself");

    stream.reset();
    juce::MemoryOutputStream out (stream, false);
    out.writeInt64 ((juce::int64) metadata.getSize());
    out.write (metadata.getData(), metadata.getSize());
    out.write (entries.getData(), entries.getDataSize());
    out.flush();
    return juce::Result::ok();
}

// PackedBlocks::load matches these names to the project's blocks by position, so a change of order
// has to be made there as well.
juce::StringArray getBlockFileNames()
{
    return { "ModuleTree.dat", "ImagePool.dat", "AudioPool.dat", "SampleMapPool.dat",
             "MidiPool.dat", "ScriptTree.dat", "UserPresets.dat" };
}

// Reads and validates all input before the first block file is written, so a mistake in the
// project leaves existing blocks alone. The output folder itself is created earlier.
juce::Result packProject (const juce::File& projectFolder, const juce::File& outputFolder,
                          const juce::Array<juce::File>& extraImageFolders)
{
    if (! projectFolder.isDirectory())
        return juce::Result::fail ("No project folder at " + projectFolder.getFullPathName());

    if (! outputFolder.createDirectory())
        return juce::Result::fail ("Can't create " + outputFolder.getFullPathName());

    juce::ValueTree moduleTree, scriptTree, presetTree;

    // The braced list calls all three readers, in this order, before the loop starts. If several
    // fail, the first in the list is the one reported.
    for (auto r : { readModuleTree (projectFolder, moduleTree),
                    readScriptTree (projectFolder, scriptTree),
                    readUserPresetTree (projectFolder, presetTree) })
        if (r.failed())
            return r;

    // Only images are pooled so far; the product carries no other pooled files.
    for (auto folderName : { "AudioFiles", "SampleMaps", "MidiFiles" })
        if (! sortedChildren (projectFolder.getChildFile (folderName), juce::File::findFiles, "*").isEmpty())
            return juce::Result::fail (juce::String (folderName) + ": pooled resources of this kind can't be packed yet");

    // The project's own images come first, and this folder order is also the order of the pool's
    // entries.
    juce::Array<juce::File> imageFolders { projectFolder.getChildFile ("Images") };
    imageFolders.addArray (extraImageFolders);
    juce::MemoryBlock imagePool;

    if (auto r = createImagePoolStream (imageFolders, imagePool); r.failed())
        return r;

    // Each tree is tied to its own dictionary, and the chain of wasOk() tests stops at the first
    // frame that fails. Frames saved before that stay in the output folder.
    auto r = writeFrame<PresetDictionaryProvider> (moduleTree, outputFolder.getChildFile ("ModuleTree.dat"));

    if (r.wasOk())
        r = writeFrame<JavascriptDictionaryProvider> (scriptTree, outputFolder.getChildFile ("ScriptTree.dat"));

    if (r.wasOk())
        r = writeFrame<UserPresetDictionaryProvider> (presetTree, outputFolder.getChildFile ("UserPresets.dat"));

    if (r.failed())
        return r;

    const auto emptyPool = createEmptyPoolStream();

    if (! outputFolder.getChildFile ("ImagePool.dat").replaceWithData (imagePool.getData(), imagePool.getSize()))
        return juce::Result::fail ("Can't write " + outputFolder.getChildFile ("ImagePool.dat").getFullPathName());

    // The three unused pools share the same empty stream, so that every name in
    // getBlockFileNames() has a file to load.
    for (auto name : { "AudioPool.dat", "SampleMapPool.dat", "MidiPool.dat" })
        if (! outputFolder.getChildFile (name).replaceWithData (emptyPool.getData(), emptyPool.getSize()))
            return juce::Result::fail ("Can't write " + outputFolder.getChildFile (name).getFullPathName());

    return juce::Result::ok();
}

} // namespace taiv::ProjectPacker
