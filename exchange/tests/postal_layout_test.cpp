#include "exchange/postal_layout.h"

#include <gtest/gtest.h>

#include "exchange/postal_formats.h"

namespace tavex {
namespace {

// Each country's lines as its post's addressing rules give them, for the parts an address
// book keeps.
struct CountryCase {
  const char* name;
  PostalAddress address;
  std::array<std::string, 4> lines;
};

void PrintTo(const CountryCase& c, std::ostream* os) {
  *os << c.name;
}

class CountryLayouts : public ::testing::TestWithParam<CountryCase> {};

TEST_P(CountryLayouts, FollowThePostsRules) {
  Contact contact;
  contact.name = "A";
  contact.address = GetParam().address;
  const ContactFields f = LayOutContact(contact);
  EXPECT_EQ((std::array<std::string, 4>{f[1], f[2], f[3], f[4]}), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, CountryLayouts,
    ::testing::Values(
        CountryCase{"DE",
                    {"", "", "Unter den Linden 77", "Berlin", "Berlin", "10117", "DE"},
                    {"Unter den Linden 77", "10117 Berlin", "GERMANY", ""}},
        CountryCase{
            "FR",
            {"", "Bât. B", "12 rue de la Paix", "Paris", "Île-de-France", "75002", "France"},
            {"12 rue de la Paix", "Bât. B", "75002 Paris", "France"}},
        CountryCase{
            "ES: the province under the town",
            {"", "", "Calle de Alcalá 50", "Alcalá de Henares", "Madrid", "28014", "España"},
            {"Calle de Alcalá 50", "28014 Alcalá de Henares", "Madrid", "España"}},
        CountryCase{"ES: a province named as its town is written once",
                    {"", "", "Calle Mayor 1", "Madrid", "Madrid", "28013", "Spain"},
                    {"Calle Mayor 1", "28013 Madrid", "Spain", ""}},
        CountryCase{"SE",
                    {"", "", "Storgatan 1", "Göteborg", "", "411 14", "Sverige"},
                    {"Storgatan 1", "411 14 Göteborg", "Sverige", ""}},
        CountryCase{"PL",
                    {"", "", "ul. Długa 5", "Gdańsk", "pomorskie", "80-827", "Polska"},
                    {"ul. Długa 5", "80-827 Gdańsk", "Polska", ""}},
        CountryCase{"BE",
                    {"", "", "Rue du Marché 4", "Gent", "", "9000", "Belgium"},
                    {"Rue du Marché 4", "9000 Gent", "Belgium", ""}},
        CountryCase{
            "NL: two spaces before the town",
            {"", "", "Keizersgracht 1", "Amsterdam", "Noord-Holland", "1015 CJ", "Nederland"},
            {"Keizersgracht 1", "1015 CJ  Amsterdam", "Nederland", ""}},
        CountryCase{"GB: the postcode on a line of its own",
                    {"", "", "10 Downing Street", "London", "Greater London", "SW1A 2AA", "GB"},
                    {"10 Downing Street", "London", "SW1A 2AA", "UNITED KINGDOM"}},
        CountryCase{"US",
                    {"", "", "1600 Amphitheatre Pkwy", "Mountain View", "CA", "94043", "USA"},
                    {"1600 Amphitheatre Pkwy", "Mountain View, CA 94043", "USA", ""}},
        CountryCase{"CA: two spaces before the postal code",
                    {"", "", "24 Sussex Drive", "Ottawa", "ON", "K1M 1M4", "Canada"},
                    {"24 Sussex Drive", "Ottawa ON  K1M 1M4", "Canada", ""}},
        CountryCase{"JP in Latin letters",
                    {"", "", "1-1 Marunouchi", "Chiyoda-ku", "Tokyo", "100-0005", "Japan"},
                    {"1-1 Marunouchi", "Chiyoda-ku, Tokyo 100-0005", "Japan", ""}},
        CountryCase{"BR: the CEP alone under town and state",
                    {"", "", "Rua Augusta, 100", "São Paulo", "SP", "01310-100", "Brasil"},
                    {"Rua Augusta, 100", "São Paulo - SP", "01310-100", "Brasil"}},
        CountryCase{"HU: the town above the street",
                    {"", "", "Virág tér 3.", "Budapest", "", "1037", "Magyarország"},
                    {"Budapest", "Virág tér 3.", "1037", "Magyarország"}},
        CountryCase{"LU: L- before the postcode",
                    {"", "", "2 rue Sigismond", "Luxembourg", "", "2537", "LU"},
                    {"2 rue Sigismond", "L-2537 Luxembourg", "LUXEMBOURG", ""}},
        CountryCase{"IT: the province after the town",
                    {"", "", "Via Roma 1", "Torino", "TO", "10121", "Italia"},
                    {"Via Roma 1", "10121 Torino TO", "Italia", ""}},
        CountryCase{"a country not in the table: the default",
                    {"", "", "1 Main Rd", "Suva", "Central", "", "Fiji"},
                    {"1 Main Rd", "Suva, Central", "Fiji", ""}},
        CountryCase{"no country: the default",
                    {"", "", "45 Oak Avenue", "Riverside", "CA", "92501", ""},
                    {"45 Oak Avenue", "Riverside, CA 92501", "", ""}}));

TEST(FindPostalFormat, KnowsCodesAndNamesInEnglishAndTheirOwnLanguages) {
  for (const char* name : {"DE", "deu", "Germany", "Deutschland", " deutschland "}) {
    const PostalFormat* f = FindPostalFormat(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_STREQ(f->code, "DE") << name;
  }
  EXPECT_STREQ(FindPostalFormat("ÖSTERREICH")->code, "AT");
  EXPECT_STREQ(FindPostalFormat("U.S.A.")->code, "US");
  EXPECT_STREQ(FindPostalFormat("España")->code, "ES");
  EXPECT_STREQ(FindPostalFormat("Россия")->code, "RU");
  EXPECT_EQ(FindPostalFormat("Atlantis"), nullptr);
  EXPECT_EQ(FindPostalFormat(""), nullptr);
  EXPECT_GE(PostalFormats().size(), 40u);
}

Contact WorkContact() {
  Contact c;
  c.name = "Jane Doe";
  c.prefix = "Dr.";
  c.company = "ACME GmbH";
  c.work = true;
  c.address = {"",      "",           "Hauptstraße 1\nHinterhaus\n3. OG", "München", "Bayern",
               "80331", "Deutschland"};
  return c;
}

TEST(LayOut, CompanyUnderTheNameAndWhatDoesNotFitGoesInOrder) {
  // Six lines for four fields: the street lines are joined first, from the bottom.
  const LaidOutContact out = LayOut(WorkContact(), {});
  EXPECT_EQ(out.fields,
            (ContactFields{"Dr. Jane Doe", "ACME GmbH", "Hauptstraße 1, Hinterhaus, 3. OG",
                           "80331 München", "Deutschland"}));
  EXPECT_EQ(out.notes, (std::vector<std::string>{
                           "region \"Bayern\" left out: addresses in DE are written without it",
                           "street lines joined for lack of room: \"Hinterhaus\" and \"3. OG\"",
                           "street lines joined for lack of room: \"Hauptstraße 1\" and "
                           "\"Hinterhaus, 3. OG\""}));
}

TEST(LayOut, RegionLineThenCompanyGoWhenJoiningIsNotEnough) {
  Contact c = WorkContact();
  c.address = {"", "", "Calle Mayor 1", "Alcalá de Henares", "Madrid", "28801", "España"};
  c.lines.reset();
  const LaidOutContact out = LayOut(c, {});
  EXPECT_EQ(out.fields, (ContactFields{"Dr. Jane Doe", "ACME GmbH", "Calle Mayor 1",
                                       "28801 Alcalá de Henares", "España"}));
  EXPECT_EQ(out.notes, (std::vector<std::string>{"region left out for lack of room: \"Madrid\""}));
  c.address.street = "Calle Mayor 1\nPiso 2";
  c.address.region.clear();
  c.address.country = "Brasil";
  c.address.city = "Campinas";
  c.address.region = "SP";
  c.address.postcode = "13010-000";
  const LaidOutContact br = LayOut(c, {});
  EXPECT_EQ(br.fields, (ContactFields{"Dr. Jane Doe", "Calle Mayor 1, Piso 2", "Campinas - SP",
                                      "13010-000", "Brasil"}));
  EXPECT_EQ(br.notes.back(), "company left out for lack of room: \"ACME GmbH\"");
}

TEST(LayOut, TitleAndCompanyRules) {
  Contact c;
  c.name = "Mr. Tom Lee";
  c.prefix = "Mr.";
  c.company = "Lee & Co";  // a home address: no company line
  c.address = {"", "", "1 Elm St", "Dayton", "OH", "45402", ""};
  EXPECT_EQ(LayOutContact(c),
            (ContactFields{"Mr. Tom Lee", "1 Elm St", "Dayton, OH 45402", "", ""}));
  Contact only_company;
  only_company.company = "ACME Corp";
  only_company.work = true;
  only_company.address.city = "Springfield";
  EXPECT_EQ(LayOutContact(only_company), (ContactFields{"ACME Corp", "Springfield", "", "", ""}));
}

TEST(LayOut, HomeCountryLineIsLeftOutAndLaysOutAddressesWithoutACountry) {
  Contact c;
  c.name = "A";
  c.address = {"", "", "Hauptstraße 1", "Berlin", "", "10115", "Deutschland"};
  const LaidOutContact home = LayOut(c, {"DE"});
  EXPECT_EQ(home.fields, (ContactFields{"A", "Hauptstraße 1", "10115 Berlin", "", ""}));
  EXPECT_EQ(home.notes,
            (std::vector<std::string>{"country \"Deutschland\" left out: the home country"}));
  c.address.country.clear();
  EXPECT_EQ(LayOut(c, {"DE"}).fields, home.fields);
  // Another country keeps its line.
  c.address.country = "France";
  EXPECT_EQ(LayOut(c, {"DE"}).fields[3], "France");
}

TEST(LayOut, GivenLinesAreKeptAndTheCompanyOnlyWhereItFits) {
  Contact c = WorkContact();
  c.lines = std::vector<std::string>{"Hauptstraße 1", "80331 München", "", ""};
  EXPECT_EQ(LayOutContact(c),
            (ContactFields{"Dr. Jane Doe", "ACME GmbH", "Hauptstraße 1", "80331 München", ""}));
  c.lines = std::vector<std::string>{"a", "b", "c", "d", "e"};
  const LaidOutContact out = LayOut(c, {});
  EXPECT_EQ(out.fields, (ContactFields{"Dr. Jane Doe", "a", "b", "c", "d, e"}));
  EXPECT_EQ(out.notes, (std::vector<std::string>{"company left out for lack of room: \"ACME GmbH\"",
                                                 "lines past the fourth joined onto it: \"e\""}));
}

struct LinesCase {
  const char* name;
  std::array<std::string, 4> lines;
  PostalAddress parts;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

class LinesIntoParts : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesIntoParts, ByTheFormatOfTheCountryLine) {
  const PostalAddress a = AddressOfLines(GetParam().lines, {});
  const PostalAddress& e = GetParam().parts;
  EXPECT_EQ(a.street, e.street);
  EXPECT_EQ(a.city, e.city);
  EXPECT_EQ(a.region, e.region);
  EXPECT_EQ(a.postcode, e.postcode);
  EXPECT_EQ(a.country, e.country);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, LinesIntoParts,
    ::testing::Values(
        LinesCase{"US",
                  {"1600 Amphitheatre Pkwy", "Mountain View, CA 94043", "US", ""},
                  {"", "", "1600 Amphitheatre Pkwy", "Mountain View", "CA", "94043", "US"}},
        LinesCase{"no country",
                  {"123 MAIN STREET", "APT 4B", "SPRINGFIELD, IL 62704", ""},
                  {"", "", "123 MAIN STREET\nAPT 4B", "SPRINGFIELD", "IL", "62704", ""}},
        LinesCase{"DE",
                  {"Unter den Linden 77", "10117 Berlin", "Deutschland", ""},
                  {"", "", "Unter den Linden 77", "Berlin", "", "10117", "Deutschland"}},
        LinesCase{"FR",
                  {"12 rue de la Paix", "75002 Paris", "FRANCE", ""},
                  {"", "", "12 rue de la Paix", "Paris", "", "75002", "FRANCE"}},
        LinesCase{"ES with its province",
                  {"Calle de Alcalá 50", "28014 Madrid", "Madrid", "España"},
                  {"", "", "Calle de Alcalá 50", "Madrid", "Madrid", "28014", "España"}},
        LinesCase{"ES without it",
                  {"Calle Mayor 1", "28013 Madrid", "Spain", ""},
                  {"", "", "Calle Mayor 1", "Madrid", "", "28013", "Spain"}},
        LinesCase{"SE",
                  {"Storgatan 1", "411 14 Göteborg", "Sverige", ""},
                  {"", "", "Storgatan 1", "Göteborg", "", "411 14", "Sverige"}},
        LinesCase{"PL",
                  {"ul. Długa 5", "m. 3", "80-827 Gdańsk", "Polska"},
                  {"", "", "ul. Długa 5\nm. 3", "Gdańsk", "", "80-827", "Polska"}},
        LinesCase{"BE",
                  {"Rue du Marché 4", "9000 Gent", "België", ""},
                  {"", "", "Rue du Marché 4", "Gent", "", "9000", "België"}},
        LinesCase{"NL",
                  {"Keizersgracht 1", "1015 CJ  Amsterdam", "NETHERLANDS", ""},
                  {"", "", "Keizersgracht 1", "Amsterdam", "", "1015 CJ", "NETHERLANDS"}},
        LinesCase{"GB",
                  {"10 Downing Street", "London", "SW1A 2AA", "United Kingdom"},
                  {"", "", "10 Downing Street", "London", "", "SW1A 2AA", "United Kingdom"}},
        LinesCase{"CA",
                  {"24 Sussex Drive", "Ottawa ON  K1M 1M4", "CANADA", ""},
                  {"", "", "24 Sussex Drive", "Ottawa", "ON", "K1M 1M4", "CANADA"}},
        LinesCase{"JP",
                  {"1-1 Marunouchi", "Chiyoda-ku, Tokyo 100-0005", "Japan", ""},
                  {"", "", "1-1 Marunouchi", "Chiyoda-ku", "Tokyo", "100-0005", "Japan"}},
        LinesCase{"BR",
                  {"Rua Augusta, 100", "São Paulo - SP", "01310-100", "Brasil"},
                  {"", "", "Rua Augusta, 100", "São Paulo", "SP", "01310-100", "Brasil"}},
        LinesCase{"lines no format reads stay in the street",
                  {"Box 7", "somewhere", "", ""},
                  {"", "", "Box 7\nsomewhere", "", "", "", ""}}));

TEST(AddressOfLines, LinesWithoutACountryAreReadByTheHomeCountrysFormat) {
  const std::array<std::string, 4> lines = {"Hauptstraße 1", "10115 Berlin", "", ""};
  const PostalAddress home = AddressOfLines(lines, {"DE"});
  EXPECT_EQ(home.street, "Hauptstraße 1");
  EXPECT_EQ(home.city, "Berlin");
  EXPECT_EQ(home.postcode, "10115");
  EXPECT_EQ(home.country, "");
  // Without it the default format cannot read them, and they stay street lines.
  EXPECT_EQ(AddressOfLines(lines, {}).street, "Hauptstraße 1\n10115 Berlin");
}

}  // namespace
}  // namespace tavex
