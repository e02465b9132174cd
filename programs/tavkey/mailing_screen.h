// TAVKEY's choice M: a mailing of envelopes or labels for many names. The user chooses the
// records, envelopes or labels, the sheet and its first label; the screen shows the count and
// the first page, writes the whole mailing as mailing.pdf beside names.dat, and prints only
// when asked.
#pragma once

#include <string>

namespace tavex {

void ShowMailing(const std::string& dir);

}  // namespace tavex
