// Resource and control identifiers of the main window.
#pragma once

#define IDD_MAIN            102
#define IDR_MAINFRAME       128

#define IDC_FILE_PATH       1000
#define IDC_OPEN            1001
#define IDC_COUNT           1002
#define IDC_PORT            1003
#define IDC_PROGRESS        1007
#define IDC_DOWNLOAD        1008
#define IDC_STATUS          1011
#define IDC_RESET_COUNT     1012
#define IDC_ELAPSED         1014
#define IDC_SIZE            1015
#define IDC_CLOCK           1016
#define IDC_VERIFY          1017
#define IDC_PROTECT         1018
#define IDC_CODE            1019
#define IDC_UNLOCK          1020
#define IDC_RUN_TARGET      1021
#define IDC_STATIC          (-1)

// The line window: the controls it shares with the main window keep their
// identifiers above; each tile's controls are numbered from IDC_TILE_FIRST,
// IDC_TILE_STRIDE apart, a part's offset added (res/LineDialogTemplate.h).
#define IDD_LINE            103
#define IDC_DOWNLOAD_ALL    1022
#define IDC_TILE_FIRST      2000
#define IDC_TILE_STRIDE     16
