// Text recognition as the PDF writer asks for it: the recognised lines of a
// page image with their boxes, words dropped.
#pragma once

#include "shared/pdf/pdf_writer.hpp"

namespace quillex::ocr {

// ocr_recognize on the system's languages, for pdf_writer_new.
pdf::OcrRecognizer pdf_text_recognizer();

}  // namespace quillex::ocr
