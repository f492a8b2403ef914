/*
 * Hands the loader a table of the text and barcode functions through one exported symbol.
 */
#include "shared/ocr/engines/engines.hpp"

extern "C" __attribute__((visibility("default"))) const quillex::ocr::engines::EntryPoints*
quillex_ocr_engine_entry_points() {
    using namespace quillex::ocr::engines;
    static const EntryPoints entry{&start_tesseract_engine, &scan_barcodes};
    return &entry;
}
