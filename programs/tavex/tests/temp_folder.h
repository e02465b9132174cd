// A fresh folder for a test, with the current directory put back afterwards (tavex enters the
// address folder).
#pragma once

#include <filesystem>

#include "console/testing/temp_dir.h"

namespace tavex::testing {

class TempFolder : public TempDir {
 private:
  CurrentDirectory put_back_{std::filesystem::current_path().string()};
};

}  // namespace tavex::testing
