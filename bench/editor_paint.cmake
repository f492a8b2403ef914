# The editor's redraw and export times in the app's web view; run by
# editor_paint.sh, which builds the page first.
add_executable(editor_paint editor_paint.cpp)
target_link_libraries(editor_paint PRIVATE quillex_config quillex_platform_gui quillex_json fmt::fmt)
