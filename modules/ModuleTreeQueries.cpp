/*
 * Looks up, names, lists and copies modules by starting from any module and working on the tree
 * around it; no state is kept between calls. Searches and lists go through ModuleTreeWalker, which
 * holds the iterator lock only while it collects. Naming uses the local visit instead, which takes
 * no lock, so the caller must keep the tree from changing meanwhile. New ids depend on a module's
 * place in pre-order, so renaming runs from the front of the tree to the back. State export and
 * restore are a pair: tree, compressed bytes, base-64 text, and back again.
 */
#include "modules/ModuleTreeQueries.h"
#include "core/valuetree/TreeConversion.h"

#include "modules/Modulators.h"
#include "modules/ModulatorSynth.h"

#include "core/util/Base64.h"
#include "core/util/NumberText.h"
#include "core/valuetree/ValueTreeStream.h"

namespace taiv
{

namespace
{
/** Pre-order visit without a lock; the visitor returns false to stop. */
template <typename F>
bool visit (Processor* p, F&& f)
{
    if (! f (p))
        return false;

    // A false from deeper down is passed up through every level, so one refusal ends the whole
    // visit and not just the current branch.
    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        if (auto* c = p->getChildProcessor (i))
            if (! visit (c, f))
                return false;

    return true;
}

// The number read is turned back into text and searched from the end, so zeros in front of it stay
// in the stem: a reading of 7 from "LFO007" leaves "LFO00". A name that doesn't contain that text
// comes back whole.
juce::String stripTrailingNumber (const juce::String& name)
{
    const auto trailing = juce::String (numberText::readTrailingInt (name));
    const auto index = name.lastIndexOf (trailing);
    return index >= 0 ? name.substring (0, index) : name;
}

// A module without a controller is never a root here, even when it has no parent.
bool isControllersRoot (Processor* p)
{
    auto* mc = p->getMainController();
    return mc != nullptr && mc->getMainSynthChain() == p;
}
} // namespace

Processor* ModuleTreeQueries::getRootOf (Processor* module)
{
    if (module == nullptr)
        return nullptr;

    // The controller's chain wins over the parent links, so a module that is not linked into the
    // tree yet still gets the tree it is meant for.
    if (auto* mc = module->getMainController())
        if (auto* root = mc->getMainSynthChain())
            return root;

    auto* top = module;

    while (auto* parent = top->getParent())
        top = parent;

    return top;
}

Processor* ModuleTreeQueries::getFirstProcessorWithId (Processor* root, const juce::String& id)
{
    return findFirstModuleWithId (root, id);
}

Processor* ModuleTreeQueries::findParentProcessor (Processor* module, bool getOwnerSynth)
{
    if (module == nullptr || isControllersRoot (module))
        return nullptr;

    if (! getOwnerSynth)
    {
        if (auto* parent = module->getParent())
            return parent;
    }
    else
    {
        // Starts at the parent, so a sound generator is never reported as its own owner.
        for (auto* p = module->getParent(); p != nullptr; p = p->getParent())
            if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
                return p;
    }

    // The links did not answer: search the whole tree.
    auto* root = getRootOf (module);
    ModuleTreeWalker<Processor> walker (root);
    Processor* lastSynth = nullptr;
    const bool moduleIsSynth = dynamic_cast<ModulatorSynth*> (module) != nullptr;

    while (auto* p = walker.getNextProcessor())
    {
        if (! getOwnerSynth)
        {
            for (int i = 0; i < p->getNumChildProcessors(); ++i)
                if (p->getChildProcessor (i) == module)
                    return p;
        }
        else if (moduleIsSynth)
        {
            // A sound generator is looked for in the handlers of the chains, and the chain that
            // holds it is the answer.
            if (auto* chain = dynamic_cast<Chain*> (p))
                for (int i = 0; i < chain->getHandler()->getNumProcessors(); ++i)
                    if (chain->getHandler()->getProcessor (i) == module)
                        return p;
        }
        else
        {
            // Pre-order reaches a synth before the modules below it, so the answer is the synth
            // passed most recently, or null when none came before the module.
            if (p == module)
                return lastSynth;

            if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
                lastSynth = p;
        }
    }

    return nullptr;
}

juce::StringArray ModuleTreeQueries::getIdsOfProcessorsWithData (Processor* root, snex::ExternalData::DataType type)
{
    juce::StringArray ids;
    ModuleTreeWalker<snex::ExternalDataHolder> walker (root);

    for (int i = 0; i < walker.getNumCollected(); ++i)
    {
        // The index reaches both the typed holder and its module. The entry is null once the
        // module is deleted, so the check below covers both.
        auto* holder = walker.getEntry (i);

        if (holder != nullptr && holder->getNumDataObjects (type) >= 1)
            ids.add (walker.getModule (i)->getId());
    }

    return ids;
}

juce::String ModuleTreeQueries::createUniqueId (Processor* module, const juce::String& wantedName)
{
    if (module == nullptr)
        return wantedName;

    if (isControllersRoot (module))
        return module->getId();

    const auto stem = stripTrailingNumber (wantedName.isEmpty() ? module->getId() : wantedName);
    int count = 0;

    // Counts matching stems up to and including the module, then stops. With "LFO1" and "LFO2"
    // ahead of a new "LFO", the count is 3 and the result "LFO3". The module counts itself only if
    // its present id has the stem.
    visit (getRootOf (module), [&] (Processor* p)
    {
        if (stripTrailingNumber (p->getId()) == stem)
            ++count;

        return p != module;
    });

    return stem + juce::String (count);
}

void ModuleTreeQueries::makeIdsUnique (Processor* module)
{
    if (module == nullptr)
        return;

    // Renamed before the modules below it, because their counts take in the ids of everything
    // ahead of them.
    module->setModuleId (createUniqueId (module, {}), juce::dontSendNotification);

    // A container of sound generators: only the generators are new names.
    if (auto* synthContainer = dynamic_cast<Chain*> (module); synthContainer != nullptr && dynamic_cast<ModulatorSynth*> (module) != nullptr)
    {
        auto* handler = synthContainer->getHandler();

        for (int i = 0; i < handler->getNumProcessors(); ++i)
            makeIdsUnique (handler->getProcessor (i));

        return;
    }

    for (int i = 0; i < module->getNumChildProcessors(); ++i)
    {
        auto* chain = dynamic_cast<Chain*> (module->getChildProcessor (i));

        if (chain == nullptr)
            continue;

        auto* handler = chain->getHandler();

        for (int j = 0; j < handler->getNumProcessors(); ++j)
            if (auto* p = handler->getProcessor (j))
                p->setModuleId (createUniqueId (p, {}), juce::dontSendNotification);
    }
}

juce::String ModuleTreeQueries::getAttributeName (Processor* module, int attributeIndex)
{
    if (module == nullptr)
        return {};

    return module->getAttributeId (attributeIndex).toString();
}

juce::StringArray ModuleTreeQueries::getListOfModuleIds (Processor* moduleToLeaveOut)
{
    juce::StringArray ids (" ");

    if (moduleToLeaveOut == nullptr)
        return ids;

    ModuleTreeWalker<Processor> walker (getRootOf (moduleToLeaveOut));

    while (auto* p = walker.getNextProcessor())
    {
        if (p == moduleToLeaveOut)
            continue;

        // A sound generator that is also a chain passes this test and stays in the list.
        if (dynamic_cast<Chain*> (p) != nullptr && dynamic_cast<ModulatorSynth*> (p) == nullptr)
            continue;

        ids.add (p->getId());
    }

    return ids;
}

juce::StringArray ModuleTreeQueries::getListOfParameterIds (Processor* module)
{
    // Positions in this list are not attribute indices: attribute 0 stands at position 2, or at 3
    // for a modulator.
    juce::StringArray ids ("Bypass", "Enabled");

    if (module == nullptr)
        return ids;

    if (dynamic_cast<Modulator*> (module) != nullptr)
        ids.add ("Intensity");

    for (int i = 0; i < module->getNumAttributes(); ++i)
        ids.add (module->getAttributeId (i).toString());

    return ids;
}

int ModuleTreeQueries::getAttributeIndexForId (Processor* module, const juce::Identifier& id)
{
    // The three special names are compared first, so they are answered even for a null module and
    // hide an attribute with the same id.
    if (id == juce::Identifier ("Intensity"))
        return IntensityAttribute;

    if (id == juce::Identifier ("Bypass"))
        return BypassAttribute;

    if (id == juce::Identifier ("Enabled"))
        return EnabledAttribute;

    if (module == nullptr)
        return NoAttribute;

    for (int i = 0; i < module->getNumAttributes(); ++i)
        if (module->getAttributeId (i) == id)
            return i;

    return NoAttribute;
}

juce::String ModuleTreeQueries::exportStateAsBase64 (Processor* module, bool copyToClipboard, bool contentOnly)
{
    // Interface content belongs to script modules, which answer through their own state.
    if (contentOnly || module == nullptr)
        return {};

    const auto v = module->exportAsValueTree();

    const auto text = TreeConversion::treeToCompressedBase64 (v);

    // Only the clipboard copy carries the quotes; the returned text has none.
    if (copyToClipboard)
        juce::SystemClipboard::copyTextToClipboard ("\"" + text + "\"");

    return text;
}

juce::Result ModuleTreeQueries::restoreStateFromBase64 (Processor* module, const juce::String& base64, bool contentOnly)
{
    // Nothing to restore counts as success, and the text is not even decoded.
    if (module == nullptr || contentOnly)
        return juce::Result::ok();

    // The text may come from anywhere (a clipboard, a script): its sizes are
    // checked before anything is sized from them, and the tree before JUCE reads it.
    constexpr size_t maxPackedBytes = 16 << 20, maxTreeBytes = 64 << 20;
    juce::MemoryBlock packed;

    if (! base64::decode (base64, packed, maxPackedBytes))
        return juce::Result::fail ("The module state is no valid base-64 block");

    // The inner scope matters: the output stream trims the block to the bytes written only when it
    // is destroyed, and getSize() is read after that.
    juce::MemoryBlock treeBytes;
    {
        juce::MemoryInputStream packedIn (packed, false);
        juce::GZIPDecompressorInputStream unzipper (packedIn);
        juce::MemoryOutputStream out (treeBytes, false);

        // Asking for one byte more than the limit tells a full tree from an oversized one: exactly
        // 64 MiB passes, one byte more fails.
        if (out.writeFromInputStream (unzipper, (juce::int64) maxTreeBytes + 1) > (juce::int64) maxTreeBytes)
            return juce::Result::fail ("The module state is too large");
    }

    juce::ValueTree v;

    if (const auto r = ValueTreeStream::read (treeBytes.getData(), treeBytes.getSize(), v); r.failed())
        return juce::Result::fail ("The module state is damaged: " + r.getErrorMessage());

    // A copy, since setModuleId overwrites the id. The module carries the stored id while it
    // restores, so code running in that call sees the id the tree was saved with.
    const auto ownId = module->getId();
    const auto storedId = v.getProperty ("ID").toString();

    if (storedId.isNotEmpty())
        module->setModuleId (storedId, juce::dontSendNotification);

    module->restoreFromValueTree (v);
    module->setModuleId (ownId, juce::dontSendNotification);
    return juce::Result::ok();
}

} // namespace taiv
