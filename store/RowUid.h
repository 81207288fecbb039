// A row's identity made on the station: a random (version 4) UUID in its
// lowercase text form, so a row sent twice to the plant's server is known.
#pragma once

#include <string>

std::string MakeRowUid();
