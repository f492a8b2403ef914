// quillex-cli-images: quillex-cli with the local image commands (edit, ocr,
// scan) and the libraries they need. quillex-cli becomes this program for
// them, with the same arguments.
#include "cli/front/entry.hpp"
#include "cli/images/local_images.hpp"

int main(int argc, char** argv) {
    quillex::cli_front::set_local_image_runner(quillex::cli_front::run_local_image_command);
    return quillex::cli_front::tool_main(argc, argv);
}
