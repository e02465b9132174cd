#include "exchange/csv_reader.h"

#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace tavex {
namespace {

using testing::ReadErrorOf;

std::vector<ContactFields> Fields(std::string_view csv) {
  return testing::LaidOut(ReadCsvContacts(csv));
}

TEST(SplitCsv, QuotesHoldSeparatorsDoubledQuotesAndLineBreaks) {
  const auto rows = SplitCsv("a,\"b,\"\"c\"\"\r\nd\",e\r\n\"\",f\n\nlast", ',');
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"a", "b,\"c\"\r\nd", "e"}));
  EXPECT_EQ(rows[0].line, 1);
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"", "f"}));
  EXPECT_EQ(rows[1].line, 3);  // the quoted line break counts
  EXPECT_EQ(rows[2].cells, (std::vector<std::string>{""}));
  EXPECT_EQ(rows[3].cells, (std::vector<std::string>{"last"}));
  EXPECT_EQ(rows[3].line, 5);
}

TEST(SplitCsv, AnUnclosedQuoteNamesTheLineItOpensOn) {
  const auto error = ReadErrorOf([] { SplitCsv("Name\nok\n\"Smith, J.\nnext line\n", ','); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 3);
  EXPECT_EQ(error->what, "a quote that is never closed");
}

TEST(DetectSeparator, TakesTheMostFrequentOutsideQuotes) {
  EXPECT_EQ(DetectSeparator("Name,City\r\na;b;c;d\r\n"), ',');
  EXPECT_EQ(DetectSeparator("Name;\"Street, no.\";City\n"), ';');
  EXPECT_EQ(DetectSeparator("Name\tStreet\tCity"), '\t');
  EXPECT_EQ(DetectSeparator("Name"), ',');
}

struct HeaderCase {
  const char* what;
  const char* csv;
  ContactFields fields;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.what;
}

class CsvHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CsvHeaders, MapColumnsByName) {
  const auto fields = Fields(GetParam().csv);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, CsvHeaders,
    ::testing::Values(
        HeaderCase{"spreadsheet",
                   "Name,Street,City,State,ZIP,Country\n"
                   "John Smith, 12 Main St ,Springfield,IL,62704,USA\n",
                   {"John Smith", "12 Main St", "Springfield, IL 62704", "USA", ""}},
        HeaderCase{"first and last name, empty parts closed up",
                   "First Name,Middle Name,Last Name,Address 1,Address 2,City,Postal Code\n"
                   "Mary,,Johnson,,Flat 2,Riverside,92501\n",
                   {"Mary Johnson", "Flat 2", "Riverside 92501", "", ""}},
        HeaderCase{"Google",
                   "Name,Given Name,Family Name,Address 1 - Type,Address 1 - Street,"
                   "Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
                   "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\n"
                   ",Anna,Nowak,Home,\"ul. Długa 5\nm. 3\",Gdańsk,,pomorskie,80-827,Polska,\n",
                   {"Anna Nowak", "ul. Długa 5", "m. 3", "80-827 Gdańsk", "Polska"}},
        HeaderCase{"Outlook: home before business",
                   "First Name,Last Name,Business Street,Business City,Home Street,"
                   "Home Street 2,Home City,Home State,Home Postal Code,Home Country/Region\n"
                   "Ed,Lee,1 Work Rd,Worktown,9 Home Ln,Apt 1,Hometown,OH,45402,US\n",
                   {"Ed Lee", "9 Home Ln", "Apt 1", "Hometown, OH 45402", "UNITED STATES"}},
        HeaderCase{"Thunderbird: work when home is empty",
                   "First Name,Last Name,Display Name,Home Address,Home City,Work Address,"
                   "Work Address 2,Work City,Work State,Work ZipCode,Work Country\n"
                   "Li,Wei,Dr Li Wei,,,5 Lab St,Bldg 4,Cambridge,MA,02139,USA\n",
                   {"Dr Li Wei", "5 Lab St", "Bldg 4", "Cambridge, MA 02139", "USA"}},
        HeaderCase{"address lines as they are (TAVKEY's own export)",
                   "Name,Address 1,Address 2,Address 3,Address 4\r\n"
                   "\" Ann \",,\"  2 Oak\",\"Box 7, Dayton\",\r\n",
                   {" Ann ", "", "  2 Oak", "Box 7, Dayton", ""}},
        HeaderCase{"a company without a person",
                   "Company,City\nACME Corp,Springfield\n",
                   {"ACME Corp", "Springfield", "", "", ""}}));

TEST(ReadCsvContacts, SkipsEmptyRowsAndNamesTheLineOfEachContact) {
  const auto contacts = ReadCsvContacts("Name;City\r\n;\r\nA;X\r\n\r\n\"B\r\nC\";Y\r\nD;Z");
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0].line, 3);
  EXPECT_EQ(contacts[1].name, "B\r\nC");
  EXPECT_EQ(contacts[1].line, 5);
  EXPECT_EQ(contacts[2].line, 7);
}

// A cell past the header's columns is most often a separator typed without quotes, which has
// moved the cells after it: such a row is not taken as it stands. Blank cells there are the
// trailing separators spreadsheets write.
TEST(ReadCsvContacts, TextBeyondTheHeaderIsARefusalBlankCellsAreNot) {
  const std::vector<Contact> contacts = ReadCsvContacts(
      "Name,Street,City\n"
      "Ann,1 Elm St,Town\n"
      "Bob,12 Main St, Apt 4,Springfield\n"
      "Cy,2 Oak Ave,Here,, \n"
      "Di,3 Ash St,There,x,y\n");
  ASSERT_EQ(contacts.size(), 4u);
  EXPECT_EQ(contacts[0].refusal, "");
  EXPECT_EQ(contacts[1].refusal, "1 cell beyond the 3 columns of the header");
  EXPECT_EQ(contacts[1].line, 3);
  EXPECT_EQ(contacts[2].refusal, "");
  EXPECT_EQ(contacts[3].refusal, "2 cells beyond the 3 columns of the header");
}

TEST(ReadCsvContacts, RefusesWhatIsNotAContactList) {
  struct Case {
    const char* csv;
    int line;
    const char* what;
  } const cases[] = {
      {"Foo,Bar\n1,2\n", 1, "a header row that names no known column"},
      {"Name\nok\nRen\xE9\n", 3, "bytes that are not UTF-8 text"},
      {"Name\n\"open\n", 2, "a quote that is never closed"},
  };
  for (const Case& c : cases) {
    const auto error = ReadErrorOf([&] { ReadCsvContacts(c.csv); });
    ASSERT_TRUE(error) << c.csv;
    EXPECT_EQ(error->line, c.line) << c.csv;
    EXPECT_EQ(error->what, c.what) << c.csv;
  }
}

}  // namespace
}  // namespace tavex
