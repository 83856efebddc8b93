/*
 * Checks that names are cut to one 80-column screen line, and that host names have their control
 * characters made visible first.
 */
#include "listing/shown_name.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

TEST(ShownName, CutsAtOneScreenLine) {
  const std::string line(80, 'A');
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"FOO.ZIP", "FOO.ZIP"},
      {line, line},
      {line + "B", std::string(77, 'A') + "..."},
      {std::string(10 * 1024 * 1024, 'N'), std::string(77, 'N') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.name.size();
}

TEST(ShownName, HostNamesShowControlCharactersAndAreCut) {
  EXPECT_EQ(ShownHostName(std::string("A\x1b[2J\x7f\tB", 8)), "A^[[2J^?^IB");
  // The cut counts shown characters: 300 bytes become 600, of which 77 remain, 38 pairs and a lone
  // caret.
  std::string carets;
  for (int i = 0; i < 39; ++i) carets += "^A";
  EXPECT_EQ(ShownHostName(std::string(300, '\x01')), carets.substr(0, 77) + "...");
}

}  // namespace
}  // namespace kestal
