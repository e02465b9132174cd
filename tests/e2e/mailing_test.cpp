// TAVKEY's mailing (choice M) on a pseudo-terminal, from choosing to the printed file, and a
// printer that fails.
#include <gtest/gtest.h>

#include <string>

#include "console/testing/command_output.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

constexpr const char* kNames =
    "Ann Lee,1 Elm Row,Leeds,,\r\n"
    "Bob Stone,2 Hill Rd,York,,\r\n"
    "Cy Ward,3 Quay St,Cork,,\r\n";

// Each record's job as P on a card sends it, with env.dat PROPORTIONAL,2,10.
std::string Job(const std::string& name, const std::string& street, const std::string& town) {
  return "\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\r\n\r\n\x1b&a 10 L\r\n" + name + "\r\n" + street +
         "\r\n" + town +
         "\r\n\r\n\r\n\x1b&l0H\r\n\x1b"
         "E\r\n";
}

class MailingE2eTest : public ProgramTest {
 protected:
  MailingE2eTest() : ProgramTest("tavkey-mailing") {
    WriteFile("names.dat", kNames);
    WriteFile("env.dat", "PROPORTIONAL,2,10\r\n");
  }
  PtySession& StartTavkey(const std::string& printer) {
    return Start(Options({ProgramPath("tavkey")}, {"TAVEX_LPT1=" + printer, "HOME=" + dir_.path(),
                                                   "XDG_CONFIG_HOME=" + dir_.File("config")}));
  }
  // From the choices to the question before printing, for all the names.
  void ToPrintQuestion(PtySession& s, const std::string& kind) {
    At(s, 11, 2, "Enter a letter A-D -->", "m");
    ASSERT_TRUE(s.WaitForText(2, 2, "Print <E>nvelopes or <L>abels")) << s.ScreenDump();
    s.Send(kind);
    ASSERT_TRUE(s.WaitForText(2, 2, "Which names:")) << s.ScreenDump();
    s.Send("a");
  }
};

TEST_F(MailingE2eTest, EnvelopesForAllNamesArePreviewedThenPrintedAsTodaysJobs) {
  const std::string out = dir_.File("printer.out");
  PtySession& s = StartTavkey("file:" + out);
  ToPrintQuestion(s, "e");
  ASSERT_TRUE(s.WaitForText(20, 2, "Print the mailing to file:")) << s.ScreenDump();
  const std::string screen = s.ScreenDump();
  EXPECT_NE(screen.find("3 names; the first page:"), std::string::npos) << screen;
  // The first envelope drawn in the box, its name where the address goes.
  EXPECT_NE(screen.find("Ann Lee"), std::string::npos) << screen;
  if (screen.find("Preview: ") != std::string::npos) {
    const std::string info =
        tavex::testing::CommandOutput("pdfinfo '" + dir_.File("mailing.pdf") + "'");
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "printed before the answer";
  s.Send("y");
  ASSERT_TRUE(s.WaitForText(21, 2, "3 envelopes printed to file:")) << s.ScreenDump();
  s.Send(" ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile("printer.out"), Job("Ann Lee", "1 Elm Row", "Leeds") +
                                         Job("Bob Stone", "2 Hill Rd", "York") +
                                         Job("Cy Ward", "3 Quay St", "Cork"));
}

TEST_F(MailingE2eTest, APrinterThatFailsLeavesAClearReport) {
  PtySession& s = StartTavkey("file:/dev/full");
  ToPrintQuestion(s, "l");
  ASSERT_TRUE(s.WaitForText(20, 2, "Label sheet: ")) << s.ScreenDump();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(20, 2, "First label to use on the sheet: ")) << s.ScreenDump();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(20, 2, "Print the mailing to file:/dev/full")) << s.ScreenDump();
  s.Send("y");
  ASSERT_TRUE(s.WaitFor([&] { return s.ScreenDump().find("Cannot print: ") != std::string::npos; }))
      << s.ScreenDump();
  const std::string screen = s.ScreenDump();
  EXPECT_NE(screen.find("0 labels went; record 1 (line 1, Ann Lee) was next"), std::string::npos)
      << screen;
  s.Send(" ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile("names.dat"), kNames);
}

// A line number past the end is said on the screen, and TAVKEY goes on.
TEST_F(MailingE2eTest, ALineNumberPastTheEndIsANotice) {
  PtySession& s = StartTavkey("file:" + dir_.File("printer.out"));
  At(s, 11, 2, "Enter a letter A-D -->", "m");
  ASSERT_TRUE(s.WaitForText(2, 2, "Print <E>nvelopes or <L>abels")) << s.ScreenDump();
  s.Send("e");
  ASSERT_TRUE(s.WaitForText(2, 2, "Which names:")) << s.ScreenDump();
  s.Send("l");
  ASSERT_TRUE(s.WaitForText(20, 2, "Line numbers (such as 3,7-9): ")) << s.ScreenDump();
  s.Send("2,9\r");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.ScreenDump().find("line 9 is past the end of") != std::string::npos;
  })) << s.ScreenDump();
  s.Send(" ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("printer.out")));
}

// On a terminal, tavex mail shows its progress on one line that it updates, then the result.
TEST_F(MailingE2eTest, TavexMailShowsProgressOnATerminal) {
  std::string names;
  for (int i = 0; i < 3000; ++i) names += "A NAME,1 ROAD,TOWN,,\r\n";
  WriteFile("names.dat", names);
  PtySession& s = Start(Options({ProgramPath("tavex"), "-C", dir_.path(), "mail", "envelopes",
                                 "--all", "--to", "file:" + dir_.File("out.pcl")},
                                {"HOME=" + dir_.path(), "XDG_CONFIG_HOME=" + dir_.File("config")}));
  EXPECT_EQ(s.WaitForExit(std::chrono::milliseconds(20000)), 0);
  const std::string screen = s.ScreenDump();
  EXPECT_NE(screen.find("3000 of 3000 envelopes, "), std::string::npos) << screen;
  EXPECT_NE(screen.find("3000 envelopes sent to file:"), std::string::npos) << screen;
  // One line for all the progress: the result is on the next.
  EXPECT_EQ(s.RowText(1).find("3000 of 3000 envelopes"), 0u) << screen;
  EXPECT_EQ(s.RowText(2).find("3000 envelopes sent to"), 0u) << screen;
}

}  // namespace
}  // namespace tavex::e2e
