# The main dialog as a run's view, over the window services: no toolkit, so
# the console build and the tests have it without Qt or Win32.
add_library(quorvel_dialog STATIC ${PROJECT_SOURCE_DIR}/ui/DialogRunView.cpp)
target_link_libraries(quorvel_dialog PUBLIC quorvel_job)
