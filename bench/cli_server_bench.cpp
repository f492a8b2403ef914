// A `monitors` request from a client to a running server: request folder,
// request.json, the name frame, the claim, decoding, the real monitors
// handler asking the X server for its layout, response.json and the reply
// frame. Target: median under 5 ms. Run it under scripts/with-desktop.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/capture/capture_session_test_host.hpp"
#include "app/cli_server/cli_server.hpp"
#include "app/cli_server/exec_requests.hpp"
#include "bench/row_verdicts.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/cli_ipc/client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillex;

void BM_MonitorsRoundTrip(benchmark::State& state) {
    platform::testing::ScopedTempDir dir;
    ::mkdir((dir / "run").c_str(), 0700);
    cli_server::ServerOptions options;
    options.data_folder = dir / "data";
    options.environment =
        platform::fixed_environment({{"XDG_RUNTIME_DIR", (dir / "run").string()}});
    // The in-memory app around the real screen: only the monitors are asked.
    capture::testing::TestHost host;
    host.screen_in_use = &platform::system_screen();
    capture::CaptureSystem capture(host);
    auto table = std::make_shared<cli_server::CommandTable>();
    cli_server::register_exec_handlers(*table, capture);
    options.executor = table;
    auto server = cli_server::CliServer::start(options);
    if (!server->socket_path()) {
        state.SkipWithError(server->listener_error().value_or("no socket").c_str());
        return;
    }
    const fs::path socket = *server->socket_path();
    for (auto _ : state) {
        auto folder =
            cli_ipc::create_request_folder(options.data_folder, R"({"command":"monitors"})");
        if (!folder) {
            state.SkipWithError("cannot create a request folder");
            break;
        }
        auto reply = cli_ipc::send_request_name(
            socket, folder->name, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        // Only a real monitor list counts; an error answer would time the
        // wrong path.
        if (reply.status != cli_ipc::ExchangeStatus::answered ||
            reply.response.find(R"("status":"success")") == std::string::npos ||
            reply.response.find(R"("monitors":[{)") == std::string::npos) {
            state.SkipWithError(("no monitor list: " + reply.response).c_str());
            break;
        }
        benchmark::DoNotOptimize(reply.response);
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder->path, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MonitorsRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(
        argc, argv, [](quillex::bench::Verdicts& v, auto&) { v.limit("BM_MonitorsRoundTrip", 5); });
}
