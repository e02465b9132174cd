#include "exchange/postal_formats.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "exchange/unicode_loader.h"

namespace tavex {

namespace {

// Sources, by country: the Universal Postal Union's addressing guides, the EU's
// Interinstitutional Style Guide (9.1.5, the member states' postcodes), Canada Post's and
// PostNL's addressing guidelines, USPS Publication 28, Royal Mail's, Australia Post's, Japan
// Post's and Correios' rules for addressing. Where a post asks for capitals, the table does
// not: the lines keep the case they were written in.
const std::vector<PostalFormat> kFormats = {
    // North America: locality, region and postcode on one line.
    {"US", "USA", "UNITED STATES",
     "unitedstates|unitedstatesofamerica|usa|us|america|estadosunidos|étatsunis|vereinigtestaaten",
     "%S\n%C, %R %Z", "", "[0-9]{5}(-[0-9]{4})?"},
    // One space before the province, two before the postal code.
    {"CA", "CAN", "CANADA", "canada", "%S\n%C %R  %Z", "",
     "[A-Za-z][0-9][A-Za-z] ?[0-9][A-Za-z][0-9]"},
    {"MX", "MEX", "MEXICO", "mexico|méxico|mexique", "%S\n%Z %C, %R", "", "[0-9]{5}"},
    // The British Isles: the post town, then the postcode on a line of its own.
    {"GB", "GBR", "UNITED KINGDOM",
     "unitedkingdom|uk|greatbritain|britain|england|scotland|wales|northernireland|royaumeuni|"
     "vereinigteskönigreich",
     "%S\n%C\n%Z", "", "[A-Za-z]{1,2}[0-9][A-Za-z0-9]? ?[0-9][A-Za-z]{2}"},
    // The county under the town, the Eircode alone above the country.
    {"IE", "IRL", "IRELAND", "ireland|éire|eire|irland|irlande", "%S\n%C\n%R\n%Z", "",
     "[A-Za-z0-9]{3} ?[A-Za-z0-9]{4}"},
    // Western and central Europe: the postcode before the locality, no region.
    {"DE", "DEU", "GERMANY", "germany|deutschland|allemagne|alemania|germania|niemcy", "%S\n%Z %C",
     "", "[0-9]{5}"},
    {"AT", "AUT", "AUSTRIA", "austria|österreich|oesterreich|autriche", "%S\n%Z %C", "",
     "[0-9]{4}"},
    {"CH", "CHE", "SWITZERLAND", "switzerland|schweiz|suisse|svizzera|svizra|suiza", "%S\n%Z %C",
     "", "[0-9]{4}"},
    {"LI", "LIE", "LIECHTENSTEIN", "liechtenstein", "%S\n%Z %C", "", "[0-9]{4}"},
    {"FR", "FRA", "FRANCE", "france|frankreich|francia", "%S\n%Z %C", "", "[0-9]{2} ?[0-9]{3}"},
    {"MC", "MCO", "MONACO", "monaco", "%S\n%Z %C", "", "[0-9]{5}"},
    {"BE", "BEL", "BELGIUM", "belgium|belgië|belgie|belgique|belgien|belgica|bélgica", "%S\n%Z %C",
     "", "[0-9]{4}"},
    // Two spaces between the postcode and the town.
    {"NL", "NLD", "NETHERLANDS",
     "netherlands|thenetherlands|nederland|holland|paysbas|niederlande|paísesbajos|paisesbajos",
     "%S\n%Z  %C", "", "[0-9]{4} ?[A-Za-z]{2}"},
    {"LU", "LUX", "LUXEMBOURG", "luxembourg|luxemburg|lëtzebuerg|letzebuerg", "%S\n%Z %C", "L-",
     "(L-)?[0-9]{4}"},
    // The province on a line of its own under the town.
    {"ES", "ESP", "SPAIN", "spain|españa|espana|espagne|spanien|spagna|hiszpania", "%S\n%Z %C\n%R",
     "", "[0-9]{5}"},
    {"PT", "PRT", "PORTUGAL", "portugal", "%S\n%Z %C", "", "[0-9]{4}-[0-9]{3}"},
    // The province's abbreviation after the town.
    {"IT", "ITA", "ITALY", "italy|italia|italie|italien|włochy|wlochy", "%S\n%Z %C %R", "",
     "[0-9]{5}"},
    {"SM", "SMR", "SAN MARINO", "sanmarino", "%S\n%Z %C", "", "[0-9]{5}"},
    {"GR", "GRC", "GREECE", "greece|ελλάδα|ελλαδα|ellada|hellas|griechenland|grèce|grecia",
     "%S\n%Z %C", "", "[0-9]{3} ?[0-9]{2}"},
    {"MT", "MLT", "MALTA", "malta", "%S\n%C\n%Z", "", "[A-Za-z]{3} ?[0-9]{4}"},
    {"CY", "CYP", "CYPRUS", "cyprus|κύπρος|κυπρος|kypros|zypern|chypre", "%S\n%Z %C", "CY-",
     "(CY-)?[0-9]{4}"},
    // The Nordic countries.
    {"SE", "SWE", "SWEDEN", "sweden|sverige|suède|suede|schweden|suecia|szwecja", "%S\n%Z %C", "",
     "[0-9]{3} ?[0-9]{2}"},
    {"NO", "NOR", "NORWAY", "norway|norge|noreg|norvège|norwegen|noruega", "%S\n%Z %C", "",
     "[0-9]{4}"},
    {"DK", "DNK", "DENMARK", "denmark|danmark|dänemark|danemark|dinamarca", "%S\n%Z %C", "",
     "[0-9]{4}"},
    {"FI", "FIN", "FINLAND", "finland|suomi|finnland|finlande|finlandia", "%S\n%Z %C", "",
     "[0-9]{5}"},
    {"IS", "ISL", "ICELAND", "iceland|ísland|island", "%S\n%Z %C", "", "[0-9]{3}"},
    // Central and eastern Europe.
    {"PL", "POL", "POLAND", "poland|polska|pologne|polen|polonia", "%S\n%Z %C", "",
     "[0-9]{2}-[0-9]{3}"},
    // Two spaces between the postcode and the town.
    {"CZ", "CZE", "CZECHIA",
     "czechia|czechrepublic|česko|cesko|českárepublika|ceskarepublika|tschechien", "%S\n%Z  %C", "",
     "[0-9]{3} ?[0-9]{2}"},
    {"SK", "SVK", "SLOVAKIA", "slovakia|slovensko|slowakei|slovaquie", "%S\n%Z %C", "",
     "[0-9]{3} ?[0-9]{2}"},
    // The town first, the street under it, the postcode on a line of its own.
    {"HU", "HUN", "HUNGARY", "hungary|magyarország|magyarorszag|ungarn|hongrie|węgry|wegry",
     "%C\n%S\n%Z", "", "[0-9]{4}"},
    {"SI", "SVN", "SLOVENIA", "slovenia|slovenija|slowenien", "%S\n%Z %C", "", "[0-9]{4}"},
    {"HR", "HRV", "CROATIA", "croatia|hrvatska|kroatien|croatie", "%S\n%Z %C", "HR-",
     "(HR-)?[0-9]{5}"},
    {"RO", "ROU", "ROMANIA", "romania|românia|rumänien|roumanie", "%S\n%Z %C\n%R", "", "[0-9]{6}"},
    {"BG", "BGR", "BULGARIA", "bulgaria|българия|bulgarien|bulgarie", "%S\n%Z %C", "", "[0-9]{4}"},
    {"EE", "EST", "ESTONIA", "estonia|eesti|estland", "%S\n%Z %C", "", "[0-9]{5}"},
    // The postcode after the town and a comma.
    {"LV", "LVA", "LATVIA", "latvia|latvija|lettland|lettonie", "%S\n%C, %Z", "LV-",
     "(LV-)?[0-9]{4}"},
    {"LT", "LTU", "LITHUANIA", "lithuania|lietuva|litauen|lituanie", "%S\n%Z %C", "LT-",
     "(LT-)?[0-9]{5}"},
    // The locality, the region and the postcode each on a line.
    {"RU", "RUS", "RUSSIA", "russia|russianfederation|россия|rossiya|rossija|russland|russie",
     "%S\n%C\n%R\n%Z", "", "[0-9]{6}"},
    {"UA", "UKR", "UKRAINE", "ukraine|україна|ukraina|ukrayina", "%S\n%C\n%R\n%Z", "", "[0-9]{5}"},
    // The district, then the province after a slash.
    {"TR", "TUR", "TURKEY", "turkey|türkiye|turkiye|türkei|turquie", "%S\n%Z %C/%R", "",
     "[0-9]{5}"},
    {"IL", "ISR", "ISRAEL", "israel|ישראל", "%S\n%C %Z", "", "[0-9]{5}([0-9]{2})?"},
    // East Asia, written in Latin letters: small to large, the postcode last.
    {"JP", "JPN", "JAPAN", "japan|日本|nihon|nippon|japon|japón", "%S\n%C, %R %Z", "",
     "[0-9]{3}-?[0-9]{4}"},
    {"CN", "CHN", "CHINA", "china|中国|中華人民共和國|zhongguo|chine", "%S\n%C, %R %Z", "",
     "[0-9]{6}"},
    {"KR", "KOR", "SOUTH KOREA",
     "southkorea|korea|republicofkorea|대한민국|한국|corée|coréedusud|südkorea", "%S\n%C, %R %Z",
     "", "[0-9]{5}"},
    {"TW", "TWN", "TAIWAN", "taiwan|臺灣|台灣|台湾", "%S\n%C, %R %Z", "", "[0-9]{3}([0-9]{2,3})?"},
    {"HK", "HKG", "HONG KONG", "hongkong|香港", "%S\n%C\n%R", "", "^$"},
    {"SG", "SGP", "SINGAPORE", "singapore|singapur|新加坡", "%S\n%C %Z", "", "[0-9]{6}"},
    {"MY", "MYS", "MALAYSIA", "malaysia", "%S\n%Z %C\n%R", "", "[0-9]{5}"},
    {"TH", "THA", "THAILAND", "thailand|ประเทศไทย|thaïlande", "%S\n%C\n%R %Z", "", "[0-9]{5}"},
    {"ID", "IDN", "INDONESIA", "indonesia|indonésie|indonesien", "%S\n%C %Z\n%R", "", "[0-9]{5}"},
    {"IN", "IND", "INDIA", "india|भारत|bharat|inde|indien", "%S\n%C %Z\n%R", "",
     "[0-9]{3} ?[0-9]{3}"},
    // Oceania: locality, state and postcode on one line.
    {"AU", "AUS", "AUSTRALIA", "australia|australien|australie", "%S\n%C %R %Z", "", "[0-9]{4}"},
    {"NZ", "NZL", "NEW ZEALAND", "newzealand|aotearoa|neuseeland", "%S\n%C %Z", "", "[0-9]{4}"},
    // South America: Brazil's town and state, then the CEP alone.
    {"BR", "BRA", "BRAZIL", "brazil|brasil|brésil|bresil|brasilien", "%S\n%C - %R\n%Z", "",
     "[0-9]{5}-?[0-9]{3}"},
    {"AR", "ARG", "ARGENTINA", "argentina|argentine|argentinien", "%S\n%Z %C\n%R", "",
     "[A-Za-z]?[0-9]{4}([A-Za-z]{3})?"},
    {"CL", "CHL", "CHILE", "chile|chili", "%S\n%Z %C\n%R", "", "[0-9]{7}"},
    {"ZA", "ZAF", "SOUTH AFRICA", "southafrica|suidafrika|südafrika|afriquedusud", "%S\n%C\n%Z", "",
     "[0-9]{4}"},
};

// A postcode of a country the table does not know: digits, perhaps in two groups.
const PostalFormat kDefault = {"", "", "", "", "%S\n%C, %R %Z", "", "[0-9]{3,}(?:[ -][0-9]+)?"};

// Looked up by a view, so that a line folded on the stack is looked up without a string.
struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

using FormatIndex =
    std::unordered_map<std::string, const PostalFormat*, FoldedHash, std::equal_to<>>;

const FormatIndex& Index() {
  static const auto* index = [] {
    auto* map = new FormatIndex;
    for (const PostalFormat& f : kFormats) {
      map->emplace(FoldCountryName(f.code), &f);
      map->emplace(FoldCountryName(f.alpha3), &f);
      map->emplace(FoldCountryName(f.english), &f);
      std::string_view names = f.names;
      while (!names.empty()) {
        const std::size_t bar = names.find('|');
        map->emplace(std::string(names.substr(0, bar)), &f);
        names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      }
    }
    return map;
  }();
  return *index;
}

// No name in the table folds to more bytes than this.
constexpr std::size_t kLongestFolded = 64;

}  // namespace

std::string FoldCountryName(std::string_view name) {
  // Most names are ASCII: folded without ICU, which is loaded only for the others.
  bool ascii = true;
  for (const char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (!ascii) {
    if (const UnicodeModule* module = LoadedUnicodeModule()) {
      module->fold_name(name, out);
      return out;
    }
  }
  // Without the module the bytes outside ASCII stay as they are, so that a name still meets
  // the table's way of writing it in small letters.
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               static_cast<unsigned char>(c) >= 0x80) {
      out += c;
    }
  }
  return out;
}

const PostalFormat& DefaultPostalFormat() {
  return kDefault;
}

const PostalFormat* FindPostalFormat(std::string_view country) {
  const auto& index = Index();
  // The export asks this of a line of every record: an ASCII line is folded on the stack.
  char folded[kLongestFolded];
  std::size_t n = 0;
  bool ascii = true;
  for (const char c : country) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      if (n == kLongestFolded) return nullptr;
      folded[n++] = lower;
    }
  }
  if (ascii) {
    if (n == 0) return nullptr;
    const auto it = index.find(std::string_view(folded, n));
    return it == index.end() ? nullptr : it->second;
  }
  const std::string whole = FoldCountryName(country);
  if (whole.empty()) return nullptr;
  const auto it = index.find(whole);
  return it == index.end() ? nullptr : it->second;
}

bool IsCountryCode(const PostalFormat& format, std::string_view country) {
  const std::string folded = FoldCountryName(country);
  // Three letters are often the name as people write it ("USA"); two are a code.
  return folded == FoldCountryName(format.code);
}

const std::vector<PostalFormat>& PostalFormats() {
  return kFormats;
}

}  // namespace tavex
