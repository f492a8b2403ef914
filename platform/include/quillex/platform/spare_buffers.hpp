// Large buffers kept from one capture to the next: a screen grab's pixels
// and the encoded image made from them. A fresh buffer of a full screen is
// faulted in page by page, which on a busy machine costs more than the grab
// or the encoding that fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillex::platform {

// A buffer of `bytes` bytes: a kept one that fits (at least that large and
// at most twice as large; its old content left in place, `zeroed` false),
// else a new zero-filled one. Throws std::bad_alloc as vector::resize does.
std::vector<std::uint8_t> take_spare_buffer(std::size_t bytes, bool& zeroed);

// Hands a buffer back once what it held is done with (a grab's pixels, the
// bytes of the file made from them), for a later take_spare_buffer. The two
// largest handed back are kept.
void recycle_grab_buffer(std::vector<std::uint8_t> pixels);

}  // namespace quillex::platform
