// The writers against the ones they replaced (exchange/tests/export_reference.h), record by
// record, on generated records of every shape an export meets: the benchmark files' shapes,
// code page 437 letters and control bytes, empty fields, "City, ST ZIP" with its comma, each
// country of the postal table in its own layout and spellings, and arbitrary bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/contact_writers.h"
#include "exchange/cp437_conversion.h"
#include "exchange/postal_formats.h"
#include "exchange/postal_layout.h"
#include "exchange/tests/export_reference.h"

namespace tavex {
namespace {

std::string Pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[random() % from.size()];
}

std::string Digits(std::mt19937& random, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('0' + random() % 10);
  return out;
}

// As bench/make_names.sh writes them: a plain name or "Last, First N", a street, an
// apartment, a place with or without its comma, USA.
std::vector<RecordFields> BenchRecords(bool mixed) {
  std::mt19937 random(7);
  const std::vector<std::string> first =
      mixed ? std::vector<std::string>{"mArgaret", "wiLLiam", "ElIzabeth", "jonAthan"}
            : std::vector<std::string>{"Margaret", "William", "Elizabeth", "Jonathan"};
  const std::vector<std::string> last =
      mixed ? std::vector<std::string>{"M\x81ller", "J\x82r\x94me",
                                       "\x8E"
                                       "rnst",
                                       "\x99sterberg", "\x9Alrich"}
            : std::vector<std::string>{"Smith", "Jones", "Miller", "Brown"};
  const std::vector<std::string> town = {"Springfield", "Riverside", "Fairview", "Salem"};
  const std::vector<std::string> state = {"IL", "CA", "OH", "TX", "NY"};
  std::vector<RecordFields> out;
  for (int i = 1; i <= 1000; ++i) {
    const std::string number = std::to_string(i);
    std::string name = Pick(random, first) + " " + number + " " + Pick(random, last);
    if (i % 7 == 0) name = Pick(random, last) + ", " + Pick(random, first) + " " + number;
    const std::string street =
        std::to_string(i % 9000 + 1) + (mixed ? " oAK StReet" : " Oak Street");
    const std::string zip = Digits(random, 5);
    std::string place = Pick(random, town) + " " + Pick(random, state) + " " + zip;
    if (mixed || i % 3 == 0) place = Pick(random, town) + ", " + Pick(random, state) + " " + zip;
    RecordFields r = {name, "Apartment " + std::to_string(i % 300), street, place, "USA"};
    r[1].swap(r[2]);
    if (mixed) {
      r[2].clear();
      if (i % 2 == 0) r[4].clear();
    }
    out.push_back(r);
  }
  return out;
}

// A postcode in the shape of the format's pattern, for the patterns of the table.
std::string PostcodeFor(const PostalFormat& f, std::mt19937& random) {
  std::string out;
  const std::string_view p = f.postcode;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p.substr(i).starts_with("[0-9]")) {
      int n = 1;
      i += 4;
      if (i + 1 < p.size() && p[i + 1] == '{') {
        n = p[i + 2] - '0';
        i = p.find('}', i);
      }
      out += Digits(random, n);
    } else if (p.substr(i).starts_with("[A-Za-z]")) {
      int n = 1;
      i += 7;
      if (i + 1 < p.size() && p[i + 1] == '{') {
        n = p[i + 2] - '0';
        i = p.find('}', i);
      }
      for (int k = 0; k < n; ++k) out += static_cast<char>('A' + random() % 26);
    } else if (p.substr(i).starts_with("[A-Za-z0-9]")) {
      i += 10;
      out += static_cast<char>('A' + random() % 26);
    } else if (p[i] == ' ' || p[i] == '-') {
      out += p[i];
    }
  }
  return out;
}

// Every country of the table laid out by its own format, its name spelt in each way the table
// knows it, then the same lines out of their order, without the region, with the postcode
// of the wrong shape or prefixed, with blanks doubled and with double blanks made single.
std::vector<RecordFields> CountryRecords() {
  std::mt19937 random(11);
  const Cp437Converter converter;
  std::vector<RecordFields> out;
  std::vector<const PostalFormat*> formats;
  for (const PostalFormat& f : PostalFormats()) formats.push_back(&f);
  formats.push_back(&DefaultPostalFormat());
  for (const PostalFormat* f : formats) {
    std::vector<std::string> spellings = {f->code, f->alpha3, f->english, ""};
    for (std::string_view names = f->names; !names.empty();) {
      const std::size_t bar = names.find('|');
      spellings.emplace_back(names.substr(0, bar));
      names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
    }
    for (std::size_t spelling = 0; spelling < spellings.size(); ++spelling) {
      const std::string& country = spellings[spelling];
      // Each way of writing the country once; the ways of writing the lines with its code and
      // its first name.
      const int variants = spelling == 0 || spelling == 4 ? 6 : 1;
      for (int variant = 0; variant < variants; ++variant) {
        Contact c;
        c.name = "Ann " + std::to_string(variant) + " Example";
        c.address.street = variant == 3 ? "1 High Street\nFlat 2" : "1 High Street";
        c.address.city = variant == 4 ? "Saint-Jean, le Vieux" : "Springfield";
        c.address.region = variant == 1 ? "" : variant == 5 ? "Springfield" : "Westshire";
        c.address.postcode =
            variant == 2 ? Digits(random, 1 + random() % 8) : PostcodeFor(*f, random);
        if (variant == 4 && *f->postcode_prefix) c.address.postcode.insert(0, f->postcode_prefix);
        c.address.country = country;
        const ContactFields fields = LayOut(c, {}).fields;
        RecordFields r;
        for (std::size_t i = 0; i < 5; ++i) r[i] = converter.Convert(fields[i]).bytes;
        out.push_back(r);
        RecordFields shuffled = r;
        std::shuffle(shuffled.begin() + 1, shuffled.end(), random);
        out.push_back(shuffled);
        RecordFields blanks = r;
        for (std::size_t i = 1; i < 5; ++i) {
          if (const std::size_t at = blanks[i].find(' '); at != std::string::npos) {
            blanks[i].insert(at, "  ");
          }
          if (variant == 5) blanks[i] = "  " + blanks[i] + "\t";
        }
        out.push_back(blanks);
        RecordFields squeezed = r;
        for (std::size_t i = 1; i < 5; ++i) {
          for (std::size_t at; (at = squeezed[i].find("  ")) != std::string::npos;) {
            squeezed[i].erase(at, 1);
          }
        }
        out.push_back(squeezed);
      }
    }
  }
  return out;
}

// Names with titles, suffixes, commas, blanks and TABs; addresses of the default format.
std::vector<RecordFields> NameRecords() {
  const std::vector<std::string> names = {"Dr. Jane Q. Doe PhD",
                                          "John Smith, Jr.",
                                          "Smith, John",
                                          "Mrs  Ann   Lee",
                                          " Madonna ",
                                          "Dr. Who",
                                          "Prof. Dr. A B C Jr. III",
                                          "a,b,c",
                                          "Mr.",
                                          "Jr.",
                                          "Lee, Jr.",
                                          "\tTab\tName\t",
                                          "",
                                          "Herr Max Mustermann",
                                          "O'Neil, Pat, Sr.",
                                          "Ren\x82 Dubois",
                                          "x, ",
                                          ", y"};
  std::vector<RecordFields> out;
  for (const std::string& name : names) {
    out.push_back({name, "123 MAIN STREET", "APT 4B", "SPRINGFIELD, IL 62704", ""});
    out.push_back({name, "", "", "", ""});
  }
  return out;
}

// Any byte in any field: separators, quotes, escapes, control bytes, code page letters, and
// lines long enough to fold.
std::vector<RecordFields> ByteRecords() {
  std::mt19937 random(13);
  const std::string common = "aZ09 ,;\"\\^-/.\t";
  std::vector<RecordFields> out;
  for (int n = 0; n < 1500; ++n) {
    RecordFields r;
    for (std::string& field : r) {
      const int size =
          random() % 4 == 0 ? 0 : static_cast<int>(random() % (n % 50 == 0 ? 200 : 24));
      for (int i = 0; i < size; ++i) {
        field += random() % 3 == 0 ? static_cast<char>(random() % 256)
                                   : common[random() % common.size()];
      }
    }
    if (n % 5 == 0)
      r[4] = Pick(random, {"USA", "Deutschland", "FRANCE", "jp", "U.S.A.",
                           "Espa\xA4"
                           "a"});
    out.push_back(r);
  }
  return out;
}

struct Shape {
  const char* name;
  std::vector<RecordFields> (*records)();
};

struct Writer {
  const char* name;
  std::function<void(RecordWriter&, std::string&, const RecordView&, std::int64_t)> write;
  std::function<void(std::string&, const RecordFields&, std::int64_t, const LayoutSettings&)>
      reference;
};

struct Home {
  const char* name;
  const char* country;
};

void PrintTo(const Shape& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const Writer& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const Home& c, std::ostream* os) {
  *os << c.name;
}

std::string Shown(const RecordFields& r) {
  std::string out;
  for (const std::string& field : r) {
    out += '[';
    for (const char c : field) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7F) {
        out += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    }
    out += ']';
  }
  return out;
}

class SameBytesAsBefore : public ::testing::TestWithParam<std::tuple<Shape, Writer, Home>> {};

TEST_P(SameBytesAsBefore, RecordByRecord) {
  const auto& [shape, writer, home] = GetParam();
  const LayoutSettings layout{home.country};
  RecordWriter ours(layout);
  const std::vector<RecordFields> records = shape.records();
  ASSERT_FALSE(records.empty());
  int wrong = 0;
  std::int64_t number = 0;
  for (const RecordFields& r : records) {
    // One writer for every record, as on a thread of the export: what it keeps from one
    // record must not reach the next.
    std::string now, before;
    writer.write(ours, now, {r[0], r[1], r[2], r[3], r[4]}, number);
    writer.reference(before, r, number, layout);
    ++number;
    if (now != before && ++wrong <= 3) {
      ADD_FAILURE() << "record " << Shown(r) << "\n now: " << now << "\n was: " << before;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << records.size() << " records";
}

const Writer kWriters[] = {
    {"google_csv",
     [](RecordWriter& w, std::string& out, const RecordView& r, std::int64_t) {
       w.AppendCsvRow(out, r, CsvColumns::kGoogle);
     },
     [](std::string& out, const RecordFields& r, std::int64_t, const LayoutSettings& l) {
       reference::AppendCsvRow(out, r, CsvColumns::kGoogle, l);
     }},
    {"thunderbird_csv",
     [](RecordWriter& w, std::string& out, const RecordView& r, std::int64_t) {
       w.AppendCsvRow(out, r, CsvColumns::kThunderbird);
     },
     [](std::string& out, const RecordFields& r, std::int64_t, const LayoutSettings& l) {
       reference::AppendCsvRow(out, r, CsvColumns::kThunderbird, l);
     }},
    {"vcard3",
     [](RecordWriter& w, std::string& out, const RecordView& r, std::int64_t) {
       w.AppendVCard(out, r, 3);
     },
     [](std::string& out, const RecordFields& r, std::int64_t, const LayoutSettings& l) {
       reference::AppendVCard(out, r, 3, l);
     }},
    {"vcard4",
     [](RecordWriter& w, std::string& out, const RecordView& r, std::int64_t) {
       w.AppendVCard(out, r, 4);
     },
     [](std::string& out, const RecordFields& r, std::int64_t, const LayoutSettings& l) {
       reference::AppendVCard(out, r, 4, l);
     }},
    {"abook",
     [](RecordWriter& w, std::string& out, const RecordView& r, std::int64_t n) {
       w.AppendAbookEntry(out, r, n);
     },
     [](std::string& out, const RecordFields& r, std::int64_t n, const LayoutSettings& l) {
       reference::AppendAbookEntry(out, r, n, l);
     }},
};

INSTANTIATE_TEST_SUITE_P(
    Export, SameBytesAsBefore,
    ::testing::Combine(::testing::Values(Shape{"bench_plain", [] { return BenchRecords(false); }},
                                         Shape{"bench_mixed", [] { return BenchRecords(true); }},
                                         Shape{"countries", CountryRecords},
                                         Shape{"names", NameRecords}, Shape{"bytes", ByteRecords}),
                       ::testing::ValuesIn(kWriters),
                       ::testing::Values(Home{"no_home", ""}, Home{"home_DE", "DE"},
                                         Home{"home_US", "US"}, Home{"home_HU", "HU"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
             std::get<2>(info.param).name;
    });

// The whole files as the writers of whole lists make them.
TEST(SameBytesAsBefore, WholeLists) {
  std::vector<RecordFields> records = NameRecords();
  const std::vector<RecordFields> countries = CountryRecords();
  records.insert(records.end(), countries.begin(), countries.begin() + 200);
  EXPECT_TRUE(WriteCsv(records) == reference::WriteCsv(records, CsvColumns::kGoogle, {}));
  EXPECT_TRUE(WriteVCards(records, 4) == reference::WriteVCards(records, 4, {}));
  EXPECT_TRUE(WriteAbook(records) == reference::WriteAbook(records, {}));
}

}  // namespace
}  // namespace tavex
