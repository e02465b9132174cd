#include "store/names_import.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

#include "console/base/text.h"
#include "store/record_writer.h"

namespace tavex {

namespace {}  // namespace

ImportPlan PlanImport(const std::vector<Contact>& contacts, const NamesFile& names,
                      const Cp437Converter& converter, const ImportSettings& settings) {
  const Romaniser romaniser;
  std::unordered_map<std::string, int> existing;
  for (const NamesLine& line : names.lines) {
    if (line.IsRecord()) existing.emplace(RecordKey(line.Record()), line.number);
  }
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
        t = converter.Convert(romaniser.Romanise(r.before[i]));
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
      if (const auto it = existing.find(RecordKey(r.record)); it != existing.end()) {
        refused.reason = "a duplicate of line " + std::to_string(it->second) + " of names.dat";
        refused.duplicate = true;
      }
    }
    if (refused.reason.empty()) {
      if (!r.changed) r.before = {};  // only the report of a change needs it
      plan.added.push_back(std::move(r));
    } else {
      plan.refused.push_back(std::move(refused));
    }
  }
  return plan;
}

std::string AppendedBytes(const NamesFile& names, const std::vector<ImportedRecord>& records) {
  std::string added = names.LastLineOpen() ? "\r\n" : "";
  for (const ImportedRecord& r : records) added += RecordLine(r.record);
  // Before an end mark, where TAVFIND reads them.
  return names.bytes.substr(0, names.data_end) + added + names.bytes.substr(names.data_end);
}

ImportResult ImportContacts(NamesStore& store, const std::vector<Contact>& contacts, bool write,
                            ImportPlan& plan, const ImportSettings& settings) {
  const Cp437Converter converter;
  ImportResult result = ImportResult::kDone;
  auto rewrite = [&](const NamesFile& names) -> std::optional<std::string> {
    if (names.HasBareLineFeeds()) {
      result = ImportResult::kLineFeeds;
      return std::nullopt;
    }
    plan = PlanImport(contacts, names, converter, settings);
    if (!write || plan.added.empty()) return std::nullopt;
    return AppendedBytes(names, plan.added);
  };
  if (write) {
    store.RewriteWhole(rewrite);
  } else {
    rewrite(LoadNames(store.dir()));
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
