#include "programs/tavkey/entry_screens.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "cards/card_layouts.h"
#include "cards/notices.h"
#include "console/base/fatal.h"
#include "console/base/shown_text.h"
#include "console/core/console.h"
#include "console/files/data_files.h"
#include "console/line/line_reader.h"
#include "console/printer/printer.h"
#include "names/match.h"
#include "printing/envelope_job/envelope.h"
#include "programs/tavkey/envelope_settings.h"
#include "programs/tavkey/envelope_view.h"
#include "programs/tavkey/mailing_screen.h"
#include "programs/tavkey/screen_rows.h"
#include "programs/tavkey/typing.h"
#include "store/names_store.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

constexpr int kCardColumn = 5;
constexpr int kTitleRow = 5;
constexpr int kPromptRow = 15;
constexpr int kNoticeRow = 22;
constexpr const char* kViewHint = "(<V> shows the envelope before it is printed)";

constexpr std::size_t kRoom = 70;  // the notice row from column 5, with its margins

// "Cannot save: Disk full - names.new": what failed, and the file it failed on.
Text FaultNotice(const char* what, int code, const Text& file) {
  return (Text(what) + ": " + ErrorMessage(code) + " - " + file).substr(0, kRoom);
}

// Prints the envelope; a fault of env.dat or of the printer is a notice naming it, so that a
// record not saved yet is not lost with the program. True once printed.
bool PrintRecord(const NameRecord& record) {
  EnvelopeSettings settings;
  std::optional<ProgramEnd> fault = CatchFatalError([&] { settings = ReadSettingsFile(); });
  Text source = "env.dat";
  if (!fault) {
    fault = CatchFatalError([&] { PrintEnvelope(record, settings); });
    // Error 5 is a top line count that no loop can step through: a fault of env.dat.
    if (fault && fault->code != 5) source = "printer " + ShownText(Lpt1Target());
  }
  if (!fault) {
    ClearAlert();  // what an earlier print told of is over
    return true;
  }
  CloseFile(kSettingsFile);
  ClosePrinterChannel();
  ShowAlert(FaultNotice("Cannot print", fault->code, source));
  return false;
}

void WaitForKey(const Text& text) {
  SetColors(15, 0);
  WriteAt(kNoticeRow - 2, kCardColumn,
          text.empty() ? "press any key to continue..." : text + " - press any key to continue...");
  ReadKey();
}

// Waits for Y or N (true for Y); other keys are answered like TAVFIND's end-of-data question.
bool ReadYesNo() {
  bool complained = false;
  const bool yes = ReadChoice("YN", [&] {
                     complained = true;
                     ShowPressYOrN();
                     SetColors(15, 0);
                   }) == 'Y';
  // The screen goes on to show the outcome; the complaint would stand beside it.
  if (complained) WriteAt(kNoticeRow, 16, Text(Text(kPressYOrN).size(), ' '));
  return yes;
}

bool AskYesNo(int row, const Text& question) {
  SetColors(15, 0);
  WriteAt(row, kCardColumn, question);
  return ReadYesNo();
}

class EntrySession {
 public:
  EntrySession(const std::string& dir, NamesCheckedAhead* ahead)
      : ahead_(ahead), store_(dir, [] {
          SetColors(15, 4);
          WriteAt(kNoticeRow + 1, kCardColumn,
                  "   names.dat is being saved by another TAVKEY - waiting...   ");
          SetColors(15, 0);
          PresentScreen();
        }) {}

  void Run() {
    SetColors(15, 0);
    ClearScreen();
    if (!NamesFileIsRegular(store_.dir())) {
      WriteAt(kTitleRow, kCardColumn, "names.dat is not a regular file (it is a FIFO, a device");
      WriteAt(kTitleRow + 1, kCardColumn, "or a socket), so TAVKEY cannot edit it.");
      WaitForKey("");
      return;
    }
    store_.RemoveStaleNewFile();
    CheckFile();
    OfferSettingsConversion(store_.dir());
    while (Pass()) {
    }
  }

 private:
  // One showing of the choices; false when the user returns to the menu.
  bool Pass() {
    SetColors(15, 0);
    ClearScreen();
    WriteLine("Enter a choice - the choices are:");
    WriteLine("");
    WriteLine("");
    WriteLine("     A. Add a name");
    WriteLine("     B. Change or remove a name");
    WriteLine("     C. Print an envelope for a name");
    WriteLine("     D. Return to the menu");
    WriteAt(9, 1, "     S. Envelope settings (env.dat)");
    WriteAt(10, 1, "     M. Mailing: envelopes or labels for many names");
    SetCursor(11, 2);
    SetColors(12);
    WriteLine("Enter a letter A-D -->");
    const Text choice = UpperCase(ReadKey());
    SetCursor(11, 25);
    SetColors(14);
    WriteLine(choice);
    SetColors(15, 0);
    if (TextEquals(choice, "A")) {
      AddName();
    } else if (TextEquals(choice, "B")) {
      FindNames(true);
    } else if (TextEquals(choice, "C")) {
      FindNames(false);
    } else if (TextEquals(choice, "D")) {
      return false;
    } else if (TextEquals(choice, "S")) {
      ShowEnvelopeSettings(store_.dir());
    } else if (TextEquals(choice, "M")) {
      ShowMailing(store_.dir());
    } else {
      ShowImproperChoice();
    }
    return true;
  }

  // Files of other editors: LF line ends, and lines that are not five fields.
  void CheckFile() {
    constexpr std::size_t kPerPage = 16;
    std::optional<NamesCheck> ahead = ahead_ ? ahead_->Take(store_) : std::nullopt;
    NamesCheck check = ahead ? std::move(*ahead) : CheckNames(store_);
    if (check.facts && check.facts->bare_line_feeds && OfferConversion()) {
      check = CheckNames(store_);
    }
    const std::vector<Text>& odd = check.odd;
    const std::int64_t unlisted = check.unlisted;
    for (std::size_t first = 0; first < odd.size(); first += kPerPage) {
      SetColors(15, 0);
      ClearScreen();
      WriteLine("These lines of names.dat do not hold exactly five fields:");
      WriteLine("TAVFIND reads a name and four address lines from every line, so please");
      WriteLine("mend them. TAVKEY leaves them as they are.");
      WriteLine("");
      for (std::size_t i = first; i < odd.size() && i < first + kPerPage; ++i) WriteLine(odd[i]);
      const bool more = first + kPerPage < odd.size();
      if (!more && unlisted > 0) {
        char rest[64];
        std::snprintf(rest, sizeof rest, "and %lld more lines like these",
                      static_cast<long long>(unlisted));
        WriteLine(rest);
      }
      WriteAt(23, 1, more ? "     press any key for more..." : "     press any key to continue...");
      ReadKey();
    }
  }

  bool OfferConversion() {
    SetColors(15, 0);
    ClearScreen();
    WriteAt(kTitleRow, kCardColumn, "names.dat has line ends of another editor: LF without CR.");
    WriteAt(kTitleRow + 1, kCardColumn, "TAVFIND would read the whole file as a single line.");
    WriteAt(kTitleRow + 2, kCardColumn, "Converting it keeps the old file as names.bak.");
    if (!AskYesNo(kTitleRow + 4, "Convert names.dat to CR LF line ends (Y/N)? ")) return false;
    if (const auto fault = CatchFatalError([&] { store_.ConvertLineFeeds(); })) {
      ShowAlert(FaultNotice("Cannot convert", fault->code, store_.fault_file()));
      WaitForKey("names.dat is as it was");
      return false;
    }
    WaitForKey("names.dat now has CR LF line ends");
    return true;
  }

  // The notice of the last save that failed, under the card drawn again.
  void ShowNotice() {
    if (!notice_.empty()) ShowAlert(notice_);
    notice_.clear();
  }

  void DrawTitle(const Text& title) {
    SetColors(15, 0);
    ClearScreen();
    WriteAt(kTitleRow, kCardColumn, title);
  }

  // The five prompts, each field ready to be edited. False when the user leaves with Esc.
  bool EditRecord(NameRecord& record, const Text& title) {
    for (int i = 0; i < kFieldCount; ++i) {
      Text notice;
      for (;;) {
        DrawTitle(title);
        DrawRecordCard(record, i);
        WriteAt(kPromptRow + 5, kCardColumn,
                "Enter takes the line as typed; Esc on an empty line leaves without saving");
        if (!notice.empty()) ShowAlert(notice);
        SetCursor(kPromptRow, kCardColumn);
        SetColors(15, 0);
        TakeRefusedTypingNotice();
        const EditedLine line = EditLine(kFields[i].prompt, FieldOf(record, i), true);
        if (line.left) return false;
        FieldOf(record, i) = line.text;
        notice = StorageNotice(kFields[i].label, line.text);
        // A character refused while typing: the line is offered again, as typed, to mend.
        if (notice.empty()) notice = TakeRefusedTypingNotice();
        if (notice.empty()) break;
      }
    }
    return true;
  }

  // Saves with the answers a save may need; true once the record is in the file. A fault of
  // the save (a full disk, a read-only names.dat) is a notice on the card, as a fault of
  // printing is, and the record stays there to be saved again or printed: ending the program
  // would lose what was typed.
  bool Save(const std::function<SaveResult(bool create)>& save) {
    for (bool create = false;;) {
      SaveResult result{};
      if (const auto fault = CatchFatalError([&] { result = save(create); })) {
        notice_ = FaultNotice("Cannot save", fault->code, store_.fault_file());
        return false;
      }
      switch (result) {
        case SaveResult::kSaved:
          return true;
        case SaveResult::kMissing:
          if (!AskYesNo(kNoticeRow - 3, "names.dat does not exist here. Create it (Y/N)? ")) {
            return false;
          }
          create = true;
          break;
        case SaveResult::kLineFeeds:
          if (!OfferConversion()) return false;
          break;
        case SaveResult::kUnstorable:
          notice_ = "A field cannot be stored - nothing was saved";
          return false;
        case SaveResult::kGone:
          ShowAlert("Someone else changed this line meanwhile - nothing was saved");
          WaitForKey("");
          return false;
      }
    }
  }

  void AddName() {
    NameRecord record;
    if (!EditRecord(record, "Add a name to names.dat")) return;
    for (;;) {
      DrawTitle("The new name:");
      DrawRecordCard(record, 0);
      WriteAt(kPromptRow, kCardColumn,
              "Do you wish to <S>ave this name, <E>dit it again, <P>rint its envelope,");
      WriteAt(kPromptRow + 1, kCardColumn, "or <L>eave without saving?");
      WriteAt(kPromptRow + 2, kCardColumn, "Enter <S>, <E>, <P>, or <L>");
      WriteAt(kPromptRow + 3, kCardColumn, kViewHint);
      ShowNotice();
      char key;
      while ((key = ReadChoice("SEPLV")) == 'P' || key == 'V') {
        if (key == 'P') {
          PrintRecord(record);
        } else {
          ShowEnvelopeView(record, store_.dir());
        }
      }
      if (key == 'L') return;
      if (key == 'E') {
        if (!EditRecord(record, "Add a name to names.dat")) return;
      } else if (Save([&](bool create) { return store_.Append(record, create); })) {
        WaitForKey("The name has been added to names.dat");
        return;
      }
    }
  }

  // The search of TAVFIND's choice A; each match on a card. `change` offers change and
  // removal, otherwise the envelope.
  void FindNames(bool change) {
    for (bool again = false;; again = true) {
      if (again) {
        SetColors(15, 0);
        ClearScreen();
        WriteLine(change ? "Change or remove a name" : "Print an envelope for a name");
      }
      SetCursor(12, 2);
      const EditedLine typed =
          EditLine("Enter a Name to search for (Partial name OK) ? ", "", true);
      if (typed.left) return;
      // Blanks around the text are dropped, as TAVFIND's reply parsing drops them; a comma
      // stays part of the text, since names may hold one.
      Text wanted = UpperCase(typed.text);
      wanted.erase(0, wanted.find_first_not_of(' '));
      wanted.erase(wanted.find_last_not_of(' ') + 1);
      int removed = 0;  // lines removed so far move the later ones up
      shift_ = 0;       // and the bytes saved so far move where they begin
      bool left = false;
      // The file as it was when the search began is read to its end, whatever is saved
      // meanwhile: a save puts a new file in place and this one stays open.
      store_.ReadLines(
          [&](const StreamLine& line) {
            if (!line.IsRecord()) return true;
            const NameRecord record = line.Record();
            if (!FieldMatches(record.name, wanted)) return true;
            const Found found{record, static_cast<int>(line.number) - removed,
                              static_cast<std::int64_t>(line.begin) + shift_,
                              static_cast<std::int64_t>(line.end - line.begin), line.LineText()};
            switch (ShowMatch(found, change)) {
              case MatchEnd::kNext:
                return true;
              case MatchEnd::kRemoved:
                ++removed;
                shift_ -= found.length;
                return true;
              case MatchEnd::kLeave:
                left = true;
                return false;
            }
            return true;
          },
          // Records proven not to hold the text are passed without taking their fields apart.
          wanted.empty() ? std::nullopt : std::optional<RecordQuery>(RecordQuery{0, wanted}));
      if (left) return;
      ShowEndOfDataQuestion();
      const bool another = ReadYesNo();
      SetColors(15, 0);
      if (!another) return;
    }
  }

  enum class MatchEnd { kNext, kRemoved, kLeave };

  // A line the search found, as it was read.
  struct Found {
    NameRecord record;
    int number;           // as the file now has it
    std::int64_t begin;   // where it now begins
    std::int64_t length;  // with its line end
    Text old_text;
  };

  MatchEnd ShowMatch(const Found& found, bool change) {
    const int number = found.number;
    char title[48];
    std::snprintf(title, sizeof title, "Line %d of names.dat:", number);
    for (;;) {
      DrawTitle(title);
      DrawRecordCard(found.record, 0);
      if (change) {
        WriteAt(kPromptRow, kCardColumn,
                "Do you wish to <C>hange this name, <R>emove it, see the <N>ext name,");
        WriteAt(kPromptRow + 1, kCardColumn, "or <L>eave the search?");
        WriteAt(kPromptRow + 2, kCardColumn, "Enter <C>, <R>, <N>, or <L>");
      } else {
        WriteAt(kPromptRow, kCardColumn,
                "Do you wish to <P>rint this envelope, see the <N>ext name, or <L>eave?");
        WriteAt(kPromptRow + 2, kCardColumn, "Enter <P>, <N>, or <L>");
        WriteAt(kPromptRow + 3, kCardColumn, kViewHint);
      }
      ShowNotice();
      char key;
      while ((key = ReadChoice(change ? "CRNL" : "PNLV")) == 'P' || key == 'V') {
        if (key == 'V') {
          ShowEnvelopeView(found.record, store_.dir());
          continue;
        }
        // After a fault the card stays, with its notice.
        if (PrintRecord(found.record)) return MatchEnd::kNext;
      }
      if (key == 'N') return MatchEnd::kNext;
      if (key == 'L') return MatchEnd::kLeave;
      if (key == 'C') {
        if (ChangeName(found)) return MatchEnd::kNext;
      } else if (AskYesNo(kPromptRow + 4, "Remove this name from names.dat (Y/N)? ") &&
                 Save([&](bool) {
                   return store_.Replace(number, found.old_text, std::nullopt, found.begin);
                 })) {
        WaitForKey("The name has been removed from names.dat");
        return MatchEnd::kRemoved;
      }
    }
  }

  // True once the change is saved.
  bool ChangeName(const Found& found) {
    NameRecord record = found.record;
    char title[48];
    std::snprintf(title, sizeof title, "Changing line %d of names.dat", found.number);
    if (!EditRecord(record, title)) return false;
    for (;;) {
      DrawTitle(title);
      DrawRecordCard(record, 0);
      WriteAt(kPromptRow, kCardColumn,
              "Do you wish to <S>ave the changes, <E>dit again, or <L>eave without saving?");
      WriteAt(kPromptRow + 2, kCardColumn, "Enter <S>, <E>, or <L>");
      ShowNotice();
      const char key = ReadChoice("SEL");
      if (key == 'L') return false;
      if (key == 'E') {
        if (!EditRecord(record, title)) return false;
      } else if (Save([&](bool) {
                   return store_.Replace(found.number, found.old_text, record, found.begin);
                 })) {
        shift_ += static_cast<std::int64_t>(RecordLine(record).size()) - found.length;
        WaitForKey("The changes have been saved in names.dat");
        return true;
      }
    }
  }

  NamesCheckedAhead* ahead_;  // the start-up check made while the terminal was set up, or none
  NamesStore store_;
  Text notice_;             // to show on the card when it is drawn again
  std::int64_t shift_ = 0;  // how far the saves of this search have moved the lines after them
};

}  // namespace

void DrawRecordCard(const NameRecord& record, int highlighted) {
  for (int i = 0; i < kFieldCount; ++i) {
    const CardRow& row = kCardA[i];
    SetCursor(row.row, row.column);
    if (i == highlighted) {
      SetColors(4, 15);
    } else {
      SetColors(15, 0);
    }
    WriteText(row.label);
    WriteLine(record.*row.field);
  }
  SetColors(15, 0);
}

void RunEntrySession(const std::string& dir, NamesCheckedAhead* ahead) {
  EntrySession(dir, ahead).Run();
}

void RunEntry(NamesCheckedAhead* ahead) {
  EnableTransliteratedTyping();
  RunEntrySession(".", ahead);
  SetColors(15, 0);
  ClearScreen();
  EndProgram();
}

}  // namespace tavex
