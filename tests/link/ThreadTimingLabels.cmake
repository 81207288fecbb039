# Read by ctest after the discovered tests of link_thread_tests: the timed
# ones keep the threads label (the ThreadSanitizer run) and get timing.
if(link_thread_timing_tests)
  set_tests_properties(${link_thread_timing_tests} PROPERTIES LABELS "threads;timing")
endif()
