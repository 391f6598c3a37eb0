/*
 * Turns the current state of a module tree into a preset tree, writes it as XML text and reads
 * such files back. A save runs in a fixed order: build the tree, carry over notes and tags from
 * the file about to be replaced, check that the text would read back, and only then touch the
 * target. Extracting a stored folder tree uses the same text check but writes through already
 * opened folders and collects failures instead of stopping at the first. Reading and writing share
 * one size limit, so a text over it is refused before it reaches the disk.
 */
#include "controller/UserPresetFileFormat.h"

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/PresetBrowserFiles.h"
#include "controller/UserPresetHandler.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/OpenFolder.h"
#include "core/platform/Platform.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/valuetree/OneMomentRead.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "modules/Processor.h"

#include <cstdio>
#include <optional>
#include "core/util/Utf8.h"

namespace taiv::UserPresetFiles
{

static constexpr const char* presetVersion = "1.0.0";

juce::File getFolder()
{
    return platform::getProductDataFolder().getChildFile ("User Presets");
}

// Compares path text alone, so neither the file nor the folder has to exist. The folder itself
// does not count as inside, since a path must be longer than the folder plus its separator.
bool isInside (const juce::File& file, const juce::File& folder)
{
    const auto path = file.getFullPathName();
    const auto root = folder.getFullPathName();

    // An empty root would become a bare separator below, and on systems whose absolute paths start
    // with one, each of them would then match.
    if (root.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    // No "." or ".." steps: a path must not climb out of the folder.
    juce::StringArray steps;
    steps.addTokens (path, juce::String::charToString (juce::File::getSeparatorChar()), {});

    if (steps.contains (".") || steps.contains (".."))
        return false;

    // The closing separator keeps a sibling with a longer name out: with root "/a/Presets", the
    // path "/a/Presets2/x.preset" does not start with "/a/Presets/", while "/a/Presets/x.preset"
    // does.
    const auto prefix = root.endsWithChar (juce::File::getSeparatorChar()) ? root
                                                                           : root + juce::File::getSeparatorChar();
    // Where names differ by case alone they are other files ("user presets" beside "User Presets").
    return path.length() > prefix.length()
           && (juce::File::areFileNamesCaseSensitive() ? path.startsWith (prefix) : path.startsWithIgnoreCase (prefix));
}

// Accepts one path step only. Both slash kinds are refused on every platform, and ".." is refused
// anywhere in the name, so "Lead..2" fails although it would not climb.
bool isValidFileName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && ! name.contains ("..") && name != ".";
}

juce::ValueTree createPresetTree (MainController& mc, Processor* root, juce::Result* refusal)
{
    // As a host's state: off the script lock the interface's values are read
    // once for every copy the preset holds.
    std::optional<ScopedOneMomentRead> oneMoment;

    // The optional lives at function scope, so a read begun here spans all the exports below until
    // the return.
    if (! LockHelpers::ownsLockOfType (&mc, LockHelpers::Type::ScriptLock))
        oneMoment.emplace();

    auto& presets = mc.getUserPresetHandler();
    auto* access = presets.getInterfaceAccess();
    Processor* frontInterface = nullptr;

    // Only the first front interface is used. When there is none, the preset stays invalid and the
    // function returns an invalid tree, which writeNow turns into a failure.
    if (access != nullptr && root != nullptr)
        frontInterface = access->getFrontInterfaces (root).getFirst();

    juce::ValueTree preset;

    if (frontInterface != nullptr)
    {
        preset = juce::ValueTree ("Preset");

        // A preset holds either the script's custom data or the interface content, never both.
        // With the custom model a missing tree still leaves a valid preset behind, so callers have
        // to look at the refusal as well as at the tree.
        if (presets.isUsingCustomDataModel())
        {
            if (const auto custom = presets.writeCustomJSON ("Unused", refusal); custom.isValid())
                preset.appendChild (custom, nullptr);
        }
        else
        {
            auto content = access->exportContent (frontInterface);

            // An invalid tree can hold no property, so an empty "Content" stands in to carry the
            // processor's id.
            if (! content.isValid())
                content = juce::ValueTree ("Content");

            content.setProperty ("Processor", frontInterface->getId(), nullptr);
            preset.appendChild (content, nullptr);
        }

        // Starts out invalid, which counts as having no children: if no module state is written,
        // no child is appended.
        juce::ValueTree modules;
        presets.writeModuleStates (modules, root);

        if (modules.getNumChildren() > 0)
            preset.appendChild (modules, nullptr);
    }

    auto& automation = mc.getMidiControllerAutomationHandler();
    const auto midiAutomation = automation.exportAsValueTree();
    const auto mpe = automation.getMPEData().exportAsValueTree();

    if (! preset.isValid())
        return {};

    preset.setProperty ("Version", presetVersion, nullptr);

    // No expansion is ever counted as required while expansions are off, so
    // "RequiredExpansions" stays away.

    preset.appendChild (midiAutomation, nullptr);
    preset.appendChild (mpe, nullptr);

    const auto& macros = mc.getMacroLearnState();

    // Macros are stored only while they are enabled for the interface and their owner still
    // exists; the owner adds its part to the preset itself.
    if (macros.frontendMacrosEnabled)
        if (auto* owner = macros.macroOwner.get())
            owner->writeMacroTree (preset);

    return preset;
}

// Gives an empty string when the tree is invalid or no XML can be made from it.
juce::String toFileText (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return {};

    // Control values are whatever a script stored: a NaN among them is written as text.
    const auto xml = ValueTreeConversion::createXml (tree);

    if (xml == nullptr)
        return {};

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    // Set explicitly because JUCE's default is "\r\n"; the text is thus the same on every
    // platform.
    format.newLineChars = "\n";
    return xml->toString (format);
}

namespace
{
// A preset is a few kilobytes; anything far larger is not one.
constexpr juce::int64 maxPresetBytes = 16 * 1024 * 1024;
} // namespace

// An unreadable or unparsable file gives an invalid tree, so callers test isValid() on the result.
// The limit of 16 * 1024 * 1024 is 16777216 bytes.
juce::ValueTree readPresetFile (const juce::File& file)
{
    const auto xml = utf8::parseXmlFile (file, maxPresetBytes);

    if (xml == nullptr)
        return {};

    return ValueTreeConversion::fromXml (*xml);
}

juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        if (const auto r = folder.createDirectory(); r.failed())
            return juce::Result::fail ("Can't create " + folder.getFullPathName() + ": " + r.getErrorMessage());

    // Through a sibling of a short name: a target of a name near the longest
    // the folder takes is written too.
    return platform::replaceThroughSibling (target, [&] (const juce::File& sibling)
    {
        juce::FileOutputStream out (sibling);

        if (out.openedOk())
        {
            const auto utf8 = text.toUTF8();
            // sizeInBytes() counts the terminating null, which must not end up in the file: "abc"
            // gives 4, and 3 bytes are written.
            out.write (utf8.getAddress(), utf8.sizeInBytes() - 1);
            // The stream buffers, so a write error such as a full disk may show only here; the
            // status has to be read after this. A stream that failed to open carries its error in
            // the same status, so one check covers both.
            out.flush();
        }

        if (out.getStatus().failed())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());

        return juce::Result::ok();
    });
}

namespace
{
/** The text toFileText() gives, or why it is not to be written: one
    readPresetFile() would not read back. */
juce::Result presetFileText (const juce::ValueTree& preset, const juce::String& path, juce::String& text)
{
    text = toFileText (preset);
    const auto notWritten = "Can't write " + path + ", the engine would not read it back: ";

    if (const auto r = utf8::checkXmlReadsBack (text); r.failed())
        return juce::Result::fail (notWritten + r.getErrorMessage());

    // Counts UTF-8 bytes, not characters, to match the limit readPresetFile() applies to the file.
    if ((juce::int64) text.getNumBytesAsUTF8() > maxPresetBytes)
        return juce::Result::fail (notWritten + "it would take more than " + juce::String (maxPresetBytes) + " bytes");

    return juce::Result::ok();
}

// Walks the tree depth first: a child marked "isDirectory" becomes a folder, any other becomes a
// file with ".preset" added. A folder "Bass" holding an entry "Sub" gives "Bass/Sub.preset". A
// failure is noted and costs only that entry or the folder below it; its siblings are still
// written.
void extractInto (const juce::ValueTree& tree, const platform::OpenFolder& folder, platform::LeftoverSweep& sweep,
                  juce::StringArray& failures)
{
    using Level = platform::OpenFolder::Level;

    for (const auto& child : tree)
    {
        const auto name = child.getProperty ("FileName").toString();

        // Names come from a tree: never let one leave the folder.
        if (! isValidFileName (name))
            continue;

        if ((bool) child.getProperty ("isDirectory"))
        {
            platform::OpenFolder sub;
            juce::String reached;

            switch (folder.openFolders (juce::StringArray (name), true, sub, reached))
            {
                case Level::opened:
                    extractInto (child, sub, sweep, failures);
                    break;
                case Level::link:
                    failures.add ("The folder link " + reached.quoted() + " is not written through: the presets below it are left out");
                    break;
                case Level::missing:
                case Level::failed:
                    failures.add ("Can't create " + reached.quoted() + ": the presets below it are left out");
                    break;
            }

            continue;
        }

        const auto fileName = name + ".preset";
        juce::String text;

        // The entry's first child is the preset itself. An entry without children skips the check
        // and is written as an empty file.
        if (child.getNumChildren() > 0)
        {
            if (const auto r = presetFileText (child.getChild (0), folder.pathOf (fileName), text); r.failed())
            {
                failures.add (r.getErrorMessage());
                continue;
            }
        }

        sweep.sweepOnce (folder);
        bool fileFailed = false;
        const auto written = folder.writeFile (fileName, [&text] (juce::OutputStream& out)
        {
            const auto utf8 = text.toUTF8();
            return out.write (utf8.getAddress(), utf8.sizeInBytes() - 1) ? juce::Result::ok() : juce::Result::fail ("Can't write");
        }, {}, fileFailed);

        if (written.failed())
            failures.add (written.getErrorMessage());
    }
}
} // namespace

juce::Result writePresetFile (const juce::File& target, const juce::ValueTree& preset)
{
    juce::String text;

    // Checked before the target is touched, so a refused preset leaves an existing file as it was.
    if (const auto r = presetFileText (preset, target.getFullPathName(), text); r.failed())
        return r;

    return replaceFileAtomically (target, text);
}

// A failed result does not mean that nothing was written: it lists, one per line, what was left
// out, while the other entries are already on disk.
juce::Result extractFolderTree (const juce::ValueTree& tree, const platform::OpenFolder& folder)
{
    // One object for the whole recursion, shared by all the folders visited.
    platform::LeftoverSweep sweep;
    juce::StringArray failures;
    extractInto (tree, folder, sweep, failures);
    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("\n"));
}

static void reportFailure (MainController& mc, const juce::Result& r)
{
    mc.getDebugLogger().logMessage ("Preset not saved: " + r.getErrorMessage());
    mc.getDialogService().showMessage ("Preset not saved", r.getErrorMessage(), DialogService::Error);
}

static juce::Result writeNow (MainController& mc, const juce::File& target, bool notify)
{
    // Starts as ok and is handed on only to the custom data export, so it can fail only with the
    // custom data model in use.
    auto refusal = juce::Result::ok();
    auto tree = createPresetTree (mc, mc.getMainSynthChain(), &refusal);

    if (! tree.isValid())
        return juce::Result::fail ("There is no interface script whose state a preset could hold");

    // A preset without what the face asked to keep is no save of it.
    if (refusal.failed())
    {
        reportFailure (mc, refusal);
        return refusal;
    }

    // The file being replaced keeps what the browser wrote into it.
    if (target.existsAsFile())
    {
        // Has to be read before the write below, which replaces the file holding it.
        const auto notes = PresetBrowserFiles::readNotesFromPresetFile (target);
        const auto tags = PresetBrowserFiles::readTagsFromPresetFile (target);

        if (notes.isNotEmpty())
            tree.setProperty ("Notes", notes, nullptr);

        // Tags are stored as one property, so "Bass" and "Warm" become "Bass;Warm".
        if (! tags.isEmpty())
            tree.setProperty ("Tags", tags.joinIntoString (";"), nullptr);
    }

    const auto result = writePresetFile (target, tree);

    if (result.failed())
    {
        reportFailure (mc, result);
        return result;
    }

    // Reached only after a successful write, so a failed save leaves the currently loaded file
    // unchanged. The file is set before the rebuild message goes out.
    if (notify)
    {
        auto& presets = mc.getUserPresetHandler();
        presets.setCurrentlyLoadedFile (target);
        presets.sendRebuildMessage();
    }

    return result;
}

// The outcome comes through onDone. For an existing target it is given from the dialog's callback,
// so a caller must not take the write as finished when this returns.
void writePresetFile (MainController& mc, const juce::File& target, bool notify,
                      std::function<void (const juce::Result&)> onDone)
{
    // Calling an empty std::function throws, so this wrapper lets callers pass none.
    auto done = [onDone] (const juce::Result& r)
    {
        if (onDone)
            onDone (r);
    };

    if (! isValidFileName (target.getFileNameWithoutExtension()) || ! juce::File::isAbsolutePath (target.getFullPathName()))
    {
        const auto r = juce::Result::fail ("Invalid preset name: " + target.getFileName());
        reportFailure (mc, r);
        done (r);
        return;
    }

    if (! target.existsAsFile())
    {
        done (writeNow (mc, target, notify));
        return;
    }

    auto* presets = &mc.getUserPresetHandler();

    // The callback keeps its own copies of the target, the flag and onDone but refers to the
    // controller, which must therefore still exist when the answer comes; the last argument ties
    // the question to the user preset handler.
    mc.getDialogService().askOkCancel (
        "Confirm overwrite", "Do you want to overwrite the preset (Press cancel to create a new user preset?",
        DialogService::Question,
        [&mc, target, notify, done] (bool ok)
        {
            if (! ok)
            {
                // Declining reaches the caller as a failure, but without the log entry and error
                // dialog of a save that went wrong.
                done (juce::Result::fail ("Overwrite declined"));
                return;
            }

            done (writeNow (mc, target, notify));
        },
        DialogService::whileAlive<Dispatchable> (presets));
}

} // namespace taiv::UserPresetFiles
