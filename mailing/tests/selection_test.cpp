#include "mailing/selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Line 3 is no record; line 6 is the empty line after the last CR LF.
constexpr const char* kNames =
    "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n"
    "Mary Johnson,45 Oak Avenue,Riverside,CA 92501,USA\r\n"
    "a note, not a record\r\n"
    "Ann Smithers,9 Elm Row,,Leeds LS1 4AB,UK\r\n"
    "Bob Stone,1 Hill Rd,,Springfield MA 01101,\r\n";

struct Picked {
  std::int64_t ordinal, line;
  std::string name;
  bool operator==(const Picked&) const = default;
};
void PrintTo(const Picked& p, std::ostream* out) {
  *out << p.ordinal << "/" << p.line << "/" << p.name;
}

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() { dir_.Write("names.dat", kNames); }
  std::vector<Picked> Pick(const Selection& s) {
    std::vector<Picked> picked;
    const std::int64_t total = ForEachSelected(s, names(), [&](const SelectedRecord& r) {
      picked.push_back({r.ordinal, r.line, r.record.name});
      return true;
    });
    EXPECT_EQ(total, static_cast<std::int64_t>(picked.size()));
    EXPECT_EQ(CountSelected(s, names()), total);
    return picked;
  }
  std::string names() const { return dir_.File("names.dat"); }
  testing::TempDir dir_;
};

TEST_F(SelectionTest, AllTakesEveryRecordAndSkipsOtherLines) {
  EXPECT_THAT(Pick({}), ElementsAre(Picked{1, 1, "JOHN A. SMITH"}, Picked{2, 2, "Mary Johnson"},
                                    Picked{3, 4, "Ann Smithers"}, Picked{4, 5, "Bob Stone"}));
}

TEST_F(SelectionTest, FieldHoldsTheTextWithoutRegardToCase) {
  Selection s;
  s.kind = Selection::Kind::kField;
  s.text = "  smith ";
  EXPECT_THAT(Pick(s), ElementsAre(Picked{1, 1, "JOHN A. SMITH"}, Picked{2, 4, "Ann Smithers"}));
  s.field = ParseFieldName("address3");
  s.text = "springfield";
  EXPECT_THAT(Pick(s), ElementsAre(Picked{1, 1, "JOHN A. SMITH"}, Picked{2, 5, "Bob Stone"}));
}

TEST_F(SelectionTest, LinesAreTakenInFileOrder) {
  Selection s;
  s.kind = Selection::Kind::kLines;
  s.lines = ParseLineList("5, 1-2");
  EXPECT_THAT(Pick(s), ElementsAre(Picked{1, 1, "JOHN A. SMITH"}, Picked{2, 2, "Mary Johnson"},
                                   Picked{3, 5, "Bob Stone"}));
}

TEST_F(SelectionTest, ALineThatIsNoRecordOrIsPastTheEndIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"2-3", "line 3 of"},
      {"4,9", "line 9 is past the end of"},
      {"6", "line 6 is past the end of"},
  };
  for (const auto& [list, message] : cases) {
    SCOPED_TRACE(list);
    Selection s;
    s.kind = Selection::Kind::kLines;
    s.lines = ParseLineList(list);
    try {
      CountSelected(s, names());
      ADD_FAILURE() << "counted without an error";
    } catch (const SelectionError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

TEST(LineList, ReadsNumbersAndRangesAndRefusesTheRest) {
  EXPECT_THAT(ParseLineList("3,7-9"), ElementsAre(LineRange{3, 3}, LineRange{7, 9}));
  for (const char* bad : {"", "3,", "0", "-2", "9-7", "3x", "1--2", "a-b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseLineList(bad), SelectionError);
  }
}

TEST(FieldName, NamesTheChoicesWhenUnknown) {
  EXPECT_EQ(ParseFieldName("name"), 0);
  EXPECT_EQ(ParseFieldName("address4"), 4);
  EXPECT_EQ(ParseFieldName("2"), 2);
  try {
    ParseFieldName("city");
    ADD_FAILURE();
  } catch (const SelectionError& e) {
    EXPECT_THAT(e.what(), HasSubstr("name, address1"));
  }
}

TEST(FileSelection, ContactsComeThroughTheImportReadersInCodePage437) {
  testing::TempDir dir;
  dir.Write("list.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ward\r\n"
            "ADR:;;1 Quay St;Cork;;T12;Ireland\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Li Wei\r\nEND:VCARD\r\n");
  Selection s;
  s.kind = Selection::Kind::kFile;
  s.file = dir.File("list.vcf");
  std::vector<NameRecord> got;
  EXPECT_EQ(ForEachSelected(s, "/nonexistent/names.dat",
                            [&](const SelectedRecord& r) {
                              got.push_back(r.record);
                              return true;
                            }),
            2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Zo\x89 Ward");  // ë in code page 437
  EXPECT_EQ(got[0].address1, "1 Quay St");
  EXPECT_EQ(got[1].name, "Li Wei");
  EXPECT_FALSE(dir.Exists("names.dat"));

  dir.Write("bad.csv", "nothing like a list\x01\n");
  s.file = dir.File("bad.csv");
  EXPECT_THROW(CountSelected(s, ""), SelectionError);
}

std::int64_t PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A names.dat far larger than what the process holds goes through without growing it.
TEST(SelectionMemory, StaysFlatAsTheFileGrows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory a while, so the peak says nothing here";
#endif
  testing::TempDir dir;
  {
    std::ofstream out(dir.File("names.dat"), std::ios::binary);
    const std::string line = "A NAME OF SOME LENGTH,1 A STREET,A TOWN,A COUNTY AB1 2CD,UK\r\n";
    for (std::size_t written = 0; written < (200u << 20); written += line.size()) out << line;
  }
  const std::int64_t before = PeakKib();
  Selection s;
  s.kind = Selection::Kind::kField;
  s.field = 2;
  s.text = "TOWN";
  EXPECT_GT(CountSelected(s, dir.File("names.dat")), 3'000'000);
  EXPECT_LT(PeakKib() - before, 32 * 1024) << "the 200 MiB file was held";
}

}  // namespace
}  // namespace tavex
