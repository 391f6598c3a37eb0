#include "core/util/IdentifierCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (IdentifierCache, GivesJuceIdentifierForEveryText)
{
    const char* const names[] = { "Gain", "MinValue", "x", "knob_1", "Ümlaut", "Gain" };

    for (auto* name : names)
    {
        const auto cached = taiv::IdentifierCache::get (juce::StringRef (name));
        EXPECT_EQ (cached, juce::Identifier (name)) << name;
        EXPECT_EQ (cached.getCharPointer(), juce::Identifier (name).getCharPointer()) << "the same pooled text";
        EXPECT_EQ (cached, taiv::IdentifierCache::get (juce::StringRef (name))) << "asked again";
    }

    // A name cut out of a longer text, as a tokeniser or a stream reader holds it.
    const char text[] = "Content.addKnob";
    EXPECT_EQ (taiv::IdentifierCache::get (text, 7), juce::Identifier ("Content"));
    EXPECT_EQ (taiv::IdentifierCache::get (text + 8, 7), juce::Identifier ("addKnob"));

    EXPECT_TRUE (taiv::IdentifierCache::get (text, 0).isNull());
}

TEST (IdentifierCache, ThreadsAskingTogetherGetTheSameIdentifiers)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<juce::Identifier>> results (4);

    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&results, t]
        {
            for (int i = 0; i < 200; ++i)
                results[t].push_back (taiv::IdentifierCache::get (juce::StringRef ("threadName" + juce::String (i))));
        });

    for (auto& t : threads)
        t.join();

    for (auto& r : results)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ (r[(size_t) i], juce::Identifier ("threadName" + juce::String (i)));
}
