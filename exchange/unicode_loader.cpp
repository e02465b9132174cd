#include "exchange/unicode_loader.h"

#include <dlfcn.h>

#include "console/base/program_folder.h"

namespace tavex {

namespace {

const UnicodeModule* Load() {
  const std::string path = UnicodeModulePath();
  if (path.empty()) return nullptr;
  // Never unloaded: a romaniser may be open on another thread until the program ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  const auto entry =
      reinterpret_cast<UnicodeModuleEntry>(dlsym(handle, TAVEX_UNICODE_MODULE_ENTRY));
  return entry ? entry() : nullptr;
}

}  // namespace

const UnicodeModule* LoadedUnicodeModule() {
  static const UnicodeModule* const module = Load();
  return module;
}

std::string UnicodeModulePath() {
  return ModulePath("unicode.so");
}

}  // namespace tavex
