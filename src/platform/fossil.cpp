/*
 * Provides a stateless driver whose constant 0 never equals kFossilPresent, so initialise reports
 * no driver.
 */
#include "platform/fossil.h"

namespace kestal {

namespace {

class AbsentFossil : public FossilDriver {
 public:
  uint16_t FossilCall(uint16_t, uint16_t) override { return 0; }
};

}  // namespace

std::unique_ptr<FossilDriver> MakeAbsentFossil() { return std::make_unique<AbsentFossil>(); }

}  // namespace kestal
