// quillex: the desktop app.
#include "app/shell/entry.hpp"

int main(int argc, char** argv) { return quillex::shell::run_desktop_app(argc, argv); }
