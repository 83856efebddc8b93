#pragma once

// The serial-driver seam of a door run: one call with AX and DX (service in AH,
// a character in AL, the port in DX), answering AX. The door layer puts the
// caller's link behind it; until then there is no driver, and initialise
// (service 04h) does not answer 1954h.

#include <cstdint>
#include <memory>

namespace kestal {

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual uint16_t FossilCall(uint16_t ax, uint16_t dx) = 0;
};

inline constexpr uint16_t kFossilPresent = 0x1954;

// A driver that is not there: every call answers 0.
std::unique_ptr<FossilDriver> MakeAbsentFossil();

}  // namespace kestal
