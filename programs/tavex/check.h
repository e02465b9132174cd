// tavex --check: where the data files are, whether they read as the programs read them, and
// where envelopes will go, in plain words. Nothing is printed and nothing is made.
#pragma once

#include <ostream>

#include "programs/tavex/address_folder.h"
#include "programs/tavex/printer_choice.h"

namespace tavex {

// Writes the report; true when nothing stands in the way of searching and printing. The
// folder, when it exists, becomes the current directory, as it is for the menu.
bool CheckSetup(const AddressFolder& folder, const PrinterChoice& printer, std::ostream& out);

}  // namespace tavex
