#pragma once

namespace taiv::ProductInfo
{

// Constants of this build: the maker and the product that the engine carries.
inline constexpr const char* companyName = "Trelm Audio";
inline constexpr const char* productName = "Quandrel ZARN";
inline constexpr const char* version = "1.0.0";
inline constexpr const char* companyUrl = "https://www.trelm-audio.com";
inline constexpr const char* companyCopyright = "(c) 2026, Trelm Audio";

// The key for encoded content; this product encodes none.
inline constexpr const char* encryptionKey = "";

// The version of the engine the product is built on.
inline constexpr const char* engineVersion = "2.0.0";

// The project's expansion type: "FilesOnly" or "Disabled".
inline constexpr const char* expansionType = "Disabled";

} // namespace taiv::ProductInfo
