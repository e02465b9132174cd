#include "mailing/printer_rules.h"

#include <cstdlib>

namespace tavex {

SuiteSettings SuiteSettingsForPictures() {
  try {
    return ReadSuiteSettings(
        SuiteSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  } catch (const SettingsError&) {
    return SuiteSettings{};
  }
}

PclColumnWidth ColumnWidthOf(ColumnRule rule) {
  return rule == ColumnRule::kTenthInch ? PclColumnWidth::kDefaultFontHmi
                                        : PclColumnWidth::kFontHmi;
}

const PaperSize& PageOf(PrinterPage page, const PaperSize& envelope) {
  switch (page) {
    case PrinterPage::kEnvelope:
      return envelope;
    case PrinterPage::kLetter:
      return *FindPaperSize("letter");
    case PrinterPage::kA4:
      return *FindPaperSize("a4");
  }
  return envelope;
}

PclSettings PictureSettingsFor(const SuiteSettings& settings, std::string_view target,
                               const PaperSize& envelope) {
  const PrinterSettings printer = settings.For(target);
  PclSettings pcl;
  pcl.paper = &PageOf(printer.page, envelope);
  // With the envelope as the page, the envelope drawn follows a size the job selects, as ever.
  if (printer.page != PrinterPage::kEnvelope) pcl.envelope = &envelope;
  pcl.feed =
      printer.feed == EnvelopeFeed::kEdge ? PclEnvelopeFeed::kEdge : PclEnvelopeFeed::kCentre;
  pcl.column_width = ColumnWidthOf(printer.columns);
  return pcl;
}

PclSettings PictureSettingsFor(std::string_view target, const PaperSize& envelope) {
  return PictureSettingsFor(SuiteSettingsForPictures(), target, envelope);
}

PclSettings PrintedDrawingSettingsFor(const SuiteSettings& settings, std::string_view target,
                                      const PaperSize& envelope) {
  PclSettings pcl;
  pcl.paper = &envelope;
  pcl.column_width = ColumnWidthOf(settings.For(target).columns);
  return pcl;
}

PclSettings PrintedDrawingSettingsFor(std::string_view target, const PaperSize& envelope) {
  return PrintedDrawingSettingsFor(SuiteSettingsForPictures(), target, envelope);
}

}  // namespace tavex
