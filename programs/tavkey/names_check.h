// TAVKEY's start-up check of names.dat (the lines that are not five-field records, and what an
// append needs to know of the file), in its turn or made ahead on a thread while the terminal
// is set up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/base/text.h"
#include "store/names_store.h"

namespace tavex {

struct NamesCheck {
  std::vector<Text> odd;  // the first lines that are not records, as they are listed
  std::int64_t unlisted = 0;
  std::optional<NamesFacts> facts;  // nothing when names.dat does not exist
};

// The first lines listed; a file of nothing but such lines is not held whole.
inline constexpr std::size_t kListedOddLines = 160;

NamesCheck CheckNames(NamesStore& store, const std::atomic<bool>* stop = nullptr);

// A failure of its own (a fault, a file that changed, an end requested) leaves nothing to take,
// and the check is made again in its turn, where any fault is reported.
class NamesCheckedAhead {
 public:
  // Starts the check of names.dat in `dir`; none for a file that is not regular or missing.
  explicit NamesCheckedAhead(const std::string& dir);
  ~NamesCheckedAhead();  // stops the check and waits for it
  NamesCheckedAhead(const NamesCheckedAhead&) = delete;
  NamesCheckedAhead& operator=(const NamesCheckedAhead&) = delete;

  // Waits for the check and hands it over, once, when `store` (of the same folder) takes its
  // facts: names.dat is still the file checked, unchanged; else nothing.
  std::optional<NamesCheck> Take(NamesStore& store);

 private:
  struct State {
    std::atomic<bool> stop{false};
    std::optional<NamesCheck> check;
  };
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tavex
