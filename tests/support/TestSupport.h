#pragma once
#include <string>

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir(const std::string& strTag);
