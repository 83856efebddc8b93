#pragma once

// The fixed texts of the run's own screens, and the pieces of those screens
// that the console and the door show alike.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kestal {

inline constexpr std::string_view versionText = "1.70";
inline constexpr std::string_view kHelpCredit = "File area maintenance for BBS sysops";
inline constexpr std::string_view kCreditLine1 = "Keeps FILES.BBS listings in step with their file areas";
inline constexpr std::string_view kCreditLine2 = "Written by the Kestal developers";

// The first column of a line of `length` characters centred on an 80-column
// row: 40 - length/2, halves going to the even number.
int CentredColumn(int length);

// The title and the credits, as the start banner and the door's start screen
// show them.
std::array<std::string, 3> TitleLines();

// The farewell that ends the exit screen and the abort path, a line at a time
// through `printLine` (the console's, or the door's to both screens).
void PrintFarewell(const std::function<void(const std::string&)>& printLine);

}  // namespace kestal
