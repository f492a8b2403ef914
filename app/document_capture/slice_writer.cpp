/*
 * Runs a composer on the calling thread and a store function on a second thread, handing strips
 * over one at a time through a channel guarded by one mutex and one condition variable. Either
 * side can close its end, which wakes the other from its wait. The calling thread closes the
 * sending end and joins the writer before it reads the writer's outcome, which takes precedence
 * over the composer's result.
 */
#include "app/document_capture/slice_writer.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quillex::document_capture {

using document::DocResult;
using document::DocumentError;

namespace {

// Capacity 0: a send completes only once the receiver holds the slice.
class Rendezvous {
  public:
    bool send(ComposedSlice slice) {
        std::unique_lock lock(mutex_);
        if (receiver_gone_) return false;
        slot_ = std::move(slice);
        changed_.notify_all();
        // The wait ends when the slice is taken or the receiver is gone. A slot still full after
        // it means nobody took the slice, so it is dropped and false is returned.
        changed_.wait(lock, [&] { return !slot_ || receiver_gone_; });
        if (slot_) {
            slot_.reset();
            return false;
        }
        return true;
    }
    std::optional<ComposedSlice> receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot_ || sender_gone_; });
        if (!slot_) return std::nullopt;
        std::optional<ComposedSlice> taken = std::move(slot_);
        // Moving from an optional leaves it engaged, and the sender waits for an empty slot, so
        // without this reset it would stay blocked.
        slot_.reset();
        changed_.notify_all();
        return taken;
    }
    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
        changed_.notify_all();
    }
    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ComposedSlice> slot_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// Ends with success once the sender has closed, or with the first store error, after which no
// further slice is received.
DocResult<void> run_slice_writer(Rendezvous& channel, const SliceStore& store) {
    while (auto slice = channel.receive())
        if (auto stored = store(std::move(*slice)); !stored) return stored;
    return {};
}

}  // namespace

DocResult<CompositionNotes> compose_with_slice_writer(const SliceComposer& compose,
                                                      const SliceStore& store) {
    Rendezvous channel;
    DocResult<void> written;
    bool abnormal = false;
    std::thread writer;
    try {
        writer = std::thread([&] {
            try {
                written = run_slice_writer(channel, store);
            } catch (...) {
                // An exception leaving a thread's function would terminate the process, so it is
                // only recorded here.
                abnormal = true;
            }
            // Needed after success, error and exception alike: a composer waiting in send would
            // otherwise never wake.
            channel.close_receiver();
        });
    } catch (const std::system_error&) {
        // No second thread: the strips are stored as they are composed.
        return compose([&](ComposedSlice slice) { return store(std::move(slice)); });
    }
    const document_review::PageSink send = [&](ComposedSlice slice) -> DocResult<void> {
        if (!channel.send(std::move(slice)))
            return std::unexpected(DocumentError{DocumentError::Kind::Io, "Slice writer stopped."});
        return {};
    };
    DocResult<CompositionNotes> composed = [&]() -> DocResult<CompositionNotes> {
        try {
            return compose(send);
        } catch (...) {
            // Closing comes before joining, as the writer may be waiting in receive. Unwinding
            // past a joinable std::thread would terminate the process.
            channel.close_sender();
            writer.join();
            throw;
        }
    }();
    channel.close_sender();
    writer.join();
    // Tested before written, which still holds its initial success when the store threw.
    if (abnormal)
        return std::unexpected(
            DocumentError{DocumentError::Kind::Io, "Slice writer thread panicked."});
    if (!written) return std::unexpected(written.error());
    return composed;
}

// The spool is pushed to from the writer thread while pages are composed on the caller's, so the
// caller must not touch it until this returns.
DocResult<CompositionNotes> compose_with_slice_writer(document::DocumentSpool& spool,
                                                      std::optional<double> dpi, double dpr,
                                                      double zoom,
                                                      const document_review::CompositionPlan& plan,
                                                      const document_review::TileLoader& load,
                                                      const std::optional<pdf::PageLayer>& layer) {
    return compose_with_slice_writer(
        [&](const document_review::PageSink& sink) {
            return document_review::compose_job_pages(dpr, zoom, plan, load, layer, sink);
        },
        [&](ComposedSlice slice) -> DocResult<void> {
            auto pushed =
                document::spool_push_page(spool, slice.image, dpi, slice.layer, slice.continues);
            if (!pushed) return std::unexpected(pushed.error());
            return {};
        });
}

}  // namespace quillex::document_capture
