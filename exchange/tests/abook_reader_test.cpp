#include "exchange/abook_reader.h"

#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace tavex {
namespace {

TEST(ReadAbookContacts, NumberedSectionsAreContacts) {
  const auto contacts = ReadAbookContacts(
      "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n"
      "[0]\nname=John Smith\nemail=john@example.com\naddress=12 Main St\naddress2=Apt 4B\n"
      "city=Springfield\nstate=IL\nzip=62704\ncountry=USA\n\n"
      "[1]\nname=Jürgen Groß\ncity=München\nzip=80331\n");
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].line, 8);
  EXPECT_EQ(LayOutContact(contacts[0]),
            (ContactFields{"John Smith", "12 Main St", "Apt 4B", "Springfield, IL 62704", "USA"}));
  EXPECT_EQ(LayOutContact(contacts[1]),
            (ContactFields{"Jürgen Groß", "München 80331", "", "", ""}));
}

TEST(ReadAbookContacts, RefusesLinesThatAreNoEntries) {
  struct Case {
    const char* text;
    int line;
  } const cases[] = {
      {"[format]\n[0]\nname=A\njust words\n", 4},
      {"name=A\n[0]\n", 1},
      {"[0]\nname=Ren\xE9\n", 2},
  };
  for (const Case& c : cases) {
    const auto error = testing::ReadErrorOf([&] { ReadAbookContacts(c.text); });
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
  }
}

TEST(LooksLikeAbook, OnlyTheFirstEntryDecides) {
  EXPECT_TRUE(LooksLikeAbook("# abook\n\n[format]\n"));
  EXPECT_TRUE(LooksLikeAbook("[3]\nname=x\n"));
  EXPECT_FALSE(LooksLikeAbook("Name,City\n[0]\n"));
  EXPECT_FALSE(LooksLikeAbook("[settings]\n"));
}

}  // namespace
}  // namespace tavex
