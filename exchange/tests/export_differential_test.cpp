#include "exchange/tests/export_reference.h"
