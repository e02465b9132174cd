// Arbitrary text through the reading of address lines back into their parts (what the vCard,
// CSV and abook exports do with every record) and through the layout of those parts. The
// parts are those the former reading by std::regex found, they hold no line break, and
// laying them out again gives fields without one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/charset.h"
#include "exchange/postal_layout.h"
#include "exchange/tests/export_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (tavex::FindInvalidUtf8(bytes) != std::string_view::npos) return 0;
  // Four lines split at LF; the first byte, when it is a digit, picks a home country.
  std::array<std::string, 4> lines;
  std::size_t at = 0;
  for (int i = 0; i < 4 && at <= bytes.size(); ++i) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    lines[i] = std::string(bytes.substr(at, end - at));
    at = end + 1;
  }
  for (std::string& line : lines) {
    if (line.find('\r') != std::string::npos) return 0;
  }
  tavex::LayoutSettings settings;
  if (!bytes.empty() && bytes[0] >= '0' && bytes[0] <= '9') {
    settings.home_country = tavex::PostalFormats()[(bytes[0] - '0') * 5].code;
  }
  const tavex::PostalAddress a = tavex::AddressOfLines(lines, settings);
  const tavex::PostalAddress before = tavex::reference::AddressOfLines(lines, settings);
  if (a.street != before.street || a.city != before.city || a.region != before.region ||
      a.postcode != before.postcode || a.country != before.country) {
    std::abort();
  }
  for (const std::string* part : {&a.city, &a.region, &a.postcode, &a.country}) {
    if (part->find('\n') != std::string::npos) std::abort();
  }
  tavex::Contact contact;
  contact.name = "x";
  contact.address = a;
  for (const std::string& field : tavex::LayOut(contact, settings).fields) {
    if (field.find_first_of("\r\n") != std::string::npos) std::abort();
    if (tavex::FindInvalidUtf8(field) != std::string_view::npos) std::abort();
  }
  return 0;
}
