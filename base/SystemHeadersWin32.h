// The Windows system headers as the program includes them. They define
// names of this program as macros (SetDlgItemText -> SetDlgItemTextA,
// LoadImage, GetProfileInt, SendMessage, PBM_SETPOS...): left defined, they
// would rename the program's own methods in some files and not in others.
// Code here calls the system's wide functions by their full names.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
// IDC_SIZE is a control of the main window here, a cursor there.
#pragma push_macro("IDC_SIZE")
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#undef IDC_SIZE
#pragma pop_macro("IDC_SIZE")

#undef SetDlgItemText
#undef GetDlgItemText
#undef SendDlgItemMessage
#undef SendMessage
#undef LoadImage
#undef GetProfileInt
#undef GetProfileString
#undef GetProfileSection
#undef WriteProfileString
#undef ReplaceFile
#undef PBM_SETRANGE
#undef PBM_SETPOS

#endif
