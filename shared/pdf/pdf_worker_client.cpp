/*
 * Runs PDF work in a child process and exchanges framed messages with it over its standard input
 * and output. A call queues an encoded request; the writer thread sends it with its payload, the
 * reader thread turns the worker's output into answers, and the call waits on the answer channel
 * until its deadline. The two threads share nothing with the client but these channels. Messages
 * carry no number, so an answer belongs to a request by order alone and calls on one client must
 * not overlap. A transport failure is kept in the client and returned by later calls, while an
 * error reply leaves the worker usable.
 */
#include "shared/pdf/pdf_worker_client.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <variant>

#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/system.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/pdf/channel.hpp"

namespace quillex::pdf {
namespace {

// One size serves the reader's buffer, the writer's reserved buffer and the pipe capacity asked of
// the system.
constexpr std::size_t kPipeBuffer = 1'048'576;

// One message for the writer: the JSON body, which gets a length prefix, and the raw bytes that
// follow it unprefixed. The payload is shared, so a large PDF passes through the channel without
// being copied.
struct Outgoing {
    std::string body;
    std::shared_ptr<const std::string> payload;
};
// What ends the reader: its message, and whether the worker's output ended
// (the worker has gone, and its exit may tell why).
struct Ended {
    std::string message;
    // Set when read() reports the end of the output. It stays false for read errors and malformed
    // answers, where the worker may still be running and waiting for its exit would only delay the
    // failure.
    bool output_ended = false;
};
using Incoming = std::variant<PdfWorkerAnswer, Ended>;

std::string stopped(std::string_view reason) {
    return fmt::format("The PDF worker stopped ({}).", reason);
}

class Reader {
  public:
    // The descriptor is borrowed, not closed here, so its owner must outlive the reader.
    explicit Reader(int fd) : fd_(fd), buffer_(kPipeBuffer) {}
    enum class Status { ok, end, error };
    // One byte; `error_` holds the system text on failure.
    Status byte(char& out) {
        // Equal positions mean the buffer is used up. Both start at zero, so the first call reads
        // from the pipe.
        if (pos_ == len_) {
            if (auto s = fill(); s != Status::ok) return s;
        }
        out = buffer_[pos_++];
        return Status::ok;
    }
    // Reads exactly n bytes; `got` tells how many arrived before an end.
    Status exact(char* out, std::size_t n, std::size_t& got) {
        got = 0;
        while (got < n) {
            if (pos_ == len_) {
                // With the buffer empty and at least a whole buffer still wanted, bytes go
                // straight to the destination, which saves a copy. For a page of 612 x 792 pixels,
                // 1,938,816 bytes are wanted; if one read brings 1,048,576, the remaining 890,240
                // are fewer than the buffer holds and go through fill().
                if (n - got >= buffer_.size()) {
                    const ssize_t r = ::read(fd_, out + got, n - got);
                    if (r < 0 && errno == EINTR) continue;
                    if (r < 0) return fail();
                    if (r == 0) return Status::end;
                    got += static_cast<std::size_t>(r);
                    continue;
                }
                if (auto s = fill(); s != Status::ok) return s;
            }
            // What the caller does not want stays buffered: it may be the start of the next frame.
            const std::size_t take = std::min(n - got, len_ - pos_);
            std::memcpy(out + got, buffer_.data() + pos_, take);
            pos_ += take;
            got += take;
        }
        return Status::ok;
    }
    const std::string& error() const { return error_; }

  private:
    Status fill() {
        while (true) {
            // Overwrites the buffer from its start, so it may be called only when everything in it
            // has been taken. An end or an error leaves both positions alone, and the buffer still
            // counts as empty.
            const ssize_t r = ::read(fd_, buffer_.data(), buffer_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return fail();
            if (r == 0) return Status::end;
            pos_ = 0;
            len_ = static_cast<std::size_t>(r);
            return Status::ok;
        }
    }
    Status fail() {
        // errno has to be read here, before another library call can change it.
        error_ = platform::IoError::from_errno(errno).text();
        return Status::error;
    }
    int fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
    std::string error_;
};

// A body or a payload of known length; the message when it ends early.
std::optional<Ended> fill(Reader& in, char* out, std::size_t n) {
    std::size_t got = 0;
    switch (in.exact(out, n, got)) {
        case Reader::Status::ok:
            return std::nullopt;
        case Reader::Status::end:
            // The caller knows that n more bytes belong to the frame, so an end here is always in
            // the middle of one, however many bytes came.
            return Ended{stopped("failed to fill whole buffer"), true};
        case Reader::Status::error:
            return Ended{stopped(in.error()), false};
    }
    return std::nullopt;
}

// What ends the reader, or the answer.
std::variant<PdfWorkerAnswer, Ended> read_answer(Reader& in) {
    char prefix[4];
    std::size_t got = 0;
    switch (in.exact(prefix, 4, got)) {
        case Reader::Status::ok:
            break;
        case Reader::Status::end:
            // No byte at all means that the output ended between two answers; one to three bytes
            // mean that it broke off inside a length prefix.
            if (got == 0) return Ended{"The PDF worker stopped.", true};
            return Ended{stopped("unexpected end of file"), true};
        case Reader::Status::error:
            return Ended{stopped(in.error()), false};
    }
    std::uint32_t length = 0;
    // The prefix is little-endian, as frame_prefix writes it, so the loop starts at the highest
    // byte: 2C 01 00 00 gives 0, 0, 1 and then 1 * 256 + 44 = 300.
    for (int k = 3; k >= 0; --k) length = (length << 8) | static_cast<unsigned char>(prefix[k]);
    // Checked before the body is allocated, so that a wrong prefix cannot ask for up to 4 GiB.
    if (length > kMaxReplyBody) return Ended{stopped("frame above the size cap")};
    std::string body(length, '\0');
    if (auto failed = fill(in, body.data(), length)) return *failed;
    auto reply = decode_reply(body);
    if (!reply) return Ended{"The PDF worker sent an invalid reply."};
    PdfWorkerAnswer answer{std::move(*reply), {}};
    // A rendered reply is the one kind followed by raw bytes. They have no prefix of their own;
    // their number follows from the size in the reply. Leaving them unread would make the next
    // call take pixels for a length.
    if (auto* rendered = std::get_if<RenderedReply>(&answer.reply)) {
        // Must come before the resize: the caps hold the pixel buffer to 64,000,000 * 4 =
        // 256,000,000 bytes.
        if (!rendered_size_ok(rendered->width, rendered->height, rendered->dpi))
            return Ended{"The PDF worker sent a page above the size caps."};
        answer.pixels.resize(std::size_t(rendered->width) * rendered->height * 4);
        if (auto failed =
                fill(in, reinterpret_cast<char*>(answer.pixels.data()), answer.pixels.size()))
            return *failed;
    }
    return answer;
}

// Owns the read end of the pipe and closes it on return. Whatever stops it is sent as an Ended
// item before the channel closes, so the caller gets the reason and not just a closed channel.
void reader_thread(platform::UniqueFd fd, ChannelPtr<Incoming> answers) {
    platform::set_current_thread_name("pdf-worker-reader");
    Reader in(fd.get());
    // The identity line, possibly after other output.
    std::string tail;
    std::size_t read = 0;
    const std::size_t line = kWorkerIdentity.size();
    bool identified = false;
    while (!identified) {
        char c = 0;
        const Reader::Status s = in.byte(c);
        if (s != Reader::Status::ok) {
            const bool ended = s == Reader::Status::end;
            // Nobody may be waiting yet: the item stays in the channel and the first
            // pdf_worker_call returns it as its failure.
            answers->send(Ended{fmt::format("The PDF worker did not start ({}).",
                                            ended ? "unexpected end of file" : in.error()),
                                ended});
            answers->close();
            return;
        }
        ++read;
        tail.push_back(c);
        // Keeps a sliding window as long as the identity, so it is found wherever it begins. With
        // an identity "abc" and the output "xxabc" the window goes x, xx, xxa, xab, abc.
        if (tail.size() > line) tail.erase(0, 1);
        if (tail == kWorkerIdentity) {
            identified = true;
        } else if (read >= kMaxBeforeIdentity + line) {
            answers->send(
                Ended{"The PDF worker did not start (the worker did not identify itself)."});
            answers->close();
            return;
        }
    }
    while (true) {
        auto answer = read_answer(in);
        const bool end = std::holds_alternative<Ended>(answer);
        Incoming item = end ? Incoming(std::get<Ended>(std::move(answer)))
                            : Incoming(std::get<PdfWorkerAnswer>(std::move(answer)));
        // The send comes first in the condition, so an Ended item is delivered before the loop
        // stops.
        if (!answers->send(std::move(item)) || end) break;
    }
    answers->close();
}

// Owns the write end of the pipe. It stops when the request channel is closed or a write fails.
void writer_thread(platform::UniqueFd fd, ChannelPtr<Outgoing> requests) {
    platform::set_current_thread_name("pdf-worker-writer");
    // A worker that has gone makes writes fail with EPIPE, not a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The mask applies to this thread alone; the rest of the process keeps its own handling of the
    // signal.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::string buffer;
    buffer.reserve(kPipeBuffer);
    bool ok = true;
    while (ok) {
        auto item = requests->receive();
        if (!item) break;
        // The prefix counts the body alone. The payload's length is told by `bytes` inside the
        // body.
        buffer = frame_prefix(item->body.size()) + item->body;
        ok = platform::write_all(fd.get(), buffer).has_value();
        if (ok && item->payload && !item->payload->empty())
            ok = platform::write_all(fd.get(), *item->payload).has_value();
    }
    // After a failed write this makes the next send fail, so requests do not pile up with nobody
    // to write them.
    requests->close();
    // Closing the pipe gives the worker the end of its input.
}

}  // namespace

// Holds the process, both channel ends, the threads and the lasting failure. It has no lock of its
// own, so its users must keep to one thread at a time.
class PdfWorkerClient {
  public:
    PdfWorkerClient(platform::Child child, ChannelPtr<Outgoing> requests,
                    ChannelPtr<Incoming> answers)
        : child_(std::move(child)), requests_(std::move(requests)), answers_(std::move(answers)) {}
    PdfWorkerClient(const PdfWorkerClient&) = delete;
    PdfWorkerClient& operator=(const PdfWorkerClient&) = delete;
    ~PdfWorkerClient() { shut_down(); }

    // The order matters. Closing the channel wakes a writer that waits for a request, and killing
    // the group ends a pipe read or write in which a thread is blocked; joining before that could
    // wait forever. After close_pdf_worker the destructor runs this again, so each step has to
    // bear being repeated.
    void shut_down() {
        if (requests_) requests_->close();
        if (child_) {
            child_->kill_group(SIGKILL);
            child_->wait();
        }
        if (writer_.joinable()) writer_.join();
        if (reader_.joinable()) reader_.join();
    }

    std::optional<platform::Child> child_;
    ChannelPtr<Outgoing> requests_;
    ChannelPtr<Incoming> answers_;
    // Once set, pdf_worker_call returns it without touching the worker.
    std::optional<PdfFailure> failure_;
    std::thread writer_, reader_;
};

// Returns as soon as the process and the threads run, without waiting for the identity line. A
// worker that fails to identify itself therefore shows up in the first call.
std::expected<PdfWorkerHandle, PdfFailure> spawn_pdf_render_worker(const WorkerProgram& program) {
    platform::SpawnOptions spawn;
    if (program.path.empty()) {
        auto self = platform::current_executable();
        if (!self)
            return std::unexpected(PdfFailure::failed(
                fmt::format("Could not find the PDF worker ({}).", self.error().text())));
        // The own executable's worker mode only becomes the worker program
        // beside it by exec; starting that program at once saves a whole
        // program start. Without it the own executable says why it failed.
        const std::filesystem::path worker = self->parent_path() / kWorkerProgramName;
        spawn.program = ::access(worker.c_str(), X_OK) == 0 ? worker : *self;
    } else {
        spawn.program = program.path;
    }
    spawn.arguments = {"--pdf-render-worker"};
    if (!program.environment.empty()) {
        spawn.environment_mode = platform::EnvironmentMode::add;
        spawn.environment = program.environment;
    }
    spawn.stdin_mode = platform::StdioMode::pipe;
    spawn.stdout_mode = platform::StdioMode::pipe;
    // Error output is dropped; a failure reaches the client as an error reply or through the exit
    // status.
    spawn.stderr_mode = platform::StdioMode::null;
    // Meeting one of these limits is recognised afterwards in why_it_ended, by the exit code for
    // memory or by SIGXCPU for time.
    spawn.limits = {platform::own_program_address_space(kWorkerAddressSpace), kWorkerCpuSeconds};
    auto child = platform::spawn(spawn);
    if (!child)
        return std::unexpected(PdfFailure::failed(
            fmt::format("Could not start the PDF worker ({}).", child.error().text())));
    // The pipe ends leave the child object so that each thread can own and close its own. Only the
    // writer's closing its end gives the worker the end of its input.
    platform::UniqueFd in = std::move(child->stdin_pipe());
    platform::UniqueFd out = std::move(child->stdout_pipe());
    // Rendered pages are megabytes: a larger pipe takes them in fewer
    // wake-ups. The system may refuse; the default size still works.
    for (const platform::UniqueFd* pipe : {&in, &out})
        if (*pipe) ::fcntl(pipe->get(), F_SETPIPE_SZ, static_cast<int>(kPipeBuffer));
    // No client exists yet to clean up, so the child is ended and collected here.
    if (!in || !out) {
        child->kill_group(SIGKILL);
        child->wait();
        return std::unexpected(PdfFailure::failed("Could not connect to the PDF worker."));
    }
    auto requests = std::make_shared<Channel<Outgoing>>();
    auto answers = std::make_shared<Channel<Incoming>>();
    // From here the handle owns the child, and an early return ends it through the deleter.
    PdfWorkerHandle client(new PdfWorkerClient(std::move(*child), requests, answers));
    // std::thread throws when the system refuses a thread. If the second one fails, dropping the
    // handle still stops and joins the first.
    try {
        client->writer_ = std::thread(writer_thread, std::move(in), requests);
        client->reader_ = std::thread(reader_thread, std::move(out), answers);
    } catch (const std::system_error& e) {
        return std::unexpected(PdfFailure::failed(
            fmt::format("Could not start the PDF worker ({}).", e.code().message())));
    }
    return client;
}

namespace {

// A worker whose output ended has gone or is going: when it met one of its
// bounds, that is what the user is told, not that it stopped.
std::string why_it_ended(PdfWorkerClient& client, std::string message) {
    if (!client.child_) return message;
    // The output can end a moment before the process does, so its exit is given up to five
    // seconds. Without one the plain message stands.
    auto exit = client.child_->wait_for(std::chrono::seconds(5));
    if (!exit) return message;
    if (exit->kind == platform::ChildExit::Kind::exited && exit->code == kWorkerOutOfMemoryExit)
        return i18n::interface_text(i18n::kPdfNeedsMoreMemory);
    // For a signaled child the code is the signal's number, not an exit code.
    if (exit->kind == platform::ChildExit::Kind::signaled && exit->code == SIGXCPU)
        return i18n::interface_text(i18n::kPdfNeedsMoreTime);
    return message;
}

}  // namespace

// Unlike let_pdf_worker_go it waits for the process and replaces a failure recorded before. The
// threads are joined later, by shut_down.
PdfFailure pdf_worker_fail(PdfWorkerClient& client, std::string message) {
    client.failure_ = PdfFailure::failed(std::move(message));
    client.requests_->close();
    if (client.child_) {
        client.child_->kill_group(SIGKILL);
        client.child_->wait();
    }
    return *client.failure_;
}

// Success means that a well-formed answer came, which may be an ErrorReply: callers must look at
// its kind. A time-out fails the client for good, because a late answer would otherwise be taken
// for the answer to the next request.
std::expected<PdfWorkerAnswer, PdfFailure> pdf_worker_call(
    PdfWorkerClient& client, const PdfWorkerRequest& request,
    std::shared_ptr<const std::string> payload, std::uint64_t timeout_seconds) {
    if (client.failure_) return std::unexpected(*client.failure_);
    std::string body;
    body.reserve(128);
    body += encode_request(request);
    if (!client.requests_->send({std::move(body), std::move(payload)}))
        return std::unexpected(pdf_worker_fail(client, "The PDF worker stopped."));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t room =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::steady_clock::time_point::max() - now)
                                       .count());
    // A time-out beyond what the clock can represent would overflow the sum, so it sets no
    // deadline: 90 gives now + 90 s, the largest 64-bit value gives none. The time runs from the
    // queuing of the request and so includes writing the payload.
    if (timeout_seconds < room) deadline = now + std::chrono::seconds(timeout_seconds);
    std::optional<Incoming> item;
    switch (client.answers_->receive_until(deadline, item)) {
        case Channel<Incoming>::Wait::timed_out:
            return std::unexpected(
                pdf_worker_fail(client, "The PDF worker did not answer in time."));
        case Channel<Incoming>::Wait::closed:
            return std::unexpected(pdf_worker_fail(client, "The PDF worker stopped."));
        case Channel<Incoming>::Wait::item:
            break;
    }
    if (auto* ended = std::get_if<Ended>(&*item)) {
        // The exit must be looked at before pdf_worker_fail kills and collects the process.
        std::string message = ended->output_ended ? why_it_ended(client, std::move(ended->message))
                                                  : std::move(ended->message);
        return std::unexpected(pdf_worker_fail(client, std::move(message)));
    }
    return std::get<PdfWorkerAnswer>(std::move(*item));
}

// Defined here because deleting needs the complete class, which the header only declares.
void PdfWorkerClientDeleter::operator()(PdfWorkerClient* client) const { delete client; }

// The handle is taken by value, so the client is also destroyed on return. A null handle is
// accepted.
void close_pdf_worker(PdfWorkerHandle client) {
    if (client) client->shut_down();
}

// An earlier failure is kept, so later calls go on naming the first cause.
void let_pdf_worker_go(PdfWorkerClient& client) {
    if (!client.failure_) client.failure_ = PdfFailure::failed("The PDF worker stopped.");
    client.requests_->close();
    if (client.child_) client.child_->kill_group(SIGKILL);
}

int pdf_worker_pid(const PdfWorkerClient& client) {
    return client.child_ ? client.child_->pid() : -1;
}

// Takes the worker by value: each failing return drops the handle and so ends the process.
std::expected<OpenedPdf, PdfFailure> expect_opened_reply(PdfWorkerHandle worker,
                                                         const PdfWorkerAnswer& answer) {
    if (auto* error = std::get_if<ErrorReply>(&answer.reply)) return std::unexpected(error->error);
    const auto* opened = std::get_if<OpenedReply>(&answer.reply);
    if (!opened)
        return std::unexpected(PdfFailure::failed("The PDF worker sent an unexpected reply."));
    // The comparison is true only for a known false. A worker that does not say whether printing
    // is allowed leaves the optional empty, and the PDF is opened.
    if (opened->policy == TextPolicy::visibleOnly || opened->info.can_print == false)
        return std::unexpected(PdfFailure{PdfFailure::Kind::restricted, {}});
    if (opened->pages.empty()) return std::unexpected(PdfFailure{PdfFailure::Kind::corrupt, {}});
    // Both sides must be finite and above zero: 612 x 792 passes, 0 x 792 or a NaN makes the whole
    // PDF corrupt.
    for (const auto& [w, h] : opened->pages)
        if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
            return std::unexpected(PdfFailure{PdfFailure::Kind::corrupt, {}});
    OpenedPdf pdf;
    pdf.worker = std::move(worker);
    pdf.pages = opened->pages;
    pdf.info = opened->info;
    // A known ban on copying lowers the policy to noText, which makes pdf_worker_render_page skip
    // the text layer. An unknown one keeps the worker's policy.
    pdf.policy = opened->info.can_copy == false ? TextPolicy::noText : opened->policy;
    return pdf;
}

std::expected<OpenedPdf, PdfFailure> pdf_worker_open(std::shared_ptr<const std::string> bytes,
                                                     std::optional<std::string> password,
                                                     const WorkerProgram& program) {
    // Checked first, so that an oversized file does not cost a process start.
    if (bytes->size() > kMaxPdfBytes)
        return std::unexpected(PdfFailure{PdfFailure::Kind::tooLarge, {}});
    auto worker = spawn_pdf_render_worker(program);
    if (!worker) return std::unexpected(worker.error());
    if (password) password = pdf_library_password(std::move(*password));
    // The size has to be taken before `bytes` is moved into the call below.
    const OpenRequest request{bytes->size(), std::move(password)};
    auto answer = pdf_worker_call(**worker, request, std::move(bytes), 90);
    if (!answer) return std::unexpected(answer.error());
    return expect_opened_reply(std::move(*worker), *answer);
}

std::expected<RenderedPdfPage, PdfFailure> pdf_worker_render_page(OpenedPdf& pdf,
                                                                  std::uint32_t page, double dpi,
                                                                  bool with_text) {
    // JSON has no form for NaN or infinity, so such a value becomes 150 before it is encoded.
    if (!std::isfinite(dpi)) dpi = 150;
    auto answer = pdf_worker_call(*pdf.worker, RenderRequest{page, dpi}, nullptr, 120);
    if (!answer) return std::unexpected(answer.error());
    if (auto* error = std::get_if<ErrorReply>(&answer->reply)) return std::unexpected(error->error);
    const auto* rendered = std::get_if<RenderedReply>(&answer->reply);
    if (!rendered)
        return std::unexpected(PdfFailure::failed("The PDF worker sent an unexpected reply."));
    // Widened first, so the product is computed in 64 bits. A page of 612 x 792 needs 1,938,816
    // bytes, and readers of the result may count on that many.
    const std::uint64_t needed = std::uint64_t(rendered->width) * 4 * rendered->height;
    if (answer->pixels.size() < needed)
        return std::unexpected(pdf_worker_fail(*pdf.worker, "The PDF worker sent a damaged page."));
    RenderedPdfPage out{std::move(answer->pixels), rendered->width, rendered->height, rendered->dpi,
                        std::nullopt};
    // The text is a second call with its own time-out. If its transport fails, this page is still
    // returned, but the client has failed and the next call reports it.
    if (!with_text || pdf.policy != TextPolicy::full) return out;
    // The page is still worth showing when its text cannot be had.
    if (auto layer = pdf_worker_page_text(pdf, page, out.width, out.height)) out.layer = *layer;
    return out;
}

std::expected<std::optional<PageLayer>, PdfFailure> pdf_worker_page_text(OpenedPdf& pdf,
                                                                         std::uint32_t page,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height) {
    auto text = pdf_worker_call(*pdf.worker, TextRequest{page, width, height}, nullptr, 60);
    if (!text) return std::unexpected(text.error());
    if (auto* error = std::get_if<ErrorReply>(&text->reply)) return std::unexpected(error->error);
    auto* reply = std::get_if<TextReply>(&text->reply);
    if (!reply)
        return std::unexpected(PdfFailure::failed("The PDF worker sent an unexpected reply."));
    // A layer that fails the check counts as no layer, not as an error.
    if (reply->layer && !check_page_layer(*reply->layer)) return std::nullopt;
    return std::move(reply->layer);
}

// The handle is local, so every return after the start also ends the worker.
std::expected<PdfInfo, PdfFailure> pdf_worker_inspect(std::shared_ptr<const std::string> bytes,
                                                      const WorkerProgram& program) {
    if (bytes->size() > kMaxPdfBytes)
        return std::unexpected(PdfFailure{PdfFailure::Kind::tooLarge, {}});
    auto worker = spawn_pdf_render_worker(program);
    if (!worker) return std::unexpected(worker.error());
    const InspectRequest request{bytes->size()};
    auto answer = pdf_worker_call(**worker, request, std::move(bytes), 60);
    if (!answer) return std::unexpected(answer.error());
    if (auto* error = std::get_if<ErrorReply>(&answer->reply)) return std::unexpected(error->error);
    auto* inspected = std::get_if<InspectedReply>(&answer->reply);
    if (!inspected)
        return std::unexpected(PdfFailure::failed("The PDF worker sent an unexpected reply."));
    return inspected->info;
}

}  // namespace quillex::pdf
