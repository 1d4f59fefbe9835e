// The listing is ordered by extension first, then by name, whatever the directory's order.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

TEST(ListingOrder, NoExtensionFirstThenByExtensionThenByName) {
  test::ScratchDirectory dir;
  // Created in an order unlike the listing's; host names in mixed case.
  for (std::string name : {"abc.wpm", "Z.z1", "a.wp", "B", "ab.Wpm", "x.w", "A.WPM", "sign",
                           "a.edm", "AB.WP", "m.z1"}) {
    dir.AddFile("m/" + name, test::MacroFile("is " + name));
  }
  dir.AddFile("m/notes.wpm", "not a macro");
  test::ProgramResult result = test::RunKirvo(dir.Path(), {"m/*.*", "/s"});
  const std::string expected =
      "B               is B\r\n"
      "SIGN            is sign\r\n"
      "A        EDM    is a.edm\r\n"
      "X        W      is x.w\r\n"
      "A        WP     is a.wp\r\n"
      "AB       WP     is AB.WP\r\n"
      "A        WPM    is A.WPM\r\n"
      "AB       WPM    is ab.Wpm\r\n"
      "ABC      WPM    is abc.wpm\r\n"
      "M        Z1     is m.z1\r\n"
      "Z        Z1     is Z.z1\r\n"
      "\r\n";
  EXPECT_EQ(result.out, expected) << test::Visible(result.out);
}

}  // namespace
}  // namespace kirvo
