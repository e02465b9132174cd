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

TEST(ContactWriters, CsvReadsBackToTheSameBytes) {
  const std::string csv = WriteCsv(kAwkward);
  EXPECT_EQ(csv.substr(0, 49), "\xEF\xBB\xBFName,Address 1,Address 2,Address 3,Address 4\r\n");
  EXPECT_NE(csv.find("\"O\"\"Brien; Pat\",\"  2 Oak\",,Box 7\\8,x\r\n"), std::string::npos);
  EXPECT_EQ(ReadBack(csv), kAwkward);
}

TEST(ContactWriters, VCardReadsBackToTheSameBytes) {
  const std::string vcf = WriteVCards(kAwkward);
  EXPECT_NE(vcf.find("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:JOHN A. SMITH\r\nN:JOHN A. SMITH;;;;\r\n"
                     "ADR;TYPE=postal:;APT 4B;123 MAIN STREET;SPRINGFIELD\\, IL 62704;;;\r\n"
                     "LABEL;TYPE=postal:123 MAIN STREET\\nAPT 4B\\nSPRINGFIELD\\, IL 62704\\n\r\n"
                     "END:VCARD\r\n"),
            std::string::npos);
  std::size_t longest = 0, begin = 0;
  for (std::size_t end; (end = vcf.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    longest = std::max(longest, end - begin);
  }
  EXPECT_LE(longest, 75u);
  EXPECT_EQ(ReadBack(vcf), kAwkward);
}

}  // namespace
}  // namespace tavex
