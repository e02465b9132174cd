#include "programs/tavkey/envelope_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/key_sequence.h"
#include "console/testing/peak_memory.h"
#include "console/testing/temp_dir.h"
#include "programs/tavkey/entry_screens.h"

namespace tavex {
namespace {

using testing::TempDir;

constexpr Key kBackspace = CharKey(8);

using testing::RecordingTerminal;
constexpr auto Row = testing::TrimmedScreenRow;

class EnvelopeSettingsTest : public ::testing::Test,
                             public testing::BasicConsoleFixture<RecordingTerminal> {
 protected:
  EnvelopeSettingsTest() { dir.Write("names.dat", "Carol,3 Pine,,,\r\n"); }

  // S from TAVKEY's choices, the keys given, then back to the menu.
  void Run(std::initializer_list<testing::KeyPiece> keys) {
    term.Type("s");
    for (const Key k : testing::KeySequence(keys)) term.Press(k);
    term.Type("d");
    RunEntrySession(dir.path());
    EXPECT_TRUE(term.keys.empty()) << term.keys.size() << " keys left over";
  }

  TempDir dir;
  RecordingTerminal& term = terminal;
};

TEST_F(EnvelopeSettingsTest, ChangesTheThreeSettingsAndWritesThemAsTheReaderReads) {
  dir.Write("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  Run({"f", "l", kBackspace, "3\r", "m", kBackspace, kBackspace, "10\r", "wq"});
  ASSERT_FALSE(term.waits.empty());
  EXPECT_EQ(Row(term.waits[0], 9), "     S. Envelope settings (env.dat)");
  EXPECT_EQ(dir.Read("env.dat"), "FIXED\r\n3\r\n10\r\n");
  EXPECT_EQ(dir.Read("env.bak"), "PROPORTIONAL\r\n6\r\n40\r\n");
  EXPECT_FALSE(dir.Exists("env.new"));
  // The drawing after the changes, at the envelope's proportions: 9 1/2 x 4 1/8 in fits the
  // 72 x 12 cells at 5 columns an inch (48 x 10 inside the border; 6 would need 12 rows
  // inside). Courier, column 10: 144 + 720 dp, inner column 6 of 144 dp; baseline
  // 570 + 3 x 120 + 120 = 1050 dp, inner row 3 of 288 dp; the box from row 7, column 9.
  const Screen* after = term.Showing(5, "M. Left margin column:              10");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Row(*after, 7 + 1 + 3).substr(9 + 6, 5), "Carol");
  EXPECT_EQ(Row(*after, 7), "        \xDA" + std::string(48, '\xC4') + "\xBF");
  EXPECT_EQ(Row(*after, 7 + 11), "        \xC0" + std::string(48, '\xC4') + "\xD9");
  EXPECT_EQ(Row(*after, 19),
            "        The first name of names.dat; scale: 1 column = 1/5 in, 1 row = 2/5 in.");
  EXPECT_EQ(Row(*after, 20),
            "        Columns count the face's HMI (its blank); the page is the envelope.");
  EXPECT_EQ(Row(*after, 3),
            "     F. Face:                            Courier, fixed pitch (FIXED)");
}

// The drawing needs the first record only: a large names.dat behind it is not read into memory.
TEST_F(EnvelopeSettingsTest, DrawsTheFirstRecordWithoutHoldingTheFile) {
  dir.Write("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  {
    std::ofstream names(dir.File("names.dat"), std::ios::binary | std::ios::app);
    for (int i = 0; i < 400000; ++i) names << "Person " << i << ",1 Main St,,SPRINGFIELD,\r\n";
  }
  const long grew = testing::PeakMemoryGrowthKiB([&] { Run({"q"}); });
  EXPECT_LT(grew, 16 << 10);
  const Screen* drawn = term.Showing(19, "The first name of names.dat");
  ASSERT_NE(drawn, nullptr);
  bool carol = false;
  for (int row = 8; row < 19; ++row) carol |= Row(*drawn, row).find("Carol") != std::string::npos;
  EXPECT_TRUE(carol);
}

TEST_F(EnvelopeSettingsTest, ANumberOutOfRangeIsANoticeAndChangesNothing) {
  dir.Write("env.dat", "PROPORTIONAL,6,40\r\n");
  Run({"l", kBackspace, "99\r", "m", kBackspace, kBackspace, "x\r", "q"});
  EXPECT_NE(term.Showing(22, "Empty lines: a whole number from 0 to 60"), nullptr);
  EXPECT_NE(term.Showing(22, "Left margin: a number from 0 to 200"), nullptr);
  EXPECT_EQ(dir.Read("env.dat"), "PROPORTIONAL,6,40\r\n");
  EXPECT_FALSE(dir.Exists("env.bak"));
}

TEST_F(EnvelopeSettingsTest, LeavingWithChangesAsksWhetherToWrite) {
  dir.Write("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  Run({"fqn"});
  EXPECT_NE(term.Showing(21, "Write the changes to env.dat (Y/N)?"), nullptr);
  EXPECT_EQ(dir.Read("env.dat"), "PROPORTIONAL\r\n6\r\n40\r\n");
  term.waits.clear();
  Run({"fqy"});
  EXPECT_EQ(dir.Read("env.dat"), "FIXED\r\n6\r\n40\r\n");
}

// At start, as names.dat's line ends are; the settings then read it as converted.
TEST_F(EnvelopeSettingsTest, AnLfOnlyEnvDatIsPointedOutAndConvertedOnRequest) {
  dir.Write("env.dat", "Proportional\n2\n7.5\n");
  term.Type("yx");
  Run({"q"});
  EXPECT_NE(term.Showing(9, "Convert env.dat to CR LF line ends (Y/N)?"), nullptr);
  EXPECT_EQ(dir.Read("env.dat"), "Proportional\r\n2\r\n7.5\r\n");
  EXPECT_EQ(dir.Read("env.bak"), "Proportional\n2\n7.5\n");
  EXPECT_NE(term.Showing(5, "M. Left margin column:              7.5"), nullptr);
}

TEST_F(EnvelopeSettingsTest, AnLfOnlyEnvDatDeclinedAtStartIsOfferedAgainInTheSettings) {
  dir.Write("env.dat", "Proportional\n2\n7.5\n");
  term.Type("n");
  Run({"nq"});
  EXPECT_EQ(dir.Read("env.dat"), "Proportional\n2\n7.5\n");
  EXPECT_FALSE(dir.Exists("env.bak"));
  EXPECT_NE(term.Showing(23, "env.dat cannot be read (Input past end of file)"), nullptr);
}

TEST_F(EnvelopeSettingsTest, WithoutEnvDatOffersTheSampleSettingsAndWritesThem) {
  Run({"wq"});
  EXPECT_NE(term.Showing(23, "env.dat does not exist here"), nullptr);
  EXPECT_EQ(dir.Read("env.dat"), "PROPORTIONAL\r\n6\r\n40\r\n");
  EXPECT_FALSE(dir.Exists("env.bak"));
}

TEST(SettingsFileBytes, QuotesAFaceTextThatNeedsIt) {
  EXPECT_EQ(SettingsFileBytes({"PROPORTIONAL", 0, 0.5f}), "PROPORTIONAL\r\n0\r\n.5\r\n");
  EXPECT_EQ(SettingsFileBytes({"Courier, bold", 2, 10}), "\"Courier, bold\"\r\n2\r\n10\r\n");
}

}  // namespace
}  // namespace tavex
