// Tesseract groups the lines it found into paragraphs on every read, before
// or after recognition, whatever its settings. Its grouping steps from line
// to line with iterators that start over from the top of the page at each
// line and compare positions by walking the page's block list, so its time
// grows with the cube of the text blocks: a busy desktop read as sparse text
// holds some five hundred one-line blocks (a terminal's prompt, a command and
// its output each a block), and the grouping took a third of the whole read.
// Nothing here reads paragraphs: lines and words are walked along the page
// (tesseract_engine.cpp), and a page without paragraphs counts each block as
// one. So the grouping is replaced by one that leaves the lines as they are;
// libraries loaded with this module find this definition before
// libtesseract's own, as they do the ambiguity loader (lstm_ambiguities.cpp).
//
// The name is the C++ one of tesseract::TessBaseAPI::DetectParagraphs(bool);
// the first argument is the object.
extern "C" __attribute__((visibility("default"))) void quillex_leave_paragraphs(
    void* /*api*/,
    bool /*after_text_recognition*/) asm("_ZN9tesseract11TessBaseAPI16DetectParagraphsEb");

void quillex_leave_paragraphs(void*, bool) {}
