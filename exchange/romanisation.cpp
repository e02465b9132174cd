#include "exchange/romanisation.h"

#include "exchange/unicode_loader.h"

namespace tavex {

Romaniser::Romaniser() = default;

Romaniser::~Romaniser() {
  if (t_) module_->close_romaniser(t_);
}

std::string Romaniser::Romanise(std::string_view utf8) const {
  // ICU and its transliterators are loaded and opened by the first text, which is rare.
  if (!opened_) {
    opened_ = true;
    module_ = LoadedUnicodeModule();
    if (module_) t_ = module_->open_romaniser();
  }
  std::string out;
  if (!t_ || !module_->romanise(t_, utf8, out)) return std::string(utf8);
  return out;
}

}  // namespace tavex
