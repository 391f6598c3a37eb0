#pragma once

#include <cstddef>

namespace taiv::test
{

/** Counts the bytes memmove moves on the calling thread while it lives. An
    array that inserts or removes an element moves every element after it,
    so the bytes moved show a list whose edits cost the square of its length
    where the clock would only hint at it. A program that uses it is linked
    with taiv_count_moves (tests/CMakeLists.txt): memmove calls of the code
    linked into it (JUCE's and the engine's, not a shared library's own) come
    here. Where a sanitizer's compiler replaces memmove by its own entry, none
    do: isCounting() tells whether this build counts.

        taiv::test::ScopedMoveCounter moves;
        readAFile();
        EXPECT_LE (moves.getBytesMoved(), bound);
*/
class ScopedMoveCounter
{
public:
    ScopedMoveCounter() noexcept;
    ~ScopedMoveCounter() noexcept;

    size_t getBytesMoved() const noexcept { return bytesMoved; }

    /** Whether the memmove calls of this build's code are counted. */
    static bool isCounting() noexcept;

    /** Called by the counting layer. */
    static void countMove (std::size_t bytes) noexcept;

private:
    ScopedMoveCounter* previous = nullptr;
    size_t bytesMoved = 0;

    ScopedMoveCounter (const ScopedMoveCounter&) = delete;
    ScopedMoveCounter& operator= (const ScopedMoveCounter&) = delete;
};

} // namespace taiv::test
