// Opens an image file for reading by its UTF-8 path: a descriptor of the C
// library, or -1.
#pragma once

#include <string>

int OpenForReading(const std::string& strPath);
