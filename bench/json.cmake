find_package(nlohmann_json REQUIRED)
quillex_bench(json_bench quillex_json nlohmann_json::nlohmann_json)
