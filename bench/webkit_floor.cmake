# The memory floor of a WebKitGTK program, measured by shell_startup.sh
# beside the app's idle memory.
pkg_check_modules(FLOOR_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
add_executable(webkit_floor webkit_floor.cpp)
target_link_libraries(webkit_floor PRIVATE PkgConfig::FLOOR_WEBKIT)
