#include "core/valuetree/ValueTreeStream.h"

namespace taiv
{

namespace
{
    // Walks the layout written by ValueTree::writeToStream and var::writeToStream.
    class StreamWalker
    {
    public:
        StreamWalker (const void* d, size_t n) : data (static_cast<const uint8_t*> (d)), size (n) {}

        bool tree (int depthLeft)
        {
            if (depthLeft <= 0 || ! nonEmptyString())
                return false;

            int numProps = 0;
            if (! count (numProps))
                return false;

            for (int i = 0; i < numProps; ++i)
                if (! nonEmptyString() || ! value (depthLeft - 1))
                    return false;

            int numChildren = 0;
            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depthLeft - 1))
                    return false;

            return true;
        }

        bool atEnd() const noexcept { return pos == size; }

    private:
        enum Marker { Int = 1, BoolTrue, BoolFalse, Double, String, Int64, Array, Binary, Undefined };

        bool skip (size_t n)
        {
            if (n > size - pos)
                return false;

            pos += n;
            return true;
        }

        bool nonEmptyString()
        {
            const auto start = pos;

            while (pos < size)
                if (data[pos++] == 0)
                    return pos - start > 1;

            return false;
        }

        bool compressedInt (int& result)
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

            result = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
            return true;
        }

        // A count is only believable when every counted item could still
        // follow: each takes at least one byte.
        bool count (int& n)
        {
            return compressedInt (n) && n >= 0 && (size_t) n <= size - pos;
        }

        bool value (int depthLeft)
        {
            int numBytes = 0;
            if (! compressedInt (numBytes) || numBytes < 0)
                return false;

            if (numBytes == 0)
                return true;

            const auto end = pos + (size_t) numBytes;
            if ((size_t) numBytes > size - pos)
                return false;

            const auto marker = data[pos++];

            if (marker == Array)
            {
                if (depthLeft <= 0)
                    return false;

                int numItems = 0;
                if (! count (numItems))
                    return false;

                for (int i = 0; i < numItems; ++i)
                    if (! value (depthLeft - 1))
                        return false;

                return pos == end;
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

            pos = end;
            return true;
        }

        const uint8_t* data;
        size_t size;
        size_t pos = 0;
    };
}

bool ValueTreeStream::isWellFormed (const void* data, size_t numBytes, int maxDepth)
{
    if (data == nullptr || numBytes == 0)
        return false;

    StreamWalker walker (data, numBytes);
    return walker.tree (maxDepth) && walker.atEnd();
}

juce::Result ValueTreeStream::read (const void* data, size_t numBytes, juce::ValueTree& result,
                                    const juce::Identifier& expectedType)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("The data is empty");

    if (! isWellFormed (data, numBytes))
        return juce::Result::fail ("The data is not a valid value tree");

    auto v = juce::ValueTree::readFromData (data, numBytes);

    if (expectedType.isValid() && ! v.hasType (expectedType))
        return juce::Result::fail ("Expected a " + expectedType.toString() + " tree, found "
                                   + (v.isValid() ? v.getType().toString() : juce::String ("nothing")));

    result = std::move (v);
    return juce::Result::ok();
}

} // namespace taiv
