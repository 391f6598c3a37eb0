#include "core/valuetree/ValueTreeStream.h"

#include "core/util/IdentifierCache.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <algorithm>
#include <utility>
#include <vector>

namespace taiv
{

namespace
{
    // JUCE's conversion of NaN to text is undefined, and no setting is ever
    // stored as NaN. JUCE compares and copies an empty binary block through
    // memcmp and memcpy with a null pointer, and an empty block holds no
    // data either. Such a value reads as absent (void inside an array).
    bool readsAsAbsent (const juce::var& value)
    {
        if (value.isDouble())
            return std::isnan ((double) value);

        const auto* block = value.getBinaryData();
        return block != nullptr && block->isEmpty();
    }

    void dropAbsentItems (juce::var& value)
    {
        if (auto* items = value.getArray())
        {
            for (auto& item : *items)
            {
                if (readsAsAbsent (item))
                    item = juce::var();
                else
                    dropAbsentItems (item);
            }
        }
    }

    // The layout's plain parts, read with nothing built and nothing taken
    // from the heap.
    class LayoutReader
    {
    protected:
        LayoutReader (const void* d, size_t n) noexcept : data (static_cast<const uint8_t*> (d)), size (n) {}

        enum Marker { Int = 1, BoolTrue, BoolFalse, Double, String, Int64, Array, Binary, Undefined };

        bool skip (size_t n) noexcept
        {
            if (n > size - pos)
                return false;

            pos += n;
            return true;
        }

        // Names become identifiers and strings; JUCE trusts them to be UTF-8.
        bool nonEmptyString() noexcept
        {
            const auto start = pos;
            const auto* end = static_cast<const uint8_t*> (std::memchr (data + pos, 0, size - pos));

            if (end == nullptr || end == data + start)
                return false;

            pos = (size_t) (end - data) + 1;
            return utf8::isValid (data + start, pos - start - 1);
        }

        bool compressedInt (int& result) noexcept
        {
            if (pos >= size)
                return false;

            const auto sizeByte = data[pos++];
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || numBytes > size - pos)
                return false;

            uint32_t v = 0;
            for (size_t i = 0; i < numBytes; ++i)
                v |= (uint32_t) data[pos++] << (8 * i);

            // Beyond the int range: JUCE's reader would negate the lowest int.
            if (v > (uint32_t) std::numeric_limits<int>::max())
                return false;

            result = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
            return true;
        }

        // A count is only believable when every counted item could still
        // follow: each takes at least one byte.
        bool count (int& n) noexcept
        {
            return compressedInt (n) && n >= 0 && (size_t) n <= size - pos;
        }

        const uint8_t* data;
        size_t size;
        size_t pos = 0;
    };

    // Checks the layout alone (no repeated names, no texts JUCE's readers
    // fault on: those need the heap), for the audio thread.
    class LayoutWalker : private LayoutReader
    {
    public:
        LayoutWalker (const void* d, size_t n) noexcept : LayoutReader (d, n) {}

        bool tree (int depthLeft) noexcept
        {
            int numProps = 0, numChildren = 0;

            if (depthLeft <= 0 || ! nonEmptyString() || ! count (numProps))
                return false;

            for (int i = 0; i < numProps; ++i)
                if (! nonEmptyString() || ! value (depthLeft - 1))
                    return false;

            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depthLeft - 1))
                    return false;

            return true;
        }

        bool atEnd() const noexcept { return pos == size; }

    private:
        bool value (int depthLeft) noexcept
        {
            int numBytes = 0;

            if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > size - pos)
                return false;

            if (numBytes == 0)
                return true;

            const auto end = pos + (size_t) numBytes;
            const auto marker = data[pos++];

            if (marker == Array)
            {
                int numItems = 0;

                if (depthLeft <= 0 || ! count (numItems))
                    return false;

                for (int i = 0; i < numItems; ++i)
                    if (! value (depthLeft - 1))
                        return false;

                return pos == end;
            }

            const auto fixedSize = marker == Int ? 4 : (marker == Double || marker == Int64) ? 8
                                 : (marker == BoolTrue || marker == BoolFalse || marker == Undefined) ? 0 : -1;

            if (fixedSize >= 0 && numBytes - 1 != fixedSize)
                return false;

            if (marker == String)
            {
                const auto* text = data + pos;
                const auto* terminator = static_cast<const uint8_t*> (std::memchr (text, 0, end - pos));

                if (! utf8::isValid (text, terminator != nullptr ? (size_t) (terminator - text) : end - pos))
                    return false;
            }

            pos = end;
            return true;
        }
    };

    // Walks the layout written by ValueTree::writeToStream and var::writeToStream.
    class StreamWalker : private LayoutReader
    {
    public:
        StreamWalker (const void* d, size_t n) : LayoutReader (d, n) {}

        /** Checks one tree; with a result also builds it as JUCE's reader
            would, in the same pass, with absent values dropped. */
        bool tree (int depthLeft, juce::ValueTree* result = nullptr, juce::ValueTree* parent = nullptr)
        {
            const auto typeStart = pos;

            if (depthLeft <= 0)
                return refuse ("The tree is nested deeper than " + juce::String (ValueTreeStream::maxReadDepth) + " levels");

            if (! nonEmptyString())
                return false;

            juce::ValueTree v;

            if (result != nullptr)
            {
                v = juce::ValueTree (nameAt (typeStart));

                // Added while still empty: a filled child would tell every tree
                // below it about its new parent. Nothing listens yet, and a
                // damaged stream leaves nothing that lasts.
                if (parent != nullptr)
                    parent->appendChild (v, nullptr);
            }

            int numProps = 0;
            if (! count (numProps))
                return false;

            // JUCE's reader compares a repeated name's values, which for two
            // empty binary values hands memcmp a null pointer; no writer
            // repeats a name. A tree's names are checked before its children
            // are read, so one list serves every level. The values wait in
            // another until the names are known to differ.
            names.clear();
            properties.clear();

            for (int i = 0; i < numProps; ++i)
            {
                const auto nameStart = pos;

                if (! nonEmptyString())
                    return false;

                names.emplace_back (reinterpret_cast<const char*> (data + nameStart), pos - nameStart - 1);

                juce::var x;

                if (! value (depthLeft - 1, result != nullptr ? &x : nullptr))
                    return false;

                if (result != nullptr)
                {
                    if (! readsAsAbsent (x))
                    {
                        dropAbsentItems (x);
                        properties.emplace_back (nameAt (nameStart), std::move (x));
                    }
                }
            }

            std::sort (names.begin(), names.end());

            if (std::adjacent_find (names.begin(), names.end()) != names.end())
                return false;

            for (auto& [name, x] : properties)
                v.setProperty (name, x, nullptr);

            int numChildren = 0;
            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                juce::ValueTree child;

                if (! tree (depthLeft - 1, result != nullptr ? &child : nullptr, result != nullptr ? &v : nullptr))
                    return false;
            }

            if (result != nullptr)
                *result = std::move (v);

            return true;
        }

        bool atEnd() const noexcept { return pos == size; }

        /** Why the bytes were refused where a writer could have made them so. */
        const juce::String& getReason() const noexcept { return reason; }

    private:
        // A name already checked by nonEmptyString(): its bytes up to the terminator.
        juce::Identifier nameAt (size_t start) const
        {
            const auto* text = reinterpret_cast<const char*> (data + start);
            return IdentifierCache::get (text, std::strlen (text));
        }

        template <typename T>
        T readLittleEndian (size_t at) const
        {
            uint64_t v = 0;
            for (size_t i = 0; i < sizeof (T); ++i)
                v |= (uint64_t) data[at + i] << (8 * i);

            T result;
            if constexpr (sizeof (T) == 4)
            {
                const auto narrow = (uint32_t) v;
                std::memcpy (&result, &narrow, sizeof (T));
            }
            else
            {
                std::memcpy (&result, &v, sizeof (T));
            }
            return result;
        }

        /** Checks one value; with a result also builds it as var::readFromStream
            would, the plain kinds straight from the bytes. */
        bool value (int depthLeft, juce::var* result = nullptr)
        {
            const auto valueStart = pos;
            int numBytes = 0;
            if (! compressedInt (numBytes) || numBytes < 0)
                return false;

            if (numBytes == 0)
            {
                if (result != nullptr)
                    *result = juce::var();

                return true;
            }

            const auto end = pos + (size_t) numBytes;
            if ((size_t) numBytes > size - pos)
                return false;

            const auto marker = data[pos++];

            if (marker == Array)
            {
                if (depthLeft <= 0)
                    return refuse ("The tree is nested deeper than " + juce::String (ValueTreeStream::maxReadDepth) + " levels");

                int numItems = 0;
                if (! count (numItems))
                    return false;

                for (int i = 0; i < numItems; ++i)
                    if (! value (depthLeft - 1))
                        return false;

                if (pos != end)
                    return false;

                if (result != nullptr)
                    *result = readWithJuce (valueStart);

                return true;
            }

            const auto fixedSize = [marker]() -> int
            {
                switch (marker)
                {
                    case Int:       return 4;
                    case BoolTrue:
                    case BoolFalse:
                    case Undefined: return 0;
                    case Double:
                    case Int64:     return 8;
                    default:        return -1;
                }
            }();

            if (fixedSize >= 0 && numBytes - 1 != fixedSize)
                return false;

            // JUCE writes a text with its terminator and reads up to it.
            if (marker == String)
            {
                const auto* text = data + pos;
                const auto* terminator = static_cast<const uint8_t*> (std::memchr (text, 0, end - pos));
                const auto length = terminator != nullptr ? (size_t) (terminator - text) : end - pos;

                if (! utf8::isValid (text, length))
                    return refuse ("The tree holds a text that is not UTF-8");

                auto asText = juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) length);

                if (! numberText::juceReadsSafely (asText))
                    return refuse ("The tree holds the text " + asText.substring (0, 40).quoted() + ", a number JUCE's readers fault on");

                // JUCE's reader keeps the text up to its terminator: this one.
                if (result != nullptr)
                    *result = std::move (asText);

                pos = end;
                return true;
            }

            if (result != nullptr)
            {
                switch (marker)
                {
                    case Int:       *result = readLittleEndian<int> (pos); break;
                    case BoolTrue:  *result = true; break;
                    case BoolFalse: *result = false; break;
                    case Double:    *result = readLittleEndian<double> (pos); break;
                    case Int64:     *result = readLittleEndian<juce::int64> (pos); break;
                    // JUCE writes "undefined" but reads it back as void.
                    case Undefined: *result = juce::var(); break;
                    default:        *result = readWithJuce (valueStart); break;
                }
            }

            pos = end;
            return true;
        }

        // Binary blocks, arrays and unknown kinds, checked already.
        juce::var readWithJuce (size_t valueStart) const
        {
            juce::MemoryInputStream in (data + valueStart, size - valueStart, false);
            return juce::var::readFromStream (in);
        }

        bool refuse (const juce::String& why)
        {
            reason = why;
            return false;
        }

        juce::String reason;
        std::vector<std::string_view> names;
        std::vector<std::pair<juce::Identifier, juce::var>> properties;
    };
}

bool ValueTreeStream::isWellFormed (const void* data, size_t numBytes, int maxDepth)
{
    if (data == nullptr || numBytes == 0)
        return false;

    StreamWalker walker (data, numBytes);
    return walker.tree (maxDepth) && walker.atEnd();
}

bool ValueTreeStream::isLaidOutAsATree (const void* data, size_t numBytes, const juce::Identifier& rootType) noexcept
{
    if (data == nullptr || numBytes == 0)
        return false;

    const auto* type = rootType.getCharPointer().getAddress();
    const auto typeBytes = std::strlen (type) + 1;

    if (numBytes < typeBytes || std::memcmp (data, type, typeBytes) != 0)
        return false;

    LayoutWalker walker (data, numBytes);
    return walker.tree (maxReadDepth) && walker.atEnd();
}

juce::Result ValueTreeStream::check (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("The data is empty");

    StreamWalker walker (data, numBytes);

    if (walker.tree (maxReadDepth) && walker.atEnd())
        return juce::Result::ok();

    return juce::Result::fail (walker.getReason().isNotEmpty() ? walker.getReason() : juce::String ("The data is not a valid value tree"));
}

juce::Result ValueTreeStream::checkReadsBack (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return check (out.getData(), out.getDataSize());
}

juce::Result ValueTreeStream::read (const void* data, size_t numBytes, juce::ValueTree& result,
                                    const juce::Identifier& expectedType)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("The data is empty");

    // Checked and built in one pass: a damaged block builds nothing that lasts.
    juce::ValueTree v;
    StreamWalker walker (data, numBytes);

    if (! walker.tree (maxReadDepth, &v) || ! walker.atEnd())
        return juce::Result::fail ("The data is not a valid value tree");

    if (expectedType.isValid() && ! v.hasType (expectedType))
        return juce::Result::fail ("Expected a " + expectedType.toString() + " tree, found "
                                   + (v.isValid() ? v.getType().toString() : juce::String ("nothing")));

    result = std::move (v);
    return juce::Result::ok();
}

} // namespace taiv
