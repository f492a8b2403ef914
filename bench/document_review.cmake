# Run by bench/document_review.sh (which installs ocrmypdf), not by itself.
add_executable(document_review_export document_review_export.cpp)
target_link_libraries(document_review_export PRIVATE quillex_document_review quillex_ocr
  quillex_ocr_testing quillex_platform)
