#include "programs/tavkey/names_check.h"

#include <sys/stat.h>

#include <cstdio>

#include "names/names_stream.h"

namespace tavex {

namespace {

// Screen text for a line of the file: control bytes would act, so they show as dots.
Text Printable(const Text& text, std::size_t room) {
  Text out;
  for (const char c : text) {
    if (out.size() == room) break;
    out += static_cast<unsigned char>(c) < 0x20 ? '.' : c;
  }
  return out;
}

}  // namespace

NamesCheck CheckNames(NamesStore& store, const std::atomic<bool>* stop) {
  NamesCheck check;
  check.facts = store.ReadLines(
      [&](const StreamLine& line) {
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        if (line.IsRecord()) return true;
        if (check.odd.size() == kListedOddLines) {
          ++check.unlisted;
          return true;
        }
        char head[40];
        std::snprintf(head, sizeof head,
                      "Line %lld, %d field%s: ", static_cast<long long>(line.number),
                      line.field_count, line.field_count == 1 ? "" : "s");
        const Text h = head;
        check.odd.push_back(h + Printable(line.LineText(), 79 - h.size()));
        return true;
      },
      kAnyRecord);
  return check;
}

NamesCheckedAhead::NamesCheckedAhead(const std::string& dir) : state_(std::make_unique<State>()) {
  try {
    // A FIFO or a device is not opened here: only in its turn, which refuses it.
    const NamesPlace place = PlaceOfNames(dir);
    struct stat st;
    if (stat(place.Path(place.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    thread_ = std::thread([dir, state = state_.get()]() noexcept {
      try {
        NamesStore store(dir);
        NamesCheck check = CheckNames(store, &state->stop);
        if (check.facts && !state->stop.load(std::memory_order_relaxed)) {
          state->check = std::move(check);
        }
      } catch (...) {
        // A fault, an end requested: checked again in its turn, which reports it.
      }
    });
  } catch (...) {
    // No memory, no thread: checked in its turn.
  }
}

NamesCheckedAhead::~NamesCheckedAhead() {
  state_->stop.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

std::optional<NamesCheck> NamesCheckedAhead::Take(NamesStore& store) {
  if (thread_.joinable()) thread_.join();
  std::optional<NamesCheck> check = std::move(state_->check);
  state_->check.reset();
  if (!check || !store.AdoptFacts(*check->facts)) return std::nullopt;
  return check;
}

}  // namespace tavex
