#include "exchange/contact_reader.h"

#include <gtest/gtest.h>

#include "console/testing/test_text.h"
#include "exchange/input_error.h"

namespace tavex {
namespace {

using namespace std::string_literals;
using testing::Utf16Le;

TEST(ReadContacts, TellsTheFormatFromTheContent) {
  const std::pair<std::string, ContactFormat> cases[] = {
      {"\r\n  \r\nbegin:vcard\r\nFN:A\r\nEND:VCARD\r\n", ContactFormat::kVCard},
      {"# abook addressbook file\n\n[format]\nprogram=abook\n\n[0]\nname=A\n",
       ContactFormat::kAbook},
      {"\xEF\xBB\xBFName;City\r\nA;B\r\n", ContactFormat::kCsv},
      // Excel's "Unicode text": UTF-16 with TABs.
      {Utf16Le("Name\tCity\r\nA\tB\r\n"), ContactFormat::kCsv},
  };
  for (const auto& [bytes, format] : cases) {
    const ContactList list = ReadContacts(bytes);
    EXPECT_EQ(list.format, format) << bytes;
    ASSERT_EQ(list.contacts.size(), 1u) << bytes;
    EXPECT_EQ(list.contacts[0].name, "A") << bytes;
  }
}

TEST(ReadContacts, RefusesWhatIsNoneOfThem) {
  const std::string cases[] = {
      "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n",  // a names.dat
      "",
      "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n\0"s,
      std::string(kMaxImportBytes + 1, '\n'),
  };
  for (const std::string& bytes : cases) {
    EXPECT_THROW(ReadContacts(bytes), InputError) << bytes.substr(0, 40);
  }
}

}  // namespace
}  // namespace tavex
