// Prints CurrentRecord as an envelope, with the settings of env.dat.
#pragma once

namespace tavex {

void PrintEnvelope();

}  // namespace tavex
