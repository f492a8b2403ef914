# The capture page's first paint in each way of building views; run by
# front_end_paint.sh, which builds the pages first.
add_executable(front_end_paint front_end_paint.cpp)
target_link_libraries(front_end_paint PRIVATE quillex_config quillex_platform_gui quillex_json fmt::fmt)
