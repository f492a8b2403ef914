// quillex-cli-images: quillex-cli with the local image commands (edit, ocr,
// scan), document info, render and compose, shot recipes, and the libraries
// they need.
// quillex-cli becomes this program for them, with the same arguments, and
// runs it to convert images.
#include <string_view>

#include "cli/document/document_command.hpp"
#include "cli/front/entry.hpp"
#include "cli/images/convert_image.hpp"
#include "cli/images/local_images.hpp"
#include "cli/shots/run.hpp"
#include "quillex/platform/process.hpp"

namespace {

int run_document_or_recipe(const quillex::command_tree::Cli& cli,
                           const quillex::cli_front::RunContext& context) {
    if (std::holds_alternative<quillex::command_tree::Shots>(cli.command))
        return quillex::shots::run_shot_recipe(cli, context);
    return quillex::cli_document::run_document_command(cli, context);
}

}  // namespace

int main(int argc, char** argv) {
    quillex::platform::ignore_file_size_signal();
    namespace front = quillex::cli_front;
    if (argc == 3 && std::string_view(argv[1]) == front::convert_image_option)
        return front::run_convert_image_mode(argv[2], 0, 1, 2);
    front::set_local_image_runner(front::run_local_image_command);
    front::set_image_converter(front::convert_image_in_process);
    front::set_local_document_runner(run_document_or_recipe);
    return front::tool_main(argc, argv);
}
