// TAVKEY's envelope view on a pseudo-terminal: V on a card fills the screen with the drawing of
// the envelope and writes its PDF and PNG; any key gives back the card exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

class EnvelopeViewTest : public ProgramTest {
 protected:
  EnvelopeViewTest() : ProgramTest("tavkey-view-e2e") {}
};

TEST_F(EnvelopeViewTest, VShowsTheEnvelopeAndPutsTheCardBack) {
  WriteFile("names.dat", "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n");
  WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  PtySession& s = Start(Options({ProgramPath("tavkey")}));
  At(s, 11, 2, "Enter a letter A-D -->", "c");
  At(s, 12, 2, "Enter a Name", "smith\r");
  ASSERT_TRUE(s.WaitForText(15, 5, "Do you wish to <P>rint this envelope")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  const auto card = ScreenRows(s);
  s.Send("v");
  ASSERT_TRUE(s.WaitForText(25, 2, "press any key to return to the card")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  EXPECT_TRUE(s.HasText(1, 2, "Envelope: No. 10 envelope (4 1/8 x 9 1/2 in), CG Times 12 point"))
      << s.ScreenDump();
  // At 8 columns an inch (1/8 in a column, 1/4 in a row), the box from row 2, column 2:
  // TopLines 6 puts the baseline at 1410 dp, inner row 7 of 180 dp; column 40 of CG Times is
  // 144 + 1200 dp, inner column 14 of 90 dp.
  EXPECT_TRUE(s.HasText(2 + 1 + 7, 2 + 1 + 14, "JOHN A. SMITH")) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(21, 2, "Scale: 1 column = 1/8 in, 1 row = 1/4 in")) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(22, 2, "PDF: " + dir_.File("envelope.pdf"))) << s.ScreenDump();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("envelope.png")));
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(15, 5, "Do you wish to <P>rint this envelope")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  EXPECT_EQ(ScreenRows(s), card) << s.ScreenDump();
  s.Send("l");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace tavex::e2e
