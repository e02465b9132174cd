#include "mailing/printer_rules.h"

#include <cstdlib>

namespace tavex {

PclColumnWidth ColumnWidthOf(ColumnRule rule) {
  return rule == ColumnRule::kTenthInch ? PclColumnWidth::kDefaultFontHmi
                                        : PclColumnWidth::kFontHmi;
}

PclSettings PictureSettingsFor(const SuiteSettings& settings, std::string_view target,
                               const PaperSize& envelope) {
  PclSettings pcl;
  pcl.paper = &envelope;
  pcl.column_width = ColumnWidthOf(settings.For(target).columns);
  return pcl;
}

PclSettings PictureSettingsFor(std::string_view target, const PaperSize& envelope) {
  SuiteSettings settings;
  try {
    settings =
        ReadSuiteSettings(SuiteSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  } catch (const SettingsError&) {
    settings = SuiteSettings{};
  }
  return PictureSettingsFor(settings, target, envelope);
}

}  // namespace tavex
