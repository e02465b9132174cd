// The choices a picture of a job makes for one printer (the column rule, the page), taken from
// that printer's section of tavex.conf, so that the preview, tavex-envelope, TAVKEY's screens
// and the mailing draw what that printer prints.
#pragma once

#include <string_view>

#include "mailing/suite_settings.h"
#include "pcl/paper.h"
#include "pcl/settings.h"

namespace tavex {

PclColumnWidth ColumnWidthOf(ColumnRule rule);

// The interpreter's settings for a job to target drawn on envelope: the column rule of the
// target's section (the face's own space without one), and the envelope as the page, which
// is what the job assumes whether or not it selects that paper.
PclSettings PictureSettingsFor(const SuiteSettings& settings, std::string_view target,
                               const PaperSize& envelope);

// The same from tavex.conf where XDG_CONFIG_HOME and HOME put it. A missing file gives the
// defaults; so does a file that cannot be read, since a picture is no place to refuse it (tavex
// --check and the mailing name its fault).
PclSettings PictureSettingsFor(std::string_view target, const PaperSize& envelope);

}  // namespace tavex
