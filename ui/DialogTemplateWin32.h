// The dialog manager's form of a template of res/: an extended dialog
// template (DLGTEMPLATEEX) in memory, made from the same data the other
// toolkits build their windows from.
#pragma once

#include "res/DialogTemplate.h"

#include <cstdint>
#include <vector>

// The template's bytes, DWORD-aligned where the dialog manager wants them;
// hand data() to DialogBoxIndirectParamW. The port list's items are not in
// it: the dialog manager has no place for them (the backend adds them).
std::vector<uint8_t> BuildDialogTemplateEx(const CDialogTemplate& tmpl);
