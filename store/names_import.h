// What an import adds to names.dat and what it refuses, worked out against the file as it is,
// and the one atomic write that adds it all.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/contact.h"
#include "exchange/contact_reader.h"
#include "exchange/cp437_conversion.h"
#include "exchange/postal_layout.h"
#include "exchange/romanisation.h"
#include "names/record.h"
#include "store/names_store.h"

namespace tavex {

struct ImportedRecord {
  int line = 0;  // of the contact in its file
  NameRecord record;
  Text text;             // the record's line as names.dat gets it, CR LF included
  ContactFields before;  // the fields before the code page conversion, when it changed any
  bool changed = false;  // the conversion changed some field
  std::array<bool, 5> romanised{};  // the field was written in Latin letters first
  std::vector<std::string> notes;   // what the layout joined or left out
};

struct RefusedContact {
  int line = 0;
  std::string name;  // UTF-8, as the file has it
  std::string reason;
  bool duplicate = false;
};

struct SkippedContact {
  int line = 0;
  std::string name;
};

struct ImportPlan {
  std::vector<ImportedRecord> added;
  std::vector<RefusedContact> refused;
  std::vector<SkippedContact> skipped;  // no postal address
};

struct ImportSettings {
  LayoutSettings layout;
  bool strict = false;      // refuse text code page 437 cannot hold instead of romanising it
  bool keep_empty = false;  // bring in contacts without a postal address too
  // Records looked for in one reading of names.dat; smaller only where tests cross its edges.
  std::size_t batch = std::size_t{1} << 19;
};

// Each contact laid out and converted, a field code page 437 cannot hold romanised first
// (unless strict); skipped when it has no postal address (unless keep_empty); refused when it
// is empty, when a field has no form in code page 437 or none that names.dat can store, when
// its line would be too long for TAVFIND, or when names.dat already holds the same record.
ImportPlan PlanImport(const std::vector<Contact>& contacts, const NamesFile& names,
                      const Cp437Converter& converter, const ImportSettings& settings = {});

enum class ImportResult { kDone, kLineFeeds };

// What an import tells, a contact at a time in the order of the file, as it goes.
class ImportReport {
 public:
  virtual ~ImportReport() = default;
  virtual void Added(const ImportedRecord& added) = 0;  // `before` only where it changed
  virtual void Refused(const RefusedContact& refused) = 0;
  virtual void Skipped(const SkippedContact& skipped) = 0;
};

// As below, reading `contacts` as a stream, told to `report` a contact at a time: memory
// does not grow with the contacts. The records they would add are looked for in names.dat a
// batch at a time (a reading of names.dat each, none when it holds nothing), and the first
// lines of more than one batch wait in an unnamed scratch file beside it. The contacts are
// read through once for that and once more for the report and the records written, which go
// into the new file as they are made.
ImportResult ImportContacts(NamesStore& store, const ContactPass& contacts, bool write,
                            ImportReport& report, const ImportSettings& settings = {});

// Plans against names.dat of `dir` and, when `write` is set, adds the records in one step
// under the lock TAVKEY saves with (`busy` is called once when another holds it); through
// `store`, whose fault_file() names the file of a fault. A file
// with LF line ends is left alone. Faults end through FatalError with names.dat as it was.
ImportResult ImportContacts(NamesStore& store, const std::vector<Contact>& contacts, bool write,
                            ImportPlan& plan, const ImportSettings& settings = {});
ImportResult ImportContacts(const std::string& dir, const std::vector<Contact>& contacts,
                            bool write, const std::function<void()>& busy, ImportPlan& plan,
                            const ImportSettings& settings = {});

}  // namespace tavex
