# Click to step against scrot; run by step_capture.sh, which installs scrot
# first, so it is not in the list run-all runs directly.
pkg_check_modules(QUILLEX_STEP_BENCH_X11 REQUIRED IMPORTED_TARGET x11 xtst)
add_executable(step_capture_bench step_capture_bench.cpp)
target_link_libraries(step_capture_bench PRIVATE quillex_steps quillex_capture quillex_input_tracks
  quillex_platform_testing PkgConfig::QUILLEX_STEP_BENCH_X11)
