// The postal formats of the countries most written to: which parts of an address go on which
// line after the street, in which order, and how the country is recognised and written. The
// facts are the posts' own addressing rules (see the README); the table is data, in one place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace tavex {

struct PostalFormat {
  const char* code;     // ISO 3166-1 alpha-2; "" for the default
  const char* alpha3;   // ISO 3166-1 alpha-3
  const char* english;  // the country line in English capitals, for a country given as its code
  // Other names it is written as, in English and its own languages, '|' between them, folded
  // as FoldCountryName folds.
  const char* names;
  // The lines after the name: %S the street lines, %C locality, %R region, %Z postcode,
  // '\n' between lines. What stands between two parts is written only when both are there.
  const char* layout;
  const char* postcode_prefix;  // written before a postcode that lacks it ("L-"), or ""
  const char* postcode;  // a postcode as a regular expression (of the forms postal_layout reads)
};

// The format for an address in no known country: the locality, the region after a comma,
// then the postcode ("Springfield, IL 62704"), the street lines above.
const PostalFormat& DefaultPostalFormat();

// The format of a country written by its ISO code (alpha-2 or alpha-3) or by a name in
// English or in a language of its own; nullptr when it is not known.
const PostalFormat* FindPostalFormat(std::string_view country);

// Whether `country` is written as the format's two-letter ISO code rather than as a name.
bool IsCountryCode(const PostalFormat& format, std::string_view country);

// Lower case, without blanks and punctuation: "U.S.A." as "usa", "Österreich" as "österreich".
// A name outside ASCII loads the Unicode module; without it, only its ASCII letters are folded.
std::string FoldCountryName(std::string_view name);

const std::vector<PostalFormat>& PostalFormats();

}  // namespace tavex
