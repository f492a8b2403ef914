// Tesseract's start-up parses a built-in table of "universal" character
// ambiguities (rn for m and the like) for every engine it opens: some 80 ms
// of processor time, a twentieth of reading a 720p screen, four times over
// when a 4K screen is read in tiles by four engines. Only the older,
// character-classifying engine reads the table (its adaptive matcher and its
// dictionary's ambiguity checks); the neural line recogniser, which is what
// the language packs here hold and what the engine runs, never consults it.
// So the loader is replaced by one that leaves the table empty: libraries
// loaded with this module find this definition before libtesseract's own, as
// they do the OpenMP entry points (serial_openmp.cpp).
//
// The name is the C++ one of tesseract::UnicharAmbigs::LoadUniversal(const
// UNICHARSET&, UNICHARSET*); the first argument is the object.
extern "C" __attribute__((visibility("default"))) void quillex_skip_universal_ambiguities(
    void* /*ambiguities*/, const void* /*encoder_set*/,
    void* /*unicharset*/) asm("_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");

void quillex_skip_universal_ambiguities(void*, const void*, void*) {}
