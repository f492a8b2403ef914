// Test helpers: write a document to a temporary file and pick its objects apart.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/pdf/pdf_writer.hpp"

namespace quillex::pdf::testing {

// `bytes` is filled even when `result` holds an error, with whatever had reached the file by then.
// Unless the caller chose the path, the file at `path` is already deleted.
struct Written {
    std::expected<PdfWriteSummary, PdfWriteError> result;
    std::string bytes;
    std::string path;
};

// A file that cannot be opened gives an empty string.
inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the file when `keep_as` names a path; reads ahead on `threads`
// threads when more than one.
inline Written write_document(const PdfOptions& options, const PdfDocumentInfo& info,
                              std::vector<PdfPageInput> pages, std::string keep_as = {},
                              OcrRecognizer recognizer = {}, unsigned threads = 1) {
    std::string path = keep_as;
    int fd = -1;
    if (path.empty()) {
        // mkstemp replaces the X characters in place, so the name has to be a writable array and
        // is copied to `path` only afterwards.
        char name[] = "/tmp/quillex-pdf-test-XXXXXX";
        fd = ::mkstemp(name);
        path = name;
    } else {
        fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    }
    // `result` starts out as a default summary, not an error; the check before pdf_writer_finish
    // relies on that to tell whether a page has failed.
    Written out;
    auto writer = pdf_writer_new(options, info, fd, std::move(recognizer));
    if (threads > 1) pdf_writer_read_ahead(*writer, threads);
    for (auto& page : pages) {
        // The first page that fails ends the loop, and the document is then not finished.
        if (auto added = pdf_writer_add_page(*writer, std::move(page)); !added) {
            out.result = std::unexpected(added.error());
            break;
        }
    }
    if (out.result.has_value()) out.result = pdf_writer_finish(std::move(writer));
    ::close(fd);
    // Has to come before the unlink below, which removes the temporary file.
    out.bytes = read_all(path);
    out.path = path;
    if (keep_as.empty()) ::unlink(path.c_str());
    return out;
}

// The text between "N 0 obj\n" and "\nendobj", or empty.
inline std::string object_text(const std::string& pdf, unsigned id) {
    const std::string head = std::to_string(id) + " 0 obj\n";
    std::size_t at = 0;
    while ((at = pdf.find(head, at)) != std::string::npos) {
        // The match must begin a line; otherwise looking for object 1 would stop at the end of "11
        // 0 obj".
        if (at == 0 || pdf[at - 1] == '\n') break;
        ++at;
    }
    if (at == std::string::npos) return {};
    const std::size_t start = at + head.size();
    // Without an "\nendobj" the subtraction gives a huge count, and substr returns everything up
    // to the end.
    return pdf.substr(start, pdf.find("\nendobj", start) - start);
}

// Skips the 10 characters of the marker it searches for. The end is searched from the back, so
// compressed bytes that happen to contain "\nendstream" do not cut the data short.
inline std::string stream_data(const std::string& object) {
    const std::size_t start = object.find(">>\nstream\n");
    if (start == std::string::npos) return {};
    const std::size_t data = start + 10;
    return object.substr(data, object.rfind("\nendstream") - data);
}

// Starts with room for 1 MiB and takes four times as much whenever zlib reports that the output
// did not fit.
inline std::string inflate(const std::string& data) {
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    while (::uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size()) == Z_BUF_ERROR) {
        out.resize(out.size() * 4);
        // uncompress overwrites `size`, so it must be set to the new capacity before each further
        // try.
        size = out.size();
    }
    out.resize(size);
    return out;
}

// Suits streams whose only filter is FlateDecode.
inline std::string inflated_stream(const std::string& pdf, unsigned id) {
    return inflate(stream_data(object_text(pdf, id)));
}

inline PdfPageInput rgba_page(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 255) {
    PdfPageInput page;
    RgbaPixels px{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, grey)};
    // The fill above also wrote `grey` into every alpha byte; this makes each pixel opaque again.
    for (std::size_t i = 3; i < px.pixels.size(); i += 4) px.pixels[i] = 255;
    page.image = std::move(px);
    return page;
}

// A PDF written by hand: `objects` numbered from 1 (the first is the
// catalog), a cross-reference table that finds them and a trailer with
// `trailer_extra` beside /Size and /Root.
inline std::string hand_pdf(const std::vector<std::string>& objects,
                            const std::string& trailer_extra = "") {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number. The first
        // offset is 9, the length of the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 is the head of the free list, which is why the table and /Size count one more than
    // there are objects.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        std::string digits = std::to_string(at);
        // Each entry must be exactly 20 bytes, as readers find entries by multiplication; offset 9
        // is written as 0000000009, and the space before the newline fills the last place.
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string deflate(const std::string& data) {
    // compressBound is the worst case, so compress2 has enough room; it then sets `size` to the
    // length really used.
    uLongf size = ::compressBound(data.size());
    std::string packed(size, '\0');
    ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    packed.resize(size);
    return packed;
}

// A stream object holding `data` compressed, with `entries` in its dictionary.
inline std::string flate_stream(const std::string& data, const std::string& entries = "") {
    const std::string packed = deflate(data);
    // /Length counts only the packed bytes, not the newline in front of "endstream".
    return "<< " + entries + " /Length " + std::to_string(packed.size()) +
           " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream";
}

// One page of `media_box` whose content is `content`, compressed.
inline std::string one_page_pdf(const std::string& media_box, const std::string& content) {
    // The order matters: hand_pdf numbers the objects 1 to 4, and the references between them are
    // written with those numbers.
    return hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox " + media_box + " /Contents 4 0 R >>",
                     flate_stream(content)});
}

// 31 December 2025, 23:59:58 at UTC+03:00.
inline PdfDateTime new_year_eve() { return {1767214798, 0, 3 * 3600}; }

}  // namespace quillex::pdf::testing
