// The choices a picture of a job makes for one printer (the column rule, the page and where the
// envelope lies on it), taken from that printer's section of tavex.conf, so that the preview,
// tavex-envelope, TAVKEY's screens and the mailing draw what that printer prints.
#pragma once

#include <string_view>

#include "mailing/suite_settings.h"
#include "pcl/paper.h"
#include "pcl/settings.h"

namespace tavex {

PclColumnWidth ColumnWidthOf(ColumnRule rule);

// The page of that setting: the envelope, Letter or A4.
const PaperSize& PageOf(PrinterPage page, const PaperSize& envelope);

// The interpreter's settings for a job to target drawn on envelope: the column rule of the
// target's section (the face's own space without one), and its page (the envelope without one)
// with the envelope fed on it as the section says. A job that selects the paper itself (the
// mailing's, with paper = select) is laid on what it selects, so the page setting counts only
// for jobs that leave it, as on the printer.
PclSettings PictureSettingsFor(const SuiteSettings& settings, std::string_view target,
                               const PaperSize& envelope);

// tavex.conf where XDG_CONFIG_HOME and HOME put it, as a picture reads it: a missing file gives
// the defaults; so does a file that cannot be read, since a picture is no place to refuse it
// (tavex --check and the mailing name its fault).
SuiteSettings SuiteSettingsForPictures();

// PictureSettingsFor with SuiteSettingsForPictures().
PclSettings PictureSettingsFor(std::string_view target, const PaperSize& envelope);

// A drawing that is itself printed (the PDF a cups: queue gets) goes with the envelope's media,
// so its page is the envelope; only the column rule is the target's.
PclSettings PrintedDrawingSettingsFor(const SuiteSettings& settings, std::string_view target,
                                      const PaperSize& envelope);
PclSettings PrintedDrawingSettingsFor(std::string_view target, const PaperSize& envelope);

}  // namespace tavex
