#pragma once

namespace taiv::ProductInfo
{

// Constants of this build: the maker and the product that the engine carries.
inline constexpr const char* companyName = "Trelm Audio";
inline constexpr const char* productName = "Quandrel ZARN";
inline constexpr const char* version = "1.0.0";

// The project's expansion type: "FilesOnly" or "Disabled".
inline constexpr const char* expansionType = "Disabled";

} // namespace taiv::ProductInfo
