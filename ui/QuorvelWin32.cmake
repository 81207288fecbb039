# The Windows program Quorvel.exe: the same main window (ui/QuorvelDlg.cpp)
# over the Win32 backend of the window toolkit layer (ui/*Win32*), with its
# resources: the icon rendered from res/Quorvel.svg at build time, the
# manifest and the version block (res/QuorvelWin32.rc).
enable_language(RC)

add_library(quorvel_ui STATIC
  ${PROJECT_SOURCE_DIR}/ui/DialogBase.cpp
  ${PROJECT_SOURCE_DIR}/ui/UiCallQueue.cpp
  ${PROJECT_SOURCE_DIR}/ui/QuorvelDlg.cpp
  ${PROJECT_SOURCE_DIR}/ui/LineDlg.cpp
  ${PROJECT_SOURCE_DIR}/ui/LineTile.cpp
  ${PROJECT_SOURCE_DIR}/ui/SetupChecks.cpp
  ${PROJECT_SOURCE_DIR}/ui/LineTileView.cpp
  ${PROJECT_SOURCE_DIR}/ui/PortChoices.cpp
  ${PROJECT_SOURCE_DIR}/ui/DialogBackendWin32.cpp
  ${PROJECT_SOURCE_DIR}/ui/DialogTemplateWin32.cpp
  ${PROJECT_SOURCE_DIR}/ui/FileDialogExWin32.cpp
  ${PROJECT_SOURCE_DIR}/ui/WinApp.cpp
  ${PROJECT_SOURCE_DIR}/ui/WinAppWin32.cpp
  ${PROJECT_SOURCE_DIR}/res/MainDialogTemplate.cpp
  ${PROJECT_SOURCE_DIR}/res/LineDialogTemplate.cpp)
target_link_libraries(quorvel_ui PUBLIC quorvel_store quorvel_dialog comctl32 comdlg32)

set(quorvel_icon ${CMAKE_BINARY_DIR}/res/Quorvel.ico)
add_custom_command(OUTPUT ${quorvel_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
  COMMAND ${PROJECT_SOURCE_DIR}/tools/svg-to-ico ${PROJECT_SOURCE_DIR}/res/Quorvel.svg ${quorvel_icon}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/Quorvel.svg ${PROJECT_SOURCE_DIR}/tools/svg-to-ico
  COMMENT "Rendering the icon from Quorvel.svg")
set_source_files_properties(${PROJECT_SOURCE_DIR}/res/QuorvelWin32.rc PROPERTIES
  OBJECT_DEPENDS "${quorvel_icon};${PROJECT_SOURCE_DIR}/res/QuorvelWin32.manifest")

add_executable(Quorvel WIN32 ${PROJECT_SOURCE_DIR}/app/main.cpp ${PROJECT_SOURCE_DIR}/res/QuorvelWin32.rc)
target_include_directories(Quorvel PRIVATE ${CMAKE_BINARY_DIR}/res ${PROJECT_SOURCE_DIR}/res)
target_link_libraries(Quorvel PRIVATE quorvel_app)
