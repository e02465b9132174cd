// TAVKEY's envelope settings: env.dat's three items shown and edited, with a text drawing of
// the envelope after each change, and written back the way the reader reads them.
#pragma once

#include <string>

#include "console/base/text.h"
#include "printing/envelope_job/envelope.h"

namespace tavex {

// The choice: shows env.dat of dir (offering to convert LF line ends), lets the user change
// the face, the empty lines above the address and the left margin, and writes env.dat on W.
void ShowEnvelopeSettings(const std::string& dir);

// An env.dat of dir with LF line ends (as a Linux editor saves it) is pointed out, with the
// offer to convert it to CR LF keeping env.bak. True when the offer was taken.
bool OfferSettingsConversion(const std::string& dir);

// env.dat at path read as TAVFIND reads it, once it is known to be a regular file: a FIFO
// would hold TAVKEY before anything is drawn and a link to /dev/zero feed it for ever, so they
// are refused at once with 54 (a folder with 75). A missing file is left to the reader (53).
EnvelopeSettings ReadSettingsFile(const Text& path = "env.dat");

// env.dat as the reader reads it back: three lines ended by CR LF.
Text SettingsFileBytes(const EnvelopeSettings& settings);

// Puts bytes in place of dir's env.dat in one rename, keeping the previous file as env.bak.
// Faults end through FatalError with env.dat as it was.
void WriteSettingsFile(const std::string& dir, const Text& bytes);

}  // namespace tavex
