/*
 * Turns an SFZ text file into a "samplemap" tree in two steps. The lines are first read into a
 * tree of control, global, group and region headers, each opcode being stored on the header that
 * is current at that point. The conversion then copies the values of enclosing headers down into
 * the regions and writes one "sample" for each region it visits. The current target, the root and
 * the line number are shared by the reading methods, so the order of the lines decides where a
 * value lands. Errors leave as an SfzParsingError before any map is returned.
 */
#include "sampler/SfzImporter.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/SampleIds.h"
#include "core/platform/Platform.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"

#include <array>
#include <cmath>
#include <regex>

namespace taiv
{

namespace
{
// Indexed by the Opcode enum, so the order must stay that of the enum: getOpcode returns the
// position of the matching text as the opcode.
const char* const opcodeNames[SfzImporter::numOpcodes] = {
    "sample",    "lokey",           "hikey",  "lovel",        "hivel", "offset",      "end",         "loop_mode",
    "loop_start", "loop_end",       "tune",   "pitch_keycenter", "volume", "group_volume", "pan",      "group_label",
    "key",       "default_path",    "lorand", "hirand",       "seq_length", "seq_position"
};

constexpr juce::int64 maxFileSize = 64 * 1024 * 1024;

/** The opcode's name as an identifier, pooled once: every region reads and
    sets its opcodes by these, and pooling the name again for each one costs
    more than reading the value. */
const juce::Identifier& opcodeId (int opcode)
{
    // Built on the first call and then kept. The index isn't checked here, so callers must rule
    // out bad ones: getValue tests the range and readOpcodes skips unknown names.
    static const auto ids = []
    {
        std::array<juce::Identifier, SfzImporter::numOpcodes> result;

        for (size_t i = 0; i < result.size(); ++i)
            result[i] = juce::Identifier (opcodeNames[i]);

        return result;
    }();

    return ids[(size_t) opcode];
}

// Far more than any instrument has; a random range cannot ask for more groups.
constexpr int maxRoundRobinGroups = 1024;

/** The file's text; missing, unreadable, oversized or irregular files (a device) read as empty text.
    Bytes that are not UTF-8 are taken as Latin-1, as older instruments are written. */
juce::String readText (const juce::File& f)
{
    juce::MemoryBlock data;

    if (platform::readRegularFile (f, maxFileSize, data).failed())
        return {};

    juce::String text;

    if (utf8::toString (data.getData(), data.getSize(), text))
        return text;

    juce::String latin1;
    // Latin-1 bytes are the first 256 Unicode code points, and those from 0x80 on take two bytes
    // in UTF-8, so twice the size covers the worst case.
    latin1.preallocateBytes (data.getSize() * 2);

    for (size_t i = 0; i < data.getSize(); ++i)
        latin1 += (juce::juce_wchar) static_cast<const juce::uint8*> (data.getData())[i];

    return latin1;
}

/** Lines ended by CR, LF or CR LF; a final terminator opens no further line. */
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto lineStart = p;

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c == '\r' || c == '\n')
        {
            lines.add (juce::String (lineStart, p));
            ++p;

            // Peeking is possible even at the end, where the terminating null is read. Empty lines
            // are kept, so that the line numbers in errors stay right.
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
        }
        else
        {
            ++p;
        }
    }

    if (! lineStart.isEmpty())
        lines.add (juce::String (lineStart, p));

    return lines;
}

bool isSfzWhitespace (juce::juce_wchar c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

juce::String trimStart (const juce::String& s)
{
    int i = 0;

    while (i < s.length() && isSfzWhitespace (s[i]))
        ++i;

    return s.substring (i);
}

bool isBlank (const juce::String& s)
{
    for (auto c : s)
        if (! isSfzWhitespace (c))
            return false;

    return true;
}
} // namespace

//==============================================================================
SfzImporter::SfzOpcodeTarget::SfzOpcodeTarget (SfzOpcodeTarget* parentTarget) : parent (parentTarget)
{
    // The parent's array holds a counted reference to this header, while the link upwards is weak,
    // so the two form no cycle.
    if (parentTarget != nullptr)
        parentTarget->children.add (this);
}

juce::var SfzImporter::SfzOpcodeTarget::getValue (int opcode) const
{
    if (! juce::isPositiveAndBelow (opcode, (int) numOpcodes))
        return {};

    if (auto* v = values.getVarPointer (opcodeId (opcode)))
        return *v;

    return {};
}

void SfzImporter::SfzOpcodeTarget::inheritValues (const juce::NamedValueSet& enclosingValues)
{
    // Values already present win, so callers must go from the nearest header outwards. With lokey
    // 36 on the group and 24 on the global, a region without its own lokey ends up with 36.
    for (const auto& nv : enclosingValues)
        if (! values.contains (nv.name))
            values.set (nv.name, nv.value);
}

SfzImporter::Group::Group (SfzOpcodeTarget* parentTarget) : SfzOpcodeTarget (parentTarget)
{
    // The base constructor has already added this group to the parent, so the count includes it
    // and the first child is "Group 1".
    groupName = "Group " + juce::String (parentTarget != nullptr ? parentTarget->children.size() : 1);
}

//==============================================================================
SfzImporter::SfzImporter (const juce::File& f) : sfzFile (f)
{
}

int SfzImporter::getOpcode (const juce::String& text)
{
    for (int i = 0; i < numOpcodes; ++i)
        if (text == opcodeNames[i])
            return i;

    return -1;
}

int SfzImporter::parseInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (isSfzWhitespace (*p))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    juce::int64 v = 0;

    // Stops growing at 2147483648, one past the largest int, so long digit runs can't overflow and
    // the smallest int stays reachable: "-2147483648" is exact, while "99999999999" ends as
    // 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = juce::jmin ((juce::int64) std::numeric_limits<int>::max() + 1, v * 10 + (*p - '0'));

    v = negative ? -v : v;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), v);
}

int SfzImporter::parseNote (const juce::String& text)
{
    static const std::regex notePattern ("[A-Ga-g]#?-?[0-9]", std::regex::ECMAScript);

    if (! std::regex_search (text.toStdString(), notePattern))
        return parseInteger (text);

    const auto upper = text.toUpperCase();

    // The name may sit anywhere in the text, and the lowest matching note wins. Text that passes
    // the pattern but holds none of the 128 names gives -1.
    for (int n = 0; n < 128; ++n)
        if (upper.contains (SampleEntryIds::getNoteName (n)))
            return n;

    return -1;
}

SfzImporter::Global* SfzImporter::findFirstGlobal (SfzOpcodeTarget* t)
{
    if (t == nullptr)
        return nullptr;

    if (auto* g = dynamic_cast<Global*> (t))
        return g;

    for (auto* c : t->children)
        if (auto* g = findFirstGlobal (c))
            return g;

    return nullptr;
}

SfzImporter::Region* SfzImporter::asRegion (SfzOpcodeTarget* t)
{
    if (auto* r = dynamic_cast<Region*> (t))
        return r;

    throw SfzParsingError { 0, "type mismatch" };
}

void SfzImporter::makeCurrent (SfzOpcodeTarget* t)
{
    // Parents are linked weakly, so something must hold the top of the tree once reading moves
    // further down: a target without a parent is also kept as the root, which holds everything
    // below it.
    currentTarget = t;

    if (t != nullptr && t->getParent() == nullptr)
        rootTarget = t;
}

//==============================================================================
void SfzImporter::readHeader (const juce::String& line, bool isLastLine)
{
    // One header is read per line, and only at its start. A line without a known header leaves the
    // current target as it is.
    if (line.startsWith ("<control>"))
    {
        makeCurrent (new Control (currentTarget.get()));
    }
    else if (line.startsWith ("<global>"))
    {
        makeCurrent (new Global (findAbove<Control> (currentTarget.get())));
    }
    else if (line.startsWith ("<group>"))
    {
        if (currentTarget == nullptr)
            makeCurrent (new Global (nullptr));

        SfzOpcodeTarget::Ptr global = findAbove<Global> (currentTarget.get());

        // A group right below a control gets a global of its own in between.
        if (global == nullptr)
            if (auto* c = findAbove<Control> (currentTarget.get()))
                global = new Global (c);

        if (global == nullptr)
            throw SfzParsingError { lineNumber, "no valid parent for group" };

        // No region can follow the last line, so a group there would stay empty.
        if (isLastLine)
            throw SfzParsingError { lineNumber, "Empty Group" };

        makeCurrent (new Group (global.get()));
    }
    else if (line.startsWith ("<region>"))
    {
        if (currentTarget == nullptr)
        {
            makeCurrent (new Global (nullptr));
            makeCurrent (new Group (currentTarget.get()));
        }
        else if (findAbove<Group> (currentTarget.get()) == nullptr && dynamic_cast<Control*> (currentTarget.get()) != nullptr)
        {
            // The control's children keep the new global alive; the plain pointer only serves to
            // hang the group below it.
            auto* global = new Global (currentTarget.get());
            makeCurrent (new Group (global));
        }

        auto* group = findAbove<Group> (currentTarget.get());

        // A region directly below a global, with no group in between, is refused here.
        if (group == nullptr)
            throw SfzParsingError { lineNumber, "no valid parent for group" };

        makeCurrent (new Region (group));
    }
}

void SfzImporter::readOpcodes (const juce::String& rest)
{
    juce::StringArray raw;
    raw.addTokens (rest, " ", {});

    juce::StringArray tokens;

    for (const auto& t : raw)
        if (! isBlank (t))
            tokens.add (t);

    // Values may hold spaces: a piece without "=" belongs to the one before.
    juce::StringArray joined;

    // "key=60 sample=Grand Piano.wav" arrives as "key=60", "sample=Grand" and "Piano.wav"; the
    // last piece has no "=" and is joined on again with a space.
    for (const auto& t : tokens)
    {
        if (t.containsChar ('='))
            joined.add (t);
        else if (joined.isEmpty())
            throw SfzParsingError { lineNumber, "Invalid token!" };
        else
            joined.getReference (joined.size() - 1) += " " + t;
    }

    for (const auto& t : joined)
    {
        const auto eq = t.indexOfChar ('=');

        if (eq < 0 || t.indexOfChar (eq + 1, '=') >= 0)
            throw SfzParsingError { lineNumber, "No opcode found" };

        const auto name = t.substring (0, eq);
        const auto valueText = t.substring (eq + 1);
        const auto opcode = getOpcode (name);

        // Unknown names are skipped before the target is checked, so they may stand above the
        // first header, where a known opcode is an error.
        if (opcode < 0)
            continue;

        if (opcode == group_label)
        {
            auto* g = dynamic_cast<Group*> (currentTarget.get());

            if (g == nullptr)
                throw SfzParsingError { 0, "type mismatch" };

            // The label becomes the group's name and isn't put among its values, so regions don't
            // inherit it.
            g->groupName = valueText;
            continue;
        }

        if (currentTarget == nullptr)
            throw SfzParsingError { lineNumber, "No Region for opcode" };

        juce::var value;

        switch (opcode)
        {
            case sample:
            case default_path: value = valueText.replaceCharacter ('\\', '/'); break;
            case lokey:
            case hikey:
            case pitch_keycenter: value = parseNote (valueText); break;
            // Other modes, such as "loop_sustain", count as no loop.
            case loop_mode: value = valueText == "loop_continuous" ? 1 : 0; break;
            case lorand:
            case hirand: value = numberText::readDouble (valueText); break;
            default: value = parseInteger (valueText); break;
        }

        // A repeated opcode on the same header replaces the earlier value.
        currentTarget->values.set (opcodeId (opcode), value);
    }
}

void SfzImporter::readTargets()
{
    const auto lines = splitLines (readText (sfzFile));

    for (int i = 0; i < lines.size(); ++i)
    {
        auto line = trimStart (lines[i]);

        if (const auto comment = line.indexOf ("//"); comment >= 0)
            line = line.substring (0, comment);

        // Counted before blank lines are skipped, so errors name the line's place in the file,
        // starting at 1.
        ++lineNumber;

        if (isBlank (line))
            continue;

        readHeader (line, i == lines.size() - 1);

        const auto bracket = line.indexOfChar ('>');
        readOpcodes (bracket >= 0 ? line.substring (bracket + 1) : line);
    }
}

//==============================================================================
juce::String SfzImporter::getFileName (const Region& r) const
{
    auto path = r.getValue (default_path).toString();

    // default_path "Samples" and sample "/kick.wav" join to "Samples/kick.wav". Without a default
    // path the lone "/" added here is removed again below, so the result stays relative to the
    // instrument's folder.
    if (! path.endsWith ("/"))
        path << "/";

    auto s = r.getValue (sample).toString();

    if (s.startsWith ("/"))
        s = s.substring (1);

    path << s;

    if (path.startsWith ("/"))
        path = path.substring (1);

    // A path that climbs above the root names no file (JUCE would take it
    // below the working folder).
    const auto folder = sfzFile.getParentDirectory();
    const auto whole = juce::File::isAbsolutePath (path) ? path : juce::File::addTrailingSeparator (folder.getFullPathName()) + path;

    if (platform::climbsAboveItsStart (whole))
        return {};

    return folder.getChildFile (path).getFullPathName();
}

juce::ValueTree SfzImporter::convertToSampleMap()
{
    namespace ids = SampleEntryIds;

    // Sets currentTarget and rootTarget, which the steps below start from. Neither they nor the
    // line number are reset, so a second call would carry on from the state of the first.
    readTargets();

    auto* control = findAbove<Control> (currentTarget.get());
    auto* inheritingGlobal = findAbove<Global> (currentTarget.get());

    if (inheritingGlobal != nullptr)
    {
        for (auto* group : inheritingGlobal->children)
        {
            for (auto* child : group->children)
            {
                auto* region = asRegion (child);
                region->inheritValues (group->values);
                region->inheritValues (inheritingGlobal->values);

                if (control != nullptr)
                    region->inheritValues (control->values);
            }
        }
    }

    juce::ValueTree map ("samplemap");
    map.setProperty ("RelativePath", 0, nullptr);
    map.setProperty ("FileName", sfzFile.getFullPathName(), nullptr);
    map.setProperty ("SaveMode", 1, nullptr);

    auto* global = findFirstGlobal (rootTarget.get());

    // Reached by a file without headers or with a control alone: the map then has neither samples
    // nor an RRGroupAmount.
    if (global == nullptr)
        return map;

    int numGroups = 1;
    int nextId = 1;

    for (int g = 1; g <= global->children.size(); ++g)
    {
        numGroups = juce::jmax (numGroups, g);

        for (auto* child : global->children[g - 1]->children)
        {
            auto* region = asRegion (child);
            juce::ValueTree s ("sample");
            s.setProperty (ids::ID, nextId++, nullptr);
            s.setProperty (ids::LoVel, 0, nullptr);
            s.setProperty (ids::HiVel, 127, nullptr);

            // In enum order, like opcodeNames. An empty identifier marks an opcode that isn't
            // copied straight to a property, such as key, which sets three, or group_volume, which
            // is added to the volume.
            static const juce::Identifier targets[numOpcodes] = {
                ids::FileName, ids::LoKey,       ids::HiKey, ids::LoVel,     ids::HiVel,   ids::SampleStart,
                ids::SampleEnd, ids::LoopEnabled, ids::LoopStart, ids::LoopEnd, ids::Pitch, ids::Root,
                ids::Volume,   {},              ids::Pan,   {},             {},           {},
                {},            {},              {},         {}
            };

            // The order matters: key comes after lokey, hikey and pitch_keycenter in the enum, so
            // it overwrites all three. With lokey 48, hikey 52 and key 60 the sample lies on note
            // 60 alone.
            for (int op = 0; op < numOpcodes; ++op)
            {
                const auto v = region->getValue (op);

                if (v.isVoid())
                    continue;

                if (op == key)
                {
                    s.setProperty (ids::Root, v, nullptr);
                    s.setProperty (ids::LoKey, v, nullptr);
                    s.setProperty (ids::HiKey, v, nullptr);
                }
                else if (op == sample)
                {
                    s.setProperty (ids::FileName, getFileName (*region), nullptr);
                }
                else if (targets[op].isValid())
                {
                    s.setProperty (targets[op], v, nullptr);
                }
            }

            // Added in 64 bits so that two large ints can't overflow, then limited to the int
            // range. The sum replaces the Volume set in the loop: volume -6 with group_volume -3
            // gives -9, and neither gives 0.
            const auto volumeSum = (juce::int64) checkedInt (region->getValue (volume), 0) + checkedInt (region->getValue (group_volume), 0);
            s.setProperty (ids::Volume, (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                            (juce::int64) std::numeric_limits<int>::max(), volumeSum),
                           nullptr);

            // Round robin: random ranges, then sequence positions, else the group's place.
            auto low = (double) region->getValue (lorand);
            // An unset bound is void and reads as 0. With neither bound set, or only a positive
            // lorand, high equals low and no range is seen.
            auto high = juce::jmax (low, (double) region->getValue (hirand));
            int rrGroup = 0;

            // A range that is not finite (or so narrow that its position is not) names no group.
            const auto position = low != high ? std::nearbyint (low / (high - low)) : 0.0;

            // Ranges are taken as equal slices, so low divided by the width is the slice's place:
            // 0.25 to 0.5 gives 1 and so group 2. Rounding absorbs shortened decimals: 0.333 to
            // 0.667 gives about 0.997, which becomes 1.
            if (low != high && std::isfinite (position))
            {
                // The lower limit -1 becomes 0 after the addition, and 0 stands for no group
                // named.
                rrGroup = checkedInt (position, -1, -1, maxRoundRobinGroups - 1) + 1;
                numGroups = juce::jmax (numGroups, rrGroup);
            }
            else if (checkedInt (region->getValue (seq_length), 0) != 0 && checkedInt (region->getValue (seq_position), 0) != 0)
            {
                rrGroup = checkedInt (region->getValue (seq_position), 0);
                numGroups = juce::jmax (numGroups, rrGroup);
            }

            // Without a usable range or sequence, a region in the third group gets 3, so groups
            // take turns in file order.
            s.setProperty (ids::RRGroup, rrGroup != 0 ? rrGroup : g, nullptr);
            map.appendChild (s, nullptr);
        }
    }

    // Written last because random ranges and sequence positions can raise the count during the
    // loop.
    map.setProperty ("RRGroupAmount", numGroups, nullptr);
    return map;
}

} // namespace taiv
