// The table the Unicode module hands the program: the romanisation of other scripts and the
// folding of country names, built with ICU into a shared module that a program loads only on
// the first text outside ASCII that needs them, so that starting a program maps none of ICU
// (its data alone is 30 MB).
#pragma once

#include <string>
#include <string_view>

namespace tavex {

// One romaniser's transliterators; only the module knows what it holds.
struct Transliterators;

struct UnicodeModule {
  // A thread's own transliterators, never nullptr; closed by close_romaniser.
  Transliterators* (*open_romaniser)();
  void (*close_romaniser)(Transliterators* t);
  // Well-formed utf8 in Latin letters into out; false, out left alone, when ICU could not open
  // the transliterator that text needs.
  bool (*romanise)(const Transliterators* t, std::string_view utf8, std::string& out);
  // Well-formed utf8 case folded into out, only its letters and digits kept.
  void (*fold_name)(std::string_view utf8, std::string& out);
};

// The module's one exported function. Its name carries the version, so a module of another
// release is never used.
using UnicodeModuleEntry = const UnicodeModule* (*)();
#define TAVEX_UNICODE_MODULE_ENTRY "tavex_unicode_module_" TAVEX_MODULE_VERSION

}  // namespace tavex
