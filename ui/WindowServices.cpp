#include "ui/WindowServices.h"

CWindowServices* g_pMainDlg = nullptr;
