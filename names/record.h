// A record of the names file: a name and four address lines, and the one table that says what
// each field is called and how it is asked for.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"

namespace tavex {

inline constexpr const char* kNamesFileName = "names.dat";

struct NameRecord {
  Text name;
  Text address1;
  Text address2;
  Text address3;
  Text address4;
};

inline constexpr int kFieldCount = 5;

struct FieldInfo {
  Text NameRecord::*member;
  const char* label;   // as a card names it, without padding: "Name", "Address #1", ...
  const char* prompt;  // how TAVKEY asks for it
};

// In file order.
inline const std::array<FieldInfo, kFieldCount> kFields = {{
    {&NameRecord::name, "Name", "Enter the Name: "},
    {&NameRecord::address1, "Address #1", "Enter Address #1: "},
    {&NameRecord::address2, "Address #2", "Enter Address #2: "},
    {&NameRecord::address3, "Address #3", "Enter Address #3: "},
    {&NameRecord::address4, "Address #4", "Enter Address #4: "},
}};

inline Text& FieldOf(NameRecord& record, int index) {
  return record.*kFields[index].member;
}
inline const Text& FieldOf(const NameRecord& record, int index) {
  return record.*kFields[index].member;
}

// The record's five fields as one key, for telling records alike: no field holds a NUL.
inline void AppendKeyField(std::string& key, std::string_view field) {
  key += field;
  key += '\0';
}
inline std::string RecordKey(const NameRecord& record) {
  std::string key;
  for (int i = 0; i < kFieldCount; ++i) AppendKeyField(key, FieldOf(record, i));
  return key;
}

// The record of a line's fields in file order; missing ones stay empty, extra ones are
// dropped.
inline NameRecord RecordOfFields(const std::vector<Text>& fields) {
  NameRecord record;
  for (std::size_t i = 0; i < kFields.size() && i < fields.size(); ++i) {
    record.*kFields[i].member = fields[i];
  }
  return record;
}

}  // namespace tavex
