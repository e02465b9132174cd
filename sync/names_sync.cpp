#include "sync/names_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "console/base/shown_text.h"
#include "exchange/input_error.h"
#include "exchange/vcard_reader.h"
#include "store/names_import.h"
#include "store/names_store.h"
#include "store/record_writer.h"
#include "sync/card_edit.h"

namespace tavex {

namespace {

std::function<void(const char*)>& StepHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

void Step(const char* step) {
  if (StepHook()) StepHook()(step);
}

bool SameRecord(const NameRecord& a, const NameRecord& b) {
  return RecordKey(a) == RecordKey(b);
}

struct Card {
  std::string file;
  const std::string* bytes = nullptr;
  std::uint64_t hash = 0;
  std::optional<NameRecord> record;  // none: it cannot be a record
  std::string name;                  // UTF-8, for the report
  std::string why;
  bool known = false;  // the last sync saw a card of this file
  bool paired = false;
};

// What a card reads as in names.dat, by the import's own layout and conversion.
void ReadCard(Card& card, const Cp437Converter& converter) {
  std::vector<Contact> contacts;
  try {
    contacts = ReadVCardContacts(*card.bytes);
  } catch (const InputError& error) {
    card.why = std::string("not a vCard: ") + error.what();
    return;
  }
  if (contacts.size() != 1) {
    card.why = contacts.empty() ? "no card in the file" : "more than one card in the file";
    return;
  }
  card.name = contacts[0].name;
  const ImportPlan plan = PlanImport(contacts, NamesFile{}, converter);
  if (plan.added.size() == 1) {
    card.record = plan.added[0].record;
  } else if (plan.refused.size() == 1) {
    card.why = plan.refused[0].reason;
  }
}

struct Record {
  int line = 0;
  NameRecord record;
  bool used = false;
};

enum class Was { kSame, kChanged, kGone };

struct Entry {
  const SyncedContact* last = nullptr;
  Card* card = nullptr;  // none: gone from the vdir
  Was card_was = Was::kGone;
  int record = -1;  // index into the records; -1: gone from names.dat
  Was record_was = Was::kGone;
};

std::string Utf8(const Text& t) {
  return Cp437ToUtf8(t);
}

class Planner {
 public:
  Planner(const NamesFile& names, const std::map<std::string, std::string>& cards,
          const Cp437Converter& converter, std::function<std::string()> new_uid)
      : names_(names), new_uid_(std::move(new_uid)) {
    for (const auto& [file, bytes] : cards) {
      Card c;
      c.file = file;
      c.bytes = &bytes;
      c.hash = CardHash(bytes);
      ReadCard(c, converter);
      cards_.emplace(file, std::move(c));
    }
    for (const NamesLine& line : names.lines) {
      if (!line.IsRecord()) continue;
      const int index = static_cast<int>(records_.size());
      records_.push_back({line.number, line.Record(), false});
      by_key_[RecordKey(records_.back().record)].push_back(index);
    }
  }

  SyncPlan Plan(const std::optional<SyncState>& last) {
    std::vector<Entry> entries;
    if (last) {
      entries.reserve(last->contacts.size());
      for (const SyncedContact& c : last->contacts) {
        Entry e;
        e.last = &c;
        if (const auto it = cards_.find(c.file); it != cards_.end()) {
          e.card = &it->second;
          e.card->known = true;
          e.card_was = e.card->hash == c.card ? Was::kSame : Was::kChanged;
        }
        entries.push_back(e);
      }
      // The records as they were, then records that already equal the card as it is now (a
      // sync killed after writing names.dat), then those that look like an edit of one.
      for (Entry& e : entries) Take(e, e.last->record, Was::kSame);
      for (Entry& e : entries) {
        if (e.record < 0 && e.card_was == Was::kChanged && e.card->record) {
          Take(e, *e.card->record, Was::kChanged);
        }
      }
    }
    // New cards that names.dat already holds: the first sync of two copies of one list, or
    // a sync killed after writing one side.
    std::vector<std::pair<Card*, int>> new_pairs;
    for (auto& [file, card] : cards_) {
      if (card.known || !card.record) continue;
      const int r = Unused(RecordKey(*card.record), -1);
      if (r < 0) continue;
      records_[r].used = true;
      card.paired = true;
      new_pairs.emplace_back(&card, r);
    }
    for (Entry& e : entries) {
      if (e.record < 0) TakeEdited(e);
    }

    for (Entry& e : entries) Decide(e);
    for (const auto& [card, r] : new_pairs) Keep(card->file, card->hash, records_[r]);
    for (auto& [file, card] : cards_) {
      if (card.known || card.paired) continue;
      if (!card.record) {
        plan_.changes.push_back({SyncChange::Kind::kLeftOut, false, card.name, card.why});
        continue;
      }
      Append(*card.record, file, card.hash);
      plan_.changes.push_back({SyncChange::Kind::kAdded, false, Utf8(card.record->name), ""});
    }
    for (Record& r : records_) {
      if (r.used) continue;
      r.used = true;
      AddCard(r);
      plan_.changes.push_back({SyncChange::Kind::kAdded, true, Utf8(r.record.name), ""});
    }
    Number();
    return std::move(plan_);
  }

 private:
  // An unused record with this key, the one at `line` when there is a choice.
  int Unused(const std::string& key, int line) {
    const auto it = by_key_.find(key);
    if (it == by_key_.end()) return -1;
    int found = -1;
    for (const int r : it->second) {
      if (records_[r].used) continue;
      if (found < 0 || records_[r].line == line) found = r;
      if (records_[r].line == line) break;
    }
    return found;
  }

  void Take(Entry& e, const NameRecord& record, Was was) {
    const int r = Unused(RecordKey(record), e.last->line);
    if (r < 0) return;
    records_[r].used = true;
    e.record = r;
    e.record_was = was;
  }

  // A record changed in TAVKEY keeps its name, or at least its line and part of its address.
  void TakeEdited(Entry& e) {
    const NameRecord& was = e.last->record;
    int best = -1;
    for (int r = 0; r < static_cast<int>(records_.size()); ++r) {
      const Record& c = records_[r];
      if (c.used || c.record.name != was.name) continue;
      if (best < 0 ||
          std::abs(c.line - e.last->line) < std::abs(records_[best].line - e.last->line))
        best = r;
    }
    if (best < 0) {
      for (int r = 0; r < static_cast<int>(records_.size()); ++r) {
        const Record& c = records_[r];
        if (c.used || c.line != e.last->line) continue;
        for (int i = 1; i < kFieldCount; ++i) {
          if (!FieldOf(was, i).empty() && FieldOf(was, i) == FieldOf(c.record, i)) best = r;
        }
        if (best >= 0) break;
      }
    }
    if (best < 0) return;
    records_[best].used = true;
    e.record = best;
    e.record_was = Was::kChanged;
  }

  void Decide(const Entry& e) {
    const SyncedContact& last = *e.last;
    Record* record = e.record >= 0 ? &records_[e.record] : nullptr;
    Card* card = e.card;
    using K = SyncChange::Kind;
    switch (e.card_was) {
      case Was::kSame:
        if (!record) {
          plan_.removals.push_back(card->file);
          plan_.changes.push_back({K::kRemoved, true, Utf8(last.record.name), ""});
        } else if (e.record_was == Was::kSame) {
          Keep(card->file, card->hash, *record);
        } else {
          const NameRecord& was = card->record ? *card->record : last.record;
          const std::string bytes = RewriteCard(*card->bytes, was, record->record);
          Write(card->file, bytes, *record);
          plan_.before_rewrite.emplace(card->file, last);
          plan_.changes.push_back({K::kChanged, true, Utf8(record->record.name), ""});
        }
        return;
      case Was::kChanged:
        if (!card->record) {
          // Nothing is lost by waiting: the card and the record stay as they are.
          plan_.changes.push_back({K::kLeftOut, false, card->name, card->why});
          if (record) Keep(card->file, last.card, *record, &last.record);
          return;
        }
        if (!record) {
          Append(*card->record, card->file, card->hash);
          plan_.changes.push_back({K::kChangeOverRemoval, false, Utf8(card->record->name), ""});
        } else if (e.record_was == Was::kSame) {
          plan_.lines[record->line] = *card->record;
          record->record = *card->record;
          Keep(card->file, card->hash, *record);
          plan_.changes.push_back({K::kChanged, false, Utf8(card->record->name), ""});
        } else if (SameRecord(record->record, *card->record)) {
          Keep(card->file, card->hash, *record);  // both made the same change
        } else {
          // Both kept: the server's in the record's place, TAVEX's beside it.
          const Record mine = *record;
          plan_.lines[record->line] = *card->record;
          record->record = *card->record;
          Keep(card->file, card->hash, *record);
          plan_.changes.push_back({K::kBothChanged, false, Utf8(card->record->name), ""});
          Append(mine.record, "", 0);
          AddCard(plan_.appended_records.back());
          plan_.changes.push_back({K::kBothChanged, true, Utf8(mine.record.name), ""});
        }
        return;
      case Was::kGone:
        if (!record) return;  // removed on both sides
        if (e.record_was == Was::kSame) {
          plan_.lines[record->line] = std::nullopt;
          plan_.changes.push_back({K::kRemoved, false, Utf8(record->record.name), ""});
        } else {
          AddCard(*record);
          plan_.changes.push_back({K::kChangeOverRemoval, true, Utf8(record->record.name), ""});
        }
        return;
    }
  }

  void Keep(const std::string& file, std::uint64_t hash, const Record& r,
            const NameRecord* as = nullptr) {
    plan_.state.contacts.push_back({file, hash, r.line, as ? *as : r.record});
  }

  void Write(const std::string& file, const std::string& bytes, const Record& r) {
    plan_.writes[file] = bytes;
    Keep(file, CardHash(bytes), r);
  }

  void AddCard(const Record& r) {
    const std::string uid = new_uid_();
    Write(uid + ".vcf", NewCard(r.record, uid), r);
  }

  // A record added to names.dat; the card's file, when it has one, goes into the state.
  void Append(const NameRecord& record, const std::string& file, std::uint64_t hash) {
    plan_.appended.push_back(record);
    // Numbered for now past every line; Number() gives the final line.
    plan_.appended_records.push_back({-static_cast<int>(plan_.appended.size()), record, true});
    if (!file.empty()) Keep(file, hash, plan_.appended_records.back());
  }

  // The lines the records will have in the new names.dat: a removed line closes up the ones
  // below, appended records come after the last line.
  void Number() {
    std::vector<int> removed_before(names_.lines.size() + 2, 0);
    int removed = 0;
    for (const NamesLine& line : names_.lines) {
      removed_before[line.number] = removed;
      const auto it = plan_.lines.find(line.number);
      if (it != plan_.lines.end() && !it->second) ++removed;
    }
    const int last = static_cast<int>(names_.lines.size()) - removed;
    for (SyncedContact& c : plan_.state.contacts) {
      c.line = c.line < 0 ? last - c.line : c.line - removed_before[c.line];
    }
  }

  struct PlanWithAppends : SyncPlan {
    std::vector<Record> appended_records;
  };

  const NamesFile& names_;
  std::function<std::string()> new_uid_;
  std::map<std::string, Card> cards_;
  std::vector<Record> records_;
  std::unordered_map<std::string, std::vector<int>> by_key_;
  PlanWithAppends plan_;
};

}  // namespace

SyncPlan PlanSync(const NamesFile& names, const std::map<std::string, std::string>& cards,
                  const std::optional<SyncState>& last, const Cp437Converter& converter,
                  const std::function<std::string()>& new_uid) {
  SyncPlan plan = Planner(names, cards, converter, new_uid).Plan(last);
  if (last) plan.state.book = last->book;
  return plan;
}

std::string SyncedNamesBytes(const NamesFile& names, const SyncPlan& plan) {
  std::string out;
  out.reserve(names.bytes.size() + 128 * plan.appended.size());
  std::size_t at = 0;
  for (const NamesLine& line : names.lines) {
    const auto it = plan.lines.find(line.number);
    if (it == plan.lines.end()) continue;
    out.append(names.bytes, at, line.begin - at);
    if (it->second) {
      const Text text = RecordLine(*it->second);
      out.append(text, 0, text.size() - 2);                              // without its CR LF
      out.append(names.bytes, line.text_end, line.end - line.text_end);  // the line's own end
    }
    at = line.end;
  }
  out.append(names.bytes, at, names.data_end - at);
  if (!plan.appended.empty()) {
    // Before an end mark, where TAVFIND reads them.
    if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += "\r\n";
    for (const NameRecord& r : plan.appended) out += RecordLine(r);
  }
  out.append(names.bytes, names.data_end, std::string::npos);
  return out;
}

std::string RandomUid() {
  unsigned char b[16] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b)) {
    if (fd >= 0) close(fd);
    throw SyncError("cannot read /dev/urandom for a new card's UID");
  }
  close(fd);
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string uid;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
    uid += kHex[b[i] >> 4];
    uid += kHex[b[i] & 15];
  }
  return uid;
}

SyncPlan SyncNames(const std::string& dir, Vdir& vdir, const NamesSyncOptions& options) {
  const Cp437Converter converter;
  std::optional<SyncState> last;
  SyncPlan plan;
  bool line_feeds = false;
  // Under TAVKEY's save lock from the reading of names.dat to its writing, so that no save of
  // TAVKEY falls between them.
  const auto sync = [&](const NamesFile& names) -> std::optional<std::string> {
    if (names.HasBareLineFeeds()) {
      line_feeds = true;
      return std::nullopt;
    }
    last = LoadSyncState(dir);
    plan = PlanSync(names, vdir.ReadAll(), last, converter, RandomUid);
    plan.state.book = options.book;
    if (options.dry_run) return std::nullopt;
    const std::size_t total = plan.writes.size() + plan.removals.size();
    std::size_t done = 0;
    for (const auto& [file, bytes] : plan.writes) {
      Step("card");
      vdir.Write(file, bytes);
      if (options.progress) options.progress(++done, total);
    }
    for (const std::string& file : plan.removals) {
      Step("card");
      vdir.Remove(file);
      if (options.progress) options.progress(++done, total);
    }
    if (!plan.ChangesNames()) return std::nullopt;
    Step("names");
    return SyncedNamesBytes(names, plan);
  };
  if (options.dry_run) {
    sync(LoadNames(dir));
  } else {
    NamesStore(
        dir, options.busy ? options.busy : [] {})
        .RewriteWhole(sync);
  }
  if (line_feeds) {
    throw SyncError("names.dat has LF line ends; convert it in tavkey (choice B) first");
  }
  if (options.dry_run) return plan;

  const std::string path = dir + "/" + kSyncStateFileName;
  if (!last || WriteSyncState(*last) != WriteSyncState(plan.state)) {
    Step("state");
    SaveSyncState(dir, plan.state);
  } else {
    // Nothing to write: the file's time alone says when the last sync finished.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  }
  return plan;
}

namespace {

// A rewritten card the server changed between the two runs of vdirsyncer is the server's again
// in the vdir. Its state goes back to what the last sync saw, so that the next one finds the
// contact changed on both sides.
void KeepChangesMadeMeanwhile(const std::string& dir, Vdir& vdir, const SyncPlan& plan) {
  const std::map<std::string, std::string> cards = vdir.ReadAll();
  SyncState state = plan.state;
  bool changed = false;
  for (SyncedContact& c : state.contacts) {
    const auto written = plan.writes.find(c.file);
    const auto before = plan.before_rewrite.find(c.file);
    if (written == plan.writes.end() || before == plan.before_rewrite.end()) continue;
    const auto now = cards.find(c.file);
    if (now != cards.end() && now->second == written->second) continue;  // went up as written
    c.card = before->second.card;
    c.record = before->second.record;
    changed = true;
  }
  if (changed) {
    Step("state");
    SaveSyncState(dir, state);
  }
}

}  // namespace

SyncPlan SyncWithServer(const std::string& dir, CardServer& server, Vdir& vdir,
                        const NamesSyncOptions& options) {
  const auto phase = [&](const char* what) {
    if (options.phase) options.phase(what);
  };
  phase("fetching the server's changes");
  server.Sync();
  phase("bringing names.dat and the cards into step");
  SyncPlan plan = SyncNames(dir, vdir, options);
  if (!options.dry_run && plan.ChangesCards()) {
    phase("sending the changes to the server");
    try {
      server.Sync();
    } catch (const SyncError& error) {
      throw SyncError(std::string(error.what()) +
                      "; names.dat is in step, and what the server did not take is sent by the "
                      "next sync");
    }
    if (!plan.before_rewrite.empty()) KeepChangesMadeMeanwhile(dir, vdir, plan);
  }
  return plan;
}

void SetSyncStepHook(std::function<void(const char* step)> hook) {
  StepHook() = std::move(hook);
}

std::string DescribeChange(const SyncChange& change) {
  // A name from the server goes to the terminal: its control characters are shown, not sent.
  SyncChange c = change;
  c.name = ShownText(change.name);
  c.why = EscapedText(change.why);
  const std::string where = c.on_server ? "server" : "names.dat";
  using K = SyncChange::Kind;
  switch (c.kind) {
    case K::kAdded:
      return where + ": added " + c.name;
    case K::kChanged:
      return where + ": changed " + c.name;
    case K::kRemoved:
      return where + ": removed " + c.name;
    case K::kBothChanged:
      return where + ": " + c.name +
             (c.on_server ? " added, TAVEX's version of a contact also changed on the server"
                          : " changed as on the server; TAVEX's version is kept beside it");
    case K::kChangeOverRemoval:
      return where + ": kept " + c.name +
             (c.on_server ? ", changed in TAVEX and removed on the server"
                          : ", changed on the server and removed in TAVEX");
    case K::kLeftOut:
      return "names.dat: left out " + (c.name.empty() ? std::string("a card") : c.name) + ": " +
             c.why;
  }
  return where;
}

}  // namespace tavex
