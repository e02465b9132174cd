#include "exchange/contact_writers.h"

#include <gtest/gtest.h>

#include "exchange/contact_reader.h"
#include "exchange/cp437_conversion.h"
#include "exchange/postal_layout.h"

namespace tavex {
namespace {

// Records with what each format has to escape: separators, quotes, blanks at the ends, an
// empty line in the middle, code page bytes, long lines that fold.
const std::vector<RecordFields> kAwkward = {
    {"JOHN A. SMITH", "123 MAIN STREET", "APT 4B", "SPRINGFIELD, IL 62704", ""},
    {"O\"Brien; Pat", "  2 Oak", "", "Box 7\\8", "x"},
    {"Ren\x82 Dubois \xEA\xB0\xFF", "", "", "", "FRANCE"},
    {std::string(200, 'a') + "\x82" + std::string(100, 'b'), "\xEA 1", "a,b;c", "", ""},
    {"", "Only, An Address", "", "", ""},
};

std::vector<RecordFields> ReadBack(const std::string& bytes) {
  const Cp437Converter converter;
  std::vector<RecordFields> out;
  for (const Contact& c : ReadContacts(bytes).contacts) {
    const ContactFields f = LayOutContact(c);
    RecordFields r;
    for (int i = 0; i < 5; ++i) r[i] = converter.Convert(f[i]).bytes;
    out.push_back(r);
  }
  return out;
}

TEST(ContactWriters, GoogleCsvReadsBackToTheSameBytes) {
  const std::string csv = WriteCsv(kAwkward);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
            "\xEF\xBB\xBFName,Given Name,Family Name,Name Prefix,Name Suffix,Address 1 - Type,"
            "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
            "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
            "Address 1 - Extended Address\r\n");
  // The lines in Formatted, the parts beside them.
  EXPECT_NE(csv.find("JOHN A. SMITH,JOHN A.,SMITH,,,Home,\"123 MAIN STREET\nAPT 4B\nSPRINGFIELD, "
                     "IL 62704\",\"123 MAIN STREET\nAPT 4B\",SPRINGFIELD,,IL,62704,,\r\n"),
            std::string::npos)
      << csv;
  EXPECT_EQ(ReadBack(csv), kAwkward);
}

TEST(ContactWriters, VCardReadsBackToTheSameBytes) {
  const std::string vcf = WriteVCards(kAwkward);
  EXPECT_NE(
      vcf.find("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:JOHN A. SMITH\r\nN:SMITH;JOHN A.;;;\r\n"
               "ADR;TYPE=home,postal:;APT 4B;123 MAIN STREET;SPRINGFIELD;IL;62704;\r\n"
               "LABEL;TYPE=home,postal:123 MAIN STREET\\nAPT 4B\\nSPRINGFIELD\\, IL 62704\\n\r\n"
               "END:VCARD\r\n"),
      std::string::npos)
      << vcf;
  // LABEL folds at 75 bytes; FN, N and ADR stay whole for readers that do not unfold.
  std::size_t longest_label = 0, begin = 0;
  bool in_label = false;
  for (std::size_t end; (end = vcf.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    const std::string_view line(vcf.data() + begin, end - begin);
    in_label = line.starts_with("LABEL") || (in_label && line.starts_with(" "));
    if (in_label) longest_label = std::max(longest_label, line.size());
  }
  EXPECT_LE(longest_label, 75u);
  EXPECT_NE(vcf.find("FN:" + std::string(200, 'a') + "\xC3\xA9" + std::string(100, 'b') + "\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadBack(vcf), kAwkward);
}

TEST(ContactWriters, VCard4CarriesTheLinesInTheLabelParameter) {
  const std::string vcf = WriteVCards(kAwkward, 4);
  EXPECT_NE(
      vcf.find(
          "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:O\"Brien\\; Pat\r\nN:Pat;O\"Brien\\;;;;\r\n"
          "ADR;TYPE=home;LABEL=\"  2 Oak\\n\\nBox 7\\\\8\\nx\":;Box 7\\\\8\\, x;2 Oak;;;;\r\n"),
      std::string::npos)
      << vcf;
  EXPECT_EQ(ReadBack(vcf), kAwkward);
}

// Records as they are typed into TAVKEY, each in the format of its country's post.
const std::vector<RecordFields> kTypical = {
    {"JOHN A. SMITH", "123 MAIN STREET", "APT 4B", "SPRINGFIELD, IL 62704", ""},
    {"Anna Schmidt",
     "Hauptstra\xE1"
     "e 5",
     "10115 Berlin", "GERMANY", ""},
    {"Ren\x82 Dubois", "12 rue de la Paix", "75002 Paris", "FRANCE", ""},
    {"Dan Brown", "7 Elm Road", "Oxford", "OX1 2JD", "UNITED KINGDOM"},
    {"Jan de Vries", "Keizersgracht 1", "1015 CJ  Amsterdam", "NETHERLANDS", ""},
    {"Marie Tremblay", "1 Rue Sparks", "OTTAWA ON  K1A 0B1", "CANADA", ""},
    {"Taro Yamada", "1-1 Marunouchi", "Chiyoda-ku, Tokyo 100-0005", "JAPAN", ""},
    {"Jo\xA2o Silva", "Rua Augusta, 100", "S\xA0o Paulo - SP", "01310-100", "BRAZIL"},
};

struct WriterCase {
  const char* name;
  std::string (*write)(const std::vector<RecordFields>&);
};

class TypicalRecords : public ::testing::TestWithParam<WriterCase> {};

TEST_P(TypicalRecords, ReadBackToTheSameBytesThroughTheirParts) {
  EXPECT_EQ(ReadBack(GetParam().write(kTypical)), kTypical);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, TypicalRecords,
    ::testing::Values(WriterCase{"thunderbird",
                                 [](const std::vector<RecordFields>& r) {
                                   return WriteCsv(r, CsvColumns::kThunderbird);
                                 }},
                      WriterCase{"abook",
                                 [](const std::vector<RecordFields>& r) { return WriteAbook(r); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContactWriters, AbookFileHoldsThePartsUnderTheirKeys) {
  EXPECT_EQ(WriteAbook({kTypical[0], kTypical[3]}),
            "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n"
            "[0]\nname=JOHN A. SMITH\naddress=123 MAIN STREET\naddress2=APT 4B\n"
            "city=SPRINGFIELD\nstate=IL\nzip=62704\n\n"
            "[1]\nname=Dan Brown\naddress=7 Elm Road\ncity=Oxford\nzip=OX1 2JD\n"
            "country=UNITED KINGDOM\n\n");
}

struct NameCase {
  const char* name;
  PersonName split;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SplitNames, GiveFamilyAndGivenNames) {
  const PersonName n = SplitName(GetParam().name);
  const PersonName& e = GetParam().split;
  EXPECT_EQ(n.prefix, e.prefix);
  EXPECT_EQ(n.given, e.given);
  EXPECT_EQ(n.family, e.family);
  EXPECT_EQ(n.suffix, e.suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SplitNames,
    ::testing::Values(NameCase{"Alice Example", {"", "Alice", "Example", ""}},
                      NameCase{"JOHN A. SMITH", {"", "JOHN A.", "SMITH", ""}},
                      NameCase{"Smith, John", {"", "John", "Smith", ""}},
                      NameCase{"Dr. Jane Q. Doe PhD", {"Dr.", "Jane Q.", "Doe", "PhD"}},
                      NameCase{"John Smith, Jr.", {"", "John", "Smith", "Jr."}},
                      NameCase{"Madonna", {"", "", "Madonna", ""}},
                      NameCase{"Dr. Who", {"Dr.", "", "Who", ""}}, NameCase{"", {"", "", "", ""}}));

}  // namespace
}  // namespace tavex
