quillex_bench(upload_bench quillex_uploads quillex_platform)
target_compile_definitions(upload_bench PRIVATE QUILLEX_SOURCE_ROOT="${QUILLEX_SOURCE_ROOT}")
