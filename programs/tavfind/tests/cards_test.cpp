#include "programs/tavfind/cards.h"

#include "console/printer/printer.h"
#include "console/testing/golden_screen.h"
#include "console/testing/print_case.h"
#include "search_fixture.h"

namespace tavex::testing {
namespace {

class CardsTest : public SearchTest {
 protected:
  CardsTest() {
    session.record = {"Nora Name", "One St", "Two Town", "Three County", "Four Code"};
    SetColors(15, 0);  // as the search loop leaves them
  }
};

struct CardCase {
  const char* name;
  void (*show)(const NameRecord& record);
};
using testing::PrintTo;

class EachCard : public CardsTest, public ::testing::WithParamInterface<CardCase> {};

// The card as it waits for its key: the record under the card's labels, its field highlighted,
// the question below; tests/e2e shows the same file in a real terminal.
TEST_P(EachCard, ShowsTheRecordWithItsFieldHighlighted) {
  const CardCase& c = GetParam();
  terminal.Type("c");
  c.show(session.record);
  EXPECT_TRUE(terminal.keys.empty());
  ASSERT_EQ(terminal.waits.size(), 1u);
  EXPECT_TRUE(MatchesGoldenScreen(terminal.waits[0], "card_" + std::string(c.name) + ".screen",
                                  std::string("TAVFIND's card ") + c.name +
                                      " as it waits for its key, the record \"Nora Name\","
                                      " \"One St\", \"Two Town\",\n\"Three County\", \"Four "
                                      "Code\"; the unit and the end-to-end tests read it."));
  EXPECT_EQ(screen().Foreground(), 15);
  EXPECT_EQ(screen().Background(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, EachCard,
                         ::testing::Values(CardCase{"a", ShowCardA}, CardCase{"b", ShowCardB},
                                           CardCase{"c", ShowCardC}, CardCase{"d", ShowCardD},
                                           CardCase{"e", ShowCardE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardsTest, CardBNameRowTakesTheCallersColours) {
  SetColors(14, 1);
  terminal.Type("c");
  ShowCardB(session.record);
  EXPECT_TRUE(AttrRun(screen(), 5, 1, 80, 0x1E));   // cleared and written in them
  EXPECT_TRUE(AttrRun(screen(), 7, 10, 34, 0x0F));  // the other rows set their own
  EXPECT_TRUE(AttrRun(screen(), 7, 35, 80, 0x1E));
}

TEST_F(CardsTest, EmptyHighlightedFieldColoursOnlyTheLabel) {
  session.record.name.clear();
  terminal.Type("c");
  ShowCardA(session.record);
  EXPECT_EQ(Row(8), "    Name:");
  EXPECT_TRUE(AttrRun(screen(), 8, 5, 24, 0x74));
  EXPECT_TRUE(AttrRun(screen(), 8, 25, 80, 0x0F));
}

TEST_F(CardsTest, OtherKeysBeepAndChangeNothing) {
  const Key others[] = {CharKey('1'), CharKey(' '),         CharKey('\r'),     CharKey(27),
                        CharKey('x'), ScanKey(scan::kLeft), ScanKey(scan::kF1)};
  for (const Key k : others) terminal.Press(k);
  terminal.Type("C");
  ShowCardD(session.record);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(terminal.bells, static_cast<int>(std::size(others)));
  ASSERT_EQ(terminal.waits.size(), std::size(others) + 1);
  for (const auto& seen : terminal.waits) {
    for (int r = 1; r <= Screen::kRows; ++r) {
      for (int col = 1; col <= Screen::kCols; ++col) {
        ASSERT_EQ(seen.At(r, col), terminal.waits[0].At(r, col)) << r << "," << col;
      }
    }
  }
}

// Keeps what the channel sends.
class CapturePrinter : public PrinterDevice {
 public:
  explicit CapturePrinter(std::string& printed) : printed_(printed) {}
  void Write(const std::uint8_t* bytes, std::size_t n) override {
    printed_.append(reinterpret_cast<const char*>(bytes), n);
  }
  void Close() override {}

 private:
  std::string& printed_;
};

TEST_F(CardsTest, PPrintsOneEnvelopeAndReturns) {
  std::string printed;
  SetPrinterOpener([&printed]() -> std::unique_ptr<PrinterDevice> {
    return std::make_unique<CapturePrinter>(printed);
  });
  WriteFile("env.dat", "fixed,0,10\r\n");
  terminal.Type("p");
  ShowCardC(session.record);
  CloseAllFiles();
  SetPrinterOpener(OpenLpt1);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(Row(7), "    Address #2:        Two Town");  // the card is left on the screen
  EXPECT_NE(printed.find("Nora Name\r\nOne St\r\nTwo Town\r\nThree County\r\nFour Code\r\n"),
            std::string::npos);
  EXPECT_EQ(printed.find("Nora Name"), printed.rfind("Nora Name"));
}

}  // namespace
}  // namespace tavex::testing
