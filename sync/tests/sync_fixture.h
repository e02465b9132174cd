// An address folder with a vdir beside it, for the tests of the sync: names.dat edited as
// TAVKEY would, cards as the server would leave them, and both sides read back as records.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/testing/temp_dir.h"
#include "exchange/vcard_reader.h"
#include "names/names_parser.h"
#include "store/names_import.h"
#include "store/record_writer.h"
#include "sync/names_sync.h"
#include "sync/vdir.h"

namespace tavex::testing {

// A card as a phone would keep it: phones, e-mail and a photo besides what TAVEX shows.
inline std::string FullCard(const std::string& uid, const std::string& name,
                            const std::string& street, const std::string& city) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name +
         "\r\nTEL;TYPE=cell:+1 555 0100\r\nEMAIL;TYPE=work:" + uid +
         "@example.org\r\nADR;TYPE=home:;;" + street + ";" + city +
         ";IL;62704;\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////\r\n"
         " /////////////////////////w==\r\nNOTE:met at the fair\r\nEND:VCARD\r\n";
}

// The names.dat line of such a card.
inline std::string LineOf(const std::string& name, const std::string& street,
                          const std::string& city) {
  return name + "," + street + ",\"" + city + ", IL 62704\",,";
}

// Cards as the record lines they read as, sorted.
inline std::vector<std::string> RecordsOfCards(const std::map<std::string, std::string>& cards) {
  const Cp437Converter converter;
  std::vector<std::string> out;
  for (const auto& [file, bytes] : cards) {
    const ImportPlan plan = PlanImport(ReadVCardContacts(bytes), NamesFile{}, converter);
    for (const ImportedRecord& r : plan.added) {
      const Text line = RecordLine(r.record);
      out.push_back(line.substr(0, line.size() - 2));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class SyncFolderFixture {
 public:
  // The vdir in `cards` of the folder.
  explicit SyncFolderFixture(const std::string& cards = "cards")
      : cards_(cards), vdir_(dir_.File(cards)) {
    std::filesystem::create_directories(dir_.File(cards));
  }

  const std::string& dir() const { return dir_.path(); }
  FolderVdir& vdir() { return vdir_; }
  const TempDir& folder() const { return dir_; }

  void WriteNames(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    dir_.Write("names.dat", bytes);
  }
  std::vector<std::string> NamesLines() const {
    const NamesFile names = ParseNames(dir_.Read("names.dat"));
    std::vector<std::string> out;
    for (const NamesLine& l : names.lines) out.push_back(names.LineText(l));
    return out;
  }
  void WriteCard(const std::string& file, const std::optional<std::string>& bytes) {
    if (bytes) {
      dir_.Write(cards_ + "/" + file, *bytes);
    } else {
      std::filesystem::remove(dir_.File(cards_ + "/" + file));
    }
  }
  std::string Card(const std::string& file) const { return dir_.Read(cards_ + "/" + file); }

  // Both sides as sorted record lines.
  std::vector<std::string> NamesRecords() const {
    const NamesFile names = ParseNames(dir_.Read("names.dat"));
    std::vector<std::string> out;
    for (const NamesLine& l : names.lines) {
      if (!l.IsRecord()) continue;
      const Text line = RecordLine(l.Record());
      out.push_back(line.substr(0, line.size() - 2));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> CardRecords() { return RecordsOfCards(vdir_.ReadAll()); }

  NamesSyncOptions Options(bool dry_run) const {
    NamesSyncOptions options;
    options.book = "http://127.0.0.1/book/";
    options.dry_run = dry_run;
    return options;
  }
  SyncPlan Sync(bool dry_run = false) { return SyncNames(dir_.path(), vdir_, Options(dry_run)); }
  SyncPlan SyncThrough(CardServer& server) {
    return SyncWithServer(dir_.path(), server, vdir_, Options(false));
  }

  // Every file of the folder with its bytes and time of change, to show that nothing was
  // written.
  std::map<std::string, std::pair<std::string, std::int64_t>> Snapshot() const {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (!e.is_regular_file()) continue;
      struct stat st {};
      stat(e.path().c_str(), &st);
      const std::string name = e.path().string().substr(dir_.path().size());
      // The state's time says when the last sync ran; vdirsyncer keeps its own status.
      if (name == "/names.sync" || name.starts_with("/carddav/status/")) continue;
      out[name] = {Slurp(e.path()),
                   std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
  }

 private:
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TempDir dir_{"tavex-sync"};
  std::string cards_;
  FolderVdir vdir_;
};

}  // namespace tavex::testing
