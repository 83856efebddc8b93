#pragma once

// The fixed texts of the run's own screens.

#include <string_view>

namespace kestal {

inline constexpr std::string_view versionText = "1.70";
inline constexpr std::string_view kHelpCredit = "File area maintenance for BBS sysops";
inline constexpr std::string_view kCreditLine1 = "Keeps FILES.BBS listings in step with their file areas";
inline constexpr std::string_view kCreditLine2 = "Written by the Kestal developers";

// The first column of a line of `length` characters centred on an 80-column
// row: 40 - length/2, halves going to the even number.
int CentredColumn(int length);

}  // namespace kestal
