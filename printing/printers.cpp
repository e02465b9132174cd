#include "printing/printers.h"

#include <dlfcn.h>

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/base/program_folder.h"
#include "console/printer/printer.h"

namespace tavex {

namespace {

struct ModuleLoad {
  const PrinterModule* module = nullptr;
  std::string problem;
};

#ifdef TAVEX_PRINTER_MODULE
ModuleLoad Load() {
  ModuleLoad load;
  const std::string path = PrinterModulePath();
  if (path.empty()) {
    load.problem = "the program's own folder is not known (no /proc/self/exe)";
    return load;
  }
  // Never unloaded: devices and faces from it live until the program ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    load.problem = dlerror();
    return load;
  }
  const auto entry =
      reinterpret_cast<PrinterModuleEntry>(dlsym(handle, TAVEX_PRINTER_MODULE_ENTRY));
  if (!entry) {
    load.problem = path + " is not this release's printer module";
    return load;
  }
  load.module = entry(EndRequested);
  return load;
}
#else
ModuleLoad Load() {
  return {};
}
#endif

const ModuleLoad& TheLoad() {
  static const ModuleLoad load = Load();
  return load;
}

// An opener that loads the module first; without it the target is unavailable.
using ModuleOpener = std::unique_ptr<PrinterDevice> (*)(std::string_view);

template <ModuleOpener PrinterModule::*opener>
std::unique_ptr<PrinterDevice> OpenThroughModule(std::string_view rest) {
  const PrinterModule* module = LoadedPrinterModule();
  if (!module || !(module->*opener)) FatalError(ErrorCode::kDeviceUnavailable);
  return (module->*opener)(rest);
}

}  // namespace

void RegisterPrinterTargets() {
  static bool registered = false;
  if (registered) return;
  registered = true;
#ifdef TAVEX_MODULE_HAS_PREVIEW
  RegisterPrinterTarget("preview:", OpenThroughModule<&PrinterModule::open_preview>);
#endif
#ifdef TAVEX_MODULE_HAS_CUPS
  RegisterPrinterTarget("cups:", OpenThroughModule<&PrinterModule::open_cups>);
#endif
}

const PrinterModule* LoadedPrinterModule() {
  return TheLoad().module;
}

std::string PrinterModulePath() {
  return ModulePath("printers.so");
}

std::string PrinterModuleProblem() {
  return TheLoad().problem;
}

namespace {

constexpr std::string_view kWithoutCups = "the cups: printer target (built without libcups)";
constexpr std::string_view kWithoutDrawing =
    "the preview: printer target, tavex-envelope and the drawn envelope of PDF queues (built "
    "without cairo, FreeType and fontconfig)";

}  // namespace

std::string MissingFromThisBuild() {
  std::string missing;
#ifndef TAVEX_MODULE_HAS_CUPS
  missing += kWithoutCups;
#endif
#ifndef TAVEX_MODULE_HAS_DRAWING
  if (!missing.empty()) missing += ", and ";
  missing += kWithoutDrawing;
#endif
  return missing.empty() ? "" : "This build lacks " + missing + ".";
}

std::string TargetMissingFromThisBuild(std::string_view target) {
#ifndef TAVEX_MODULE_HAS_CUPS
  if (target.starts_with("cups:")) return "this build lacks " + std::string(kWithoutCups);
#endif
#ifndef TAVEX_MODULE_HAS_PREVIEW
  if (target.starts_with("preview:")) {
    return "this build lacks the preview: printer target (built without cairo, FreeType and "
           "fontconfig)";
  }
#endif
  (void)target;
  return "";
}

}  // namespace tavex
