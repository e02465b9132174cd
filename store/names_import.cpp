#include "store/names_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "console/base/text.h"
#include "names/names_parser.h"
#include "names/record_finder.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

// What only the report of a change needs goes once the plan is made.
void Finish(ImportPlan& plan) {
  for (ImportedRecord& r : plan.added) {
    if (!r.changed) r.before = {};
  }
}

// The records of the contacts that would be added, each with the first line of names.dat
// found to hold the same (0 while none is).
class DuplicateCheck {
 public:
  explicit DuplicateCheck(const std::vector<ImportedRecord>& added)
      : added_(added), first_line_(added.size(), 0) {}
  // The lines where names.dat was found to hold each, in the order of the additions.
  void Found(const std::vector<std::int64_t>& first_lines) {
    for (std::size_t i = 0; i < first_line_.size() && i < first_lines.size(); ++i) {
      if (first_line_[i] == 0) first_line_[i] = first_lines[i];
    }
  }
  // A record of names.dat in memory, at its line.
  void See(const NameRecord& record, std::int64_t line) {
    if (added_.empty()) return;
    if (by_key_.empty()) {
      // Only hashes are kept beside the records, sorted to be looked up.
      by_key_.reserve(added_.size());
      for (std::size_t i = 0; i < added_.size(); ++i) {
        by_key_.emplace_back(Hash(RecordKey(added_[i].record)), i);
      }
      std::sort(by_key_.begin(), by_key_.end());
    }
    const std::string key = RecordKey(record);
    const std::size_t hash = Hash(key);
    for (auto it =
             std::lower_bound(by_key_.begin(), by_key_.end(), std::pair(hash, std::size_t{0}));
         it != by_key_.end() && it->first == hash; ++it) {
      if (first_line_[it->second] == 0 && RecordKey(added_[it->second].record) == key) {
        first_line_[it->second] = line;
      }
    }
  }
  // Reads names.dat for them, as NamesStore::WholeRead.
  void Read(int fd, std::uint64_t size, NamesFacts& facts) {
    const FoundRecords found =
        FindRecords(fd, size, added_.size(),
                    [this](std::size_t i) -> const NameRecord& { return added_[i].record; });
    Found(found.first_lines);
    facts.data_end = found.data_end;
    facts.bare_line_feeds = found.bare_line_feeds;
    facts.last_line_open = found.last_line_open;
  }
  // Moves the additions that names.dat already holds to the refused, in the order of the file;
  // plan.added is the list the check was made for.
  void Refuse(ImportPlan& plan) const {
    if (std::all_of(first_line_.begin(), first_line_.end(),
                    [](std::int64_t l) { return l == 0; })) {
      return;
    }
    std::vector<ImportedRecord> added;
    std::vector<RefusedContact> duplicates;
    for (std::size_t i = 0; i < plan.added.size(); ++i) {
      ImportedRecord& r = plan.added[i];
      if (first_line_[i] == 0) {
        added.push_back(std::move(r));
        continue;
      }
      duplicates.push_back(
          {r.line, r.before[0],
           "a duplicate of line " + std::to_string(first_line_[i]) + " of names.dat", true});
    }
    plan.added = std::move(added);
    std::vector<RefusedContact> refused;
    refused.reserve(plan.refused.size() + duplicates.size());
    std::merge(std::make_move_iterator(plan.refused.begin()),
               std::make_move_iterator(plan.refused.end()),
               std::make_move_iterator(duplicates.begin()),
               std::make_move_iterator(duplicates.end()), std::back_inserter(refused),
               [](const RefusedContact& a, const RefusedContact& b) { return a.line < b.line; });
    plan.refused = std::move(refused);
  }

 private:
  static std::size_t Hash(std::string_view text) { return std::hash<std::string_view>()(text); }

  const std::vector<ImportedRecord>& added_;
  std::vector<std::int64_t> first_line_;  // of names.dat that holds each, 0 while none does
  std::vector<std::pair<std::size_t, std::size_t>> by_key_;  // hash of the record, index
};

// Each contact's record or refusal, before the duplicates of names.dat are looked for.
ImportPlan PlanContacts(const std::vector<Contact>& contacts, const Cp437Converter& converter,
                        const ImportSettings& settings) {
  // Made at the first field that needs it: loading ICU's transliterators costs more than a
  // small import of Latin text takes.
  std::optional<Romaniser> romaniser;
  ImportPlan plan;
  for (const Contact& contact : contacts) {
    ImportedRecord r;
    r.line = contact.line;
    LaidOutContact laid_out = LayOut(contact, settings.layout);
    r.before = laid_out.fields;
    r.notes = std::move(laid_out.notes);
    RefusedContact refused{contact.line, r.before[0], contact.refusal, false};
    bool empty = true;
    for (int i = 1; i < kFieldCount; ++i) empty &= r.before[i].empty();
    if (empty && !r.before[0].empty() && !settings.keep_empty) {
      plan.skipped.push_back({contact.line, r.before[0]});
      continue;
    }
    empty &= r.before[0].empty();
    for (int i = 0; i < kFieldCount && refused.reason.empty(); ++i) {
      Cp437Text t = converter.Convert(r.before[i]);
      if (!t.missing.empty() && t.control == 0 && !settings.strict) {
        // Another script: in Latin letters first, then into the code page as any text.
        if (!romaniser) romaniser.emplace();
        t = converter.Convert(romaniser->Romanise(r.before[i]));
        t.changed = true;
        r.romanised[i] = true;
      }
      if (!t.missing.empty() && t.control != 0) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02Xh", t.control);
        refused.reason = std::string(kFields[i].label) + " holds " + t.missing +
                         ", which code page 437 has only as the control byte " + byte + " (" +
                         ControlByteName(t.control) + ")";
      } else if (!t.missing.empty()) {
        refused.reason = std::string(kFields[i].label) + " holds " + t.missing +
                         ", which code page 437 cannot hold";
      }
      FieldOf(r.record, i) = t.bytes;
      r.changed |= t.changed;
    }
    if (refused.reason.empty() && empty) refused.reason = "an empty contact";
    if (refused.reason.empty()) {
      Text notice;
      if (UnstorableField(r.record, &notice) >= 0) refused.reason = Cp437ToUtf8(notice);
    }
    if (refused.reason.empty() && RecordLine(r.record).size() - 2 > kMaxTextLength) {
      refused.reason = "a record longer than " + std::to_string(kMaxTextLength) + " bytes";
    }
    if (refused.reason.empty()) {
      // Until the duplicates are known, a refusal may still need the name.
      if (!r.changed) {
        for (int i = 1; i < kFieldCount; ++i) std::string().swap(r.before[i]);
      }
      plan.added.push_back(std::move(r));
    } else {
      plan.refused.push_back(std::move(refused));
    }
  }
  return plan;
}

}  // namespace

ImportPlan PlanImport(const std::vector<Contact>& contacts, const NamesFile& names,
                      const Cp437Converter& converter, const ImportSettings& settings) {
  ImportPlan plan = PlanContacts(contacts, converter, settings);
  DuplicateCheck check(plan.added);
  for (const NamesLine& line : names.lines) {
    if (line.IsRecord()) check.See(line.Record(), line.number);
  }
  check.Refuse(plan);
  Finish(plan);
  return plan;
}

ImportResult ImportContacts(NamesStore& store, const std::vector<Contact>& contacts, bool write,
                            ImportPlan& plan, const ImportSettings& settings) {
  const Cp437Converter converter;
  ImportResult result = ImportResult::kDone;
  plan = PlanContacts(contacts, converter, settings);
  DuplicateCheck check(plan.added);
  const auto read = [&](int fd, std::uint64_t size, NamesFacts& facts) {
    check.Read(fd, size, facts);
  };
  const auto added = [&](const NamesFacts* facts) -> std::optional<std::string> {
    if (facts && facts->bare_line_feeds) {
      result = ImportResult::kLineFeeds;
      return std::nullopt;
    }
    check.Refuse(plan);
    Finish(plan);
    if (!write || plan.added.empty()) return std::nullopt;
    std::string bytes = facts && facts->last_line_open ? "\r\n" : "";
    for (const ImportedRecord& r : plan.added) bytes += RecordLine(r.record);
    return bytes;
  };
  if (write) {
    store.AddRecords(read, added);
  } else {
    const std::optional<NamesFacts> facts = store.ReadWhole(read);
    added(facts ? &*facts : nullptr);
  }
  return result;
}

ImportResult ImportContacts(const std::string& dir, const std::vector<Contact>& contacts,
                            bool write, const std::function<void()>& busy, ImportPlan& plan,
                            const ImportSettings& settings) {
  NamesStore store(dir, busy);
  return ImportContacts(store, contacts, write, plan, settings);
}

}  // namespace tavex
