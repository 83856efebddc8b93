#include "app/screens.h"

#include <cmath>

namespace kestal {

int CentredColumn(int length) {
  // nearbyint rounds halves to the even number in the default rounding mode.
  return static_cast<int>(std::nearbyint(40.0 - length / 2.0));
}

std::array<std::string, 3> TitleLines() {
  return {"Kestal Version " + std::string(versionText), std::string(kCreditLine1), std::string(kCreditLine2)};
}

void PrintFarewell(const std::function<void(const std::string&)>& printLine) {
  printLine("Thank you for using Kestal " + std::string(versionText));
  printLine(std::string(kCreditLine1));
  printLine(std::string(kCreditLine2));
}

}  // namespace kestal
