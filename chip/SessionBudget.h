// How long one download may take in all: several times the line time of its
// frames at the run's rate, plus the erases and a margin for the rest (sync,
// protection, go). A chip that answers, but ever so slowly, is given up then
// instead of holding the port for an hour.
#pragma once

#include <cstdint>

uint64_t SessionBudgetMs(uint32_t nImageSize, uint32_t nBaud, bool bVerify, bool bUnlock);
