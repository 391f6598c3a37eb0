#pragma once

#include <cstddef>

// The font files the plug-in carries, generated at build time from the
// installed font packages (cmake/TaivEmbeddedFonts.cmake).
namespace taiv::EmbeddedFonts
{
extern const unsigned char oxygenBold[];
extern const std::size_t oxygenBoldSize;
extern const unsigned char oxygenRegular[];
extern const std::size_t oxygenRegularSize;
} // namespace taiv::EmbeddedFonts
