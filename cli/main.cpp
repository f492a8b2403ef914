// quillex-cli: the command-line tool. The local image commands run in
// quillex-cli-images, which it becomes for them.
#include "cli/front/entry.hpp"

int main(int argc, char** argv) { return quillex::cli_front::tool_main(argc, argv); }
