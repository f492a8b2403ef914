# The lean timer of the script benchmarks (timing.bash); not a benchmark
# itself, so not in the list that run-all runs.
add_executable(run_timed run_timed.cpp)
