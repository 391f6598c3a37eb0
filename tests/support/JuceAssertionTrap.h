#pragma once

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>

namespace taiv::test
{

/** While it exists, every JUCE assertion that fails (on any thread) is noted:
    an assertion in JUCE is a contract the engine broke by passing an argument
    on unchecked. A debug build of JUCE reports each on the error stream
    ("JUCE Assertion failure in juce_File.cpp:123"), where this listens; what
    it hears still reaches the stream. One at a time. */
class JuceAssertionTrap
{
public:
    JuceAssertionTrap() : listener (std::make_unique<Listener>()) {}

    /** The assertions noted since the last call ("juce_File.cpp:123"), each once. */
    juce::StringArray takeFired()
    {
        const std::lock_guard<std::mutex> sl (listener->lock);
        auto result = listener->fired;
        listener->fired.clear();
        return result;
    }

private:
    struct Listener : public std::streambuf
    {
        Listener() : previous (std::cerr.rdbuf (this)) {}
        ~Listener() override { std::cerr.rdbuf (previous); }

        int overflow (int c) override
        {
            if (c == traits_type::eof())
                return traits_type::not_eof (c);

            const char ch = (char) c;
            return xsputn (&ch, 1) == 1 ? c : traits_type::eof();
        }

        std::streamsize xsputn (const char* text, std::streamsize n) override
        {
            const std::lock_guard<std::mutex> sl (lock);

            for (std::streamsize i = 0; i < n; ++i)
            {
                if (text[i] != '\n')
                {
                    line += text[i];
                    continue;
                }

                static const std::string prefix = "JUCE Assertion failure in ";

                if (line.rfind (prefix, 0) == 0)
                    fired.addIfNotAlreadyThere (juce::String (line.substr (prefix.size())));

                line.clear();
            }

            return previous->sputn (text, n);
        }

        int sync() override { return previous->pubsync(); }

        std::streambuf* const previous;
        std::mutex lock;
        std::string line;
        juce::StringArray fired;
    };

    std::unique_ptr<Listener> listener;
};

/** A scope in which a test opens an editor or a modal box (a label's editor,
    a call-out) on a component off the screen, as the interface tests run
    without a display: JUCE gives it the keyboard focus and asserts that it is
    not showing ("juce_Component.cpp:2990"), which is so there and harms
    nothing the test looks at. Any other assertion fails the test. */
class OffTheScreenFocus
{
public:
    ~OffTheScreenFocus()
    {
        for (const auto& fired : trap.takeFired())
            EXPECT_EQ (fired, juce::String (focusOffTheScreen)) << "JUCE's checks fired";
    }

    static constexpr const char* focusOffTheScreen = "juce_Component.cpp:2990";

private:
    JuceAssertionTrap trap;
};

} // namespace taiv::test
