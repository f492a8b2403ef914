# The least work of composing image files that are not JPEG, timed by
# cli_compose.sh beside `document compose`. Not a benchmark itself (it needs
# the script's files), so not in the list that run-all runs.
add_executable(compose_floor compose_floor.cpp)
target_link_libraries(compose_floor PRIVATE quillex_pdf quillex_image)
