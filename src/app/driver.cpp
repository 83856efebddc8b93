#include "app/driver.h"

namespace kestal {

int RunFromMain(int, char**) { return 0; }

}  // namespace kestal
