#include "sync/card_edit.h"

#include <gtest/gtest.h>

#include "console/testing/print_case.h"
#include "exchange/cp437_conversion.h"
#include "exchange/postal_layout.h"
#include "exchange/vcard_reader.h"

namespace tavex {
namespace {

using testing::PrintTo;

NameRecord Record(const std::string& name, const std::string& a1, const std::string& a2 = "",
                  const std::string& a3 = "", const std::string& a4 = "") {
  return {name, a1, a2, a3, a4};
}

// What the import would make of the card (code page 437): the test of a rewrite is that it
// reads back.
ContactFields ReadBack(const std::string& card) {
  const auto contacts = ReadVCardContacts(card);
  EXPECT_EQ(contacts.size(), 1u);
  if (contacts.empty()) return {};
  ContactFields fields = LayOutContact(contacts[0]);
  const Cp437Converter converter;
  for (std::string& f : fields) f = converter.Convert(f).bytes;
  return fields;
}

struct RewriteCase {
  const char* name;
  std::string card;
  NameRecord was;
  NameRecord now;
  std::vector<std::string> kept;     // lines that stay byte for byte
  std::vector<std::string> written;  // lines the rewrite must hold
};

class RewriteTable : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTable, ReadsBackAsTheRecordAndKeepsTheRest) {
  const RewriteCase& c = GetParam();
  const std::string out = RewriteCard(c.card, c.was, c.now);
  const ContactFields back = ReadBack(out);
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(back[i], FieldOf(c.now, i)) << i << "\n" << out;
  for (const std::string& line : c.kept) EXPECT_NE(out.find(line), std::string::npos) << line;
  for (const std::string& line : c.written) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
  }
}

const std::string k30 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
    "item1.TEL;TYPE=cell:+44 20 7946 0000\r\n"
    "ADR;TYPE=work:;;1 Quay;Leeds;;LS1 4AP;UK\r\n"
    "ADR;TYPE=home;TYPE=pref:;;9 Elm St;Dover;DE;19901;\r\n"
    "LABEL;TYPE=work:1 Quay\\nLeeds LS1 4AP\\nUK\r\n"
    "X-LONG:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    " aaaa\r\nEND:VCARD\r\n";
const std::string k40 =
    "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:2\nFN:Bo Chan\n"
    "ADR;LABEL=\"2 Oak Ave\\nRiverside\";TYPE=home:;;2 Oak Ave;Riverside;;;\n"
    "EMAIL:bo@example.org\nEND:VCARD\n";
const std::string kNoAddress =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Bob;;;\r\nNOTE:x\r\nEND:VCARD\r\n";

INSTANTIATE_TEST_SUITE_P(
    CardEdit, RewriteTable,
    ::testing::Values(
        // The reader takes the only label, the work one, for the preferred home address; the
        // rewrite gives the home address a label of its own and leaves the work one be.
        RewriteCase{
            "preferred_address_of_a_3_0_card",
            k30,
            Record("Ann Lee", "1 Quay", "Leeds LS1 4AP", "UK"),
            Record("Ann Lee", "10 Elm St", "Dover, DE 19901"),
            {"item1.TEL;TYPE=cell:+44 20 7946 0000\r\n",
             "ADR;TYPE=work:;;1 Quay;Leeds;;LS1 4AP;UK\r\n",
             "LABEL;TYPE=work:1 Quay\\nLeeds LS1 4AP\\nUK\r\n", "FN:Ann Lee\r\n",
             "N:Lee;Ann;;;\r\n",
             "X-LONG:"
             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
             " aaaa\r\n"},
            {"ADR;TYPE=home;TYPE=pref:;;10 Elm St;Dover;DE;19901;\r\n"
             "LABEL;TYPE=home;TYPE=pref:10 Elm St\\nDover\\, DE 19901\\n\\n\r\n"}},
        RewriteCase{"name_only",
                    k30,
                    Record("Ann Lee", "1 Quay", "Leeds LS1 4AP", "UK"),
                    Record("Ann Leigh-Smith", "1 Quay", "Leeds LS1 4AP", "UK"),
                    {"ADR;TYPE=home;TYPE=pref:;;9 Elm St;Dover;DE;19901;\r\n",
                     "LABEL;TYPE=work:1 Quay\\nLeeds LS1 4AP\\nUK\r\n"},
                    {"FN:Ann Leigh-Smith\r\n", "N:Leigh-Smith;Ann;;;\r\n"}},
        RewriteCase{
            "label_parameter_of_a_4_0_card",
            k40,
            Record("Bo Chan", "2 Oak Ave", "Riverside"),
            Record("Bo Chan", "3 \"Oak\" Ave", "Riverside", "", "USA"),
            {"EMAIL:bo@example.org\n", "UID:urn:uuid:2\n", "FN:Bo Chan\n"},
            {"ADR;TYPE=home;LABEL=\"3 ^'Oak^' Ave^nRiverside^n^nUSA\":;;3 \"Oak\" Ave;Riversi\n"
             " de;;;USA\n"}},
        RewriteCase{
            "a_card_without_address_or_fn",
            kNoAddress,
            Record("Bob Ray", ""),
            Record("Bob Ray Jr", "7 Pine Rd; Unit 2", "", "Salem, OR 97301"),
            {"NOTE:x\r\n", "VERSION:3.0\r\nFN:Bob Ray Jr\r\n"},
            {"N:Jr;Bob Ray;;;\r\n", "ADR;TYPE=postal:;;7 Pine Rd\\; Unit 2;Salem;OR;97301;\r\n",
             "LABEL;TYPE=postal:7 Pine Rd\\; Unit 2\\n\\nSalem\\, OR 97301\\n\r\n"}},
        // Folded at 75 octets, never inside a character.
        RewriteCase{"long_and_code_page_437_text",
                    kNoAddress,
                    Record("Bob Ray", ""),
                    Record("Bob Ray", std::string(70, 'x') + " \x81"
                                                             "ber Stra\xE1"
                                                             "e"),
                    {},
                    {"\r\n "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardEdit, AnUnchangedRecordLeavesTheCardByteForByte) {
  EXPECT_EQ(RewriteCard(k30, Record("Ann Lee", "9 Elm St", "Dover, DE 19901"),
                        Record("Ann Lee", "9 Elm St", "Dover, DE 19901")),
            k30);
}

TEST(CardEdit, ANewCardReadsBackWithItsUid) {
  const NameRecord r =
      Record("JOHN A. SMITH", "123 MAIN STREET", "APT 4B", "SPRINGFIELD, IL 62704");
  const std::string card = NewCard(r, "5f0c");
  EXPECT_NE(card.find("\r\nUID:5f0c\r\n"), std::string::npos) << card;
  const ContactFields back = ReadBack(card);
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(back[i], FieldOf(r, i));
}

}  // namespace
}  // namespace tavex
