#include "exchange/vcard_reader.h"

#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace tavex {
namespace {

using testing::ReadErrorOf;

std::vector<ContactFields> Fields(std::string_view vcf) {
  return testing::LaidOut(ReadVCardContacts(vcf));
}

TEST(ReadVCardContacts, UnfoldsAndUndoesEscapes) {
  const auto fields = Fields(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Smith\\, John\r\n"
      "item1.ADR;TYPE=home,pref:;Suite 5\\; rear;12 Main Str\r\n "
      "eet;Spring\r\n\tfield;IL;62704;US\r\n"
      "END:VCARD\r\n");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], (ContactFields{"Smith, John", "12 Main Street", "Suite 5; rear",
                                      "Springfield, IL 62704", "UNITED STATES"}));
}

TEST(ReadVCardContacts, QuotedPrintableInTheDeclaredCharset) {
  // 2.1 as phones write it: a soft line break, ISO-8859-2 and UTF-8 side by side.
  const auto fields = Fields(
      "BEGIN:VCARD\nVERSION:2.1\n"
      "N;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BCka;Zofia\n"
      "ADR;HOME;CHARSET=UTF-8;QUOTED-PRINTABLE:;;ul. =C5=81=C4=85kowa 7;=C5=81=C3=B3d=\n"
      "=C5=BA;;90-001;Polska\n"
      "END:VCARD\n");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0],
            (ContactFields{"Zofia Łódźka", "ul. Łąkowa 7", "90-001 Łódź", "Polska", ""}));
}

TEST(ReadVCardContacts, NameFromFnThenNThenOrg) {
  const auto fields = Fields(
      "BEGIN:VCARD\nN:Doe;Jane;Q.;Dr.;PhD\nFN:Jane Doe\nEND:VCARD\n"
      "BEGIN:VCARD\nN:Doe;Jane;Q.;Dr.;PhD\nEND:VCARD\n"
      "BEGIN:VCARD\nN:;;;;\nORG:ACME Corp;Sales\nEND:VCARD\n");
  ASSERT_EQ(fields.size(), 3u);
  // The prefix of N goes before a name that lacks it.
  EXPECT_EQ(fields[0][0], "Dr. Jane Doe");
  EXPECT_EQ(fields[1][0], "Dr. Jane Q. Doe PhD");
  EXPECT_EQ(fields[2][0], "ACME Corp");
}

TEST(ReadVCardContacts, LabelGivesTheLinesAsTheyAre) {
  const auto fields = Fields(
      "BEGIN:VCARD\nVERSION:4.0\nFN:A\n"
      "ADR;TYPE=work:;;1 Work Rd;Worktown;;;\n"
      "ADR;TYPE=home;PREF=1;LABEL=\"9 Home Ln\\nFlat 2\\nHometown^n\":;;9 Home Ln;Hometown;;;\n"
      "END:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:B\n"
      "ADR;TYPE=home:;;x;y;;;\nLABEL;TYPE=work:wrong\nLABEL;TYPE=home:  1\\n\\n3\\n4\\n5\\n6\n"
      "END:VCARD\n");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (ContactFields{"A", "9 Home Ln", "Flat 2", "Hometown", ""}));
  // Lines past the fourth end in the last field.
  EXPECT_EQ(fields[1], (ContactFields{"B", "  1", "", "3", "4, 5, 6"}));
}

TEST(ReadVCardContacts, RefusesMalformedCards) {
  struct Case {
    const char* vcf;
    int line;
    const char* what;
  } const cases[] = {
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\n", 4,
       "a card (BEGIN:VCARD) without END:VCARD"},
      {"BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\nEND:VCARD\n", 1,
       "a card (BEGIN:VCARD) without END:VCARD"},
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\nFN:B\n", 4, "text outside a card"},
      {"BEGIN:VCARD\nFN:A\nno colon here\nEND:VCARD\n", 3, "a line that is no property"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN:Ren\xE9\nEND:VCARD\n", 3, "bytes that are not UTF-8 text"},
      {"BEGIN:VCARD\nFN;CHARSET=nonsense-42:x\nEND:VCARD\n", 2,
       "the unknown character set nonsense-42"},
      {"BEGIN:VCARD\nFN;CHARSET=../../x:x\nEND:VCARD\n", 2, "an unknown character set"},
      {"BEGIN:VCARD\nFN;CHARSET=SHIFT_JIS:\x82\nEND:VCARD\n", 2,
       "bytes that are not SHIFT_JIS text"},
      {"END:VCARD\n", 1, "END:VCARD without BEGIN:VCARD"},
  };
  for (const Case& c : cases) {
    const auto error = ReadErrorOf([&] { ReadVCardContacts(c.vcf); });
    ASSERT_TRUE(error) << c.vcf;
    EXPECT_EQ(error->line, c.line) << c.vcf;
    EXPECT_EQ(error->what, c.what) << c.vcf;
  }
}

TEST(ReadVCardContacts, IgnoresWhatItDoesNotUse) {
  // A photo folded over many lines, a property in a character set iconv lacks but unused,
  // and blank lines between cards.
  const auto fields = Fields(
      "\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\r\n"
      "  SkZJRgABAQ\r\n\r\nNOTE;CHARSET=x-none:\xFF\r\nFN:A\r\nEND:VCARD\r\n\r\n");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0][0], "A");
}

}  // namespace
}  // namespace tavex
