/*
 * Learns what an FFmpeg executable can do by running it: listings name its inputs and encoders,
 * then short test encodes show which encoders work. probe() answers from finished_ if it can, else
 * waits for a probe of the same key in in_flight_, else claims that slot and does the work, with
 * Release publishing the outcome however it ends. mutex_ guards finished_, in_flight_, running_
 * and cancelled_ and is not held while FFmpeg runs, so cancel() can get in and kill the encodes in
 * running_. The log functions at the end stand apart and keep no state.
 */
#include "app/encoding/ffmpeg_probe.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <thread>
#include <variant>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

constexpr auto kListingLimit = std::chrono::seconds(3);
// The limit holds for one candidate; a probe that tests several in turn can take several times as
// long.
constexpr auto kTestLimit = std::chrono::seconds(3);

// Lines split at "\n", each without one trailing "\r".
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // Empty text gives no line, and a final "\n" adds none: "a\n\nb\n" gives "a", "" and "b".
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// The fields are views into the line, so they must not outlive its text. Runs of blanks count as
// one gap: " D  x11grab" gives "D" and "x11grab".
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

using Tests = FfmpegProber::Tests;
using TestKind = FfmpegProber::TestKind;

// Marks a list that cannot be settled without running a test encode. The empty state of
// CachedChoice means the opposite: it is settled that no candidate can be used for now.
struct NeedsTest {};
using CachedChoice = std::variant<std::monostate, EncoderChoice, NeedsTest>;

// Walks a list by the same rules as quality_test, but runs nothing. The first undecided candidate
// ends the walk even if a later one has passed, because earlier ones are preferred. Say the first
// failed at 100 s and the second passed: at 250 s the second is the answer, and at 400 s, 300 s
// after the failure, the first needs a test again.
template <class Names>
CachedChoice cached_encoder_choice(const Names& encoders, const Tests& tests,
                                   std::span<const EncoderChoice> list,
                                   platform::MonotonicTime now) {
    if (encoders.empty()) return std::monostate{};
    for (const EncoderChoice& c : list) {
        if (!encoders.contains(ffmpeg_encoder_name(c.encoder))) continue;
        auto it = tests.find({c.encoder, c.hardware});
        if (it == tests.end()) return NeedsTest{};
        switch (it->second.kind) {
            case TestKind::passed:
                return c;
            case TestKind::failed_forever:
                continue;
            case TestKind::failed_at:
                // probe() reads the clock before it takes the lock, so another probe may have
                // stored a failure later than now. The first comparison treats that one as recent.
                if (now > it->second.at && now - it->second.at >= FfmpegProber::kRetryInterval)
                    return NeedsTest{};
                continue;
        }
    }
    return std::monostate{};
}

// The picture is generated by lavfi and the result goes to standard output, so the test needs no
// input file and leaves none behind. Without "-abort_on empty_output" a run that encoded nothing
// could still exit with 0 and count as a pass.
FfmpegCommand test_encode_command(const std::filesystem::path& ffmpeg, EncoderChoice c) {
    FfmpegCommand spawn;
    spawn.program = ffmpeg;
    spawn.arguments = {"-nostdin",  "-hide_banner",
                       "-loglevel", "error",
                       "-abort_on", "empty_output",
                       "-f",        "lavfi",
                       "-i",        "testsrc2=size=256x256:rate=30",
                       "-frames:v", "3"};
    VideoSettings settings;
    // The codec must agree with the candidate, since the settings and the encoder both go into
    // encoder_args.
    settings.codec = is_hevc_encoder(c.encoder) ? VideoCodec::hevc : VideoCodec::h264;
    for (auto& a : encoder_args(settings, c, false)) spawn.arguments.push_back(std::move(a));
    spawn.arguments.insert(spawn.arguments.end(), {"-an", "-f", "mp4", "pipe:1"});
    return spawn;
}

FfmpegCapabilities compose(std::optional<EncoderChoice> h264, std::optional<EncoderChoice> hevc,
                           std::optional<EncoderChoice> software, bool window, bool dda) {
    FfmpegCapabilities caps;
    caps.window_capture = window;
    caps.desktop_duplication = dda;
    // With no hardware encoder the default libx264 stays, so H.264 has an entry in any case, while
    // the HEVC entries may be empty.
    if (h264) caps.h264_encoder = *h264;
    // If no hardware encoder passes and libx265 does, both HEVC fields hold libx265.
    caps.hevc_encoder = hevc ? hevc : software;
    caps.hevc_software_encoder = software;
    return caps;
}

// An unsettled list would also come out as nullopt here, so probe() rules out NeedsTest before it
// calls this.
std::optional<EncoderChoice> answer(const CachedChoice& c) {
    if (const auto* e = std::get_if<EncoderChoice>(&c)) return *e;
    return std::nullopt;
}

}  // namespace

bool lists_x11grab(std::string_view devices) {
    bool found = false;
    for_each_line(devices, [&](std::string_view line) {
        // An output-only device has "E" without "D" and is passed over. A legend line such as "D.
        // = Demuxing supported" gets past the flags, but its second field "=" matches no name.
        const auto f = fields(line);
        // " D  x11grab  X11 screen capture": the flags, then the names.
        if (f.size() < 2 || f[0].find('D') == std::string_view::npos ||
            f[0].find_first_not_of("DE.") != std::string_view::npos)
            return;
        std::string_view names = f[1];
        // One device may carry several names joined by commas. Whole names are compared, so a
        // longer name that merely contains "x11grab" does not count.
        while (!names.empty()) {
            const auto comma = names.find(',');
            if (names.substr(0, comma) == "x11grab") found = true;
            if (comma == std::string_view::npos) break;
            names.remove_prefix(comma + 1);
        }
    });
    return found;
}

ListingOutcome run_ffmpeg_listing(const std::filesystem::path& ffmpeg, std::string_view flag) {
    auto run = run_ffmpeg_captured(
        {.program = ffmpeg, .arguments = {"-hide_banner", std::string(flag)}}, kListingLimit);
    // The timeout is told apart for callers of this function; probe() treats it like any other
    // failed listing.
    if (!run && run.error().kind == FfmpegFailure::timed_out)
        return {ListingOutcome::Kind::timed_out, {}};
    if (!run) return {ListingOutcome::Kind::failed, {}};
    if (!run->exit.success() || !text::is_valid_utf8(run->out))
        return {ListingOutcome::Kind::failed, {}};
    return {ListingOutcome::Kind::output, std::move(run->out)};
}

FfmpegProber::FfmpegProber(const platform::Clock& clock, ThreadStart start_thread)
    : clock_(clock), start_thread_(std::move(start_thread)) {
    // Filling in the default here lets probe() call start_thread_ without checking it.
    if (!start_thread_)
        start_thread_ = [](std::function<void()> work) { return std::thread(std::move(work)); };
}

// The flag is set and the children are killed under one lock. test_encode checks the flag and
// registers its child under the same lock, so a child is either in running_ in time to be killed
// or its owner sees the flag.
void FfmpegProber::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (FfmpegProcess* child : running_) child->kill();
}

ListingOutcome FfmpegProber::listing(const std::filesystem::path& ffmpeg, std::string_view flag) {
    {
        std::lock_guard lock(mutex_);
        // A failed listing also leaves the probe incomplete, so nothing from it passes for a full
        // set of listings.
        if (cancelled_) return {ListingOutcome::Kind::failed, {}};
    }
    return run_ffmpeg_listing(ffmpeg, flag);
}

FfmpegProber::TestOutcome FfmpegProber::test_encode(const std::filesystem::path& ffmpeg,
                                                    EncoderChoice c) {
    // A cancelled prober starts no further encodes.
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return TestOutcome::killed;
    }
    auto child = FfmpegProcess::start(test_encode_command(ffmpeg, c));
    if (!child) return TestOutcome::failed;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return TestOutcome::killed;  // dropping the child kills it
        // The set holds a bare pointer to a local object, so the entry must be gone before this
        // function returns.
        running_.insert(&*child);
    }
    // Waiting without the lock is what lets cancel() reach this child.
    auto exit = child->wait({.deadline = std::chrono::steady_clock::now() + kTestLimit});
    {
        std::lock_guard lock(mutex_);
        running_.erase(&*child);
        // After a cancel the exit may be the result of the kill and says nothing about the
        // encoder.
        if (cancelled_) return TestOutcome::killed;
    }
    // A timeout gives no verdict: reported as a failure, it would rule out a software encoder for
    // as long as the record is kept.
    if (!exit && exit.error().kind == FfmpegFailure::timed_out) return TestOutcome::killed;
    return exit && exit->success() ? TestOutcome::passed : TestOutcome::failed;
}

// Returns the first candidate in list order that passes and leaves the later ones untested.
// `tests` is the calling probe's own copy, so it is changed without the lock.
std::optional<EncoderChoice> FfmpegProber::quality_test(
    const std::set<std::string, std::less<>>& encoders, Tests& tests,
    const std::filesystem::path& ffmpeg, std::span<const EncoderChoice> list) {
    for (const EncoderChoice& c : list) {
        if (encoders.empty() || !encoders.contains(ffmpeg_encoder_name(c.encoder))) continue;
        // The hardware flag is part of the key: hevc_mf is tried once with it and once without,
        // and the two results stand apart.
        const TestKey key{c.encoder, c.hardware};
        if (auto it = tests.find(key); it != tests.end()) {
            if (it->second.kind == TestKind::passed) return c;
            if (it->second.kind == TestKind::failed_forever) continue;
            const auto now = clock_.monotonic_now();
            // Must agree with cached_encoder_choice. If that asked for a test which this skips,
            // probe() would go through its work again on each call without settling anything.
            if (!(now > it->second.at && now - it->second.at >= kRetryInterval)) continue;
        }
        switch (test_encode(ffmpeg, c)) {
            case TestOutcome::passed:
                tests[key] = {TestKind::passed, {}};
                return c;
            case TestOutcome::killed:
                // With no entry left, the candidate counts as undecided and a later probe tests it
                // again. This walk moves on to the next one.
                tests.erase(key);
                break;
            case TestOutcome::failed:
                // A hardware failure carries its time so that it can expire after kRetryInterval;
                // a software failure has no expiry.
                tests[key] = is_hardware_encoder(c)
                                 ? TestResult{TestKind::failed_at, clock_.monotonic_now()}
                                 : TestResult{TestKind::failed_forever, {}};
                break;
        }
    }
    return std::nullopt;
}

FfmpegCapabilities FfmpegProber::probe(const std::filesystem::path& ffmpeg) {
    std::optional<Key> key;
    // A replaced executable differs in size or modification time, so it gets a new key and new
    // tests. If stat fails the key stays empty, and the results are not kept.
    if (struct stat st{}; ::stat(ffmpeg.c_str(), &st) == 0)
        key =
            Key{ffmpeg.string(), static_cast<std::uint64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};

    Record record;
    std::shared_ptr<InFlight> mine;
    while (!mine) {
        const auto now = clock_.monotonic_now();
        std::unique_lock lock(mutex_);
        if (cancelled_) return capabilities_without_ffmpeg();
        if (key) {
            // filters is set once all three listings have succeeded. A record without it still has
            // useful test results, but cannot answer by itself.
            if (auto it = finished_.find(*key); it != finished_.end() && it->second.filters) {
                const Record& r = it->second;
                const CachedChoice a =
                    cached_encoder_choice(r.encoders, r.tests, kHardwareH264Candidates, now);
                const CachedChoice b =
                    cached_encoder_choice(r.encoders, r.tests, kHardwareHevcCandidates, now);
                const CachedChoice c =
                    cached_encoder_choice(r.encoders, r.tests, kSoftwareHevcCandidates, now);
                const auto needs = [](const CachedChoice& x) {
                    return std::holds_alternative<NeedsTest>(x);
                };
                // All three lists must be settled. If one needs a test, the whole probe goes on,
                // though the stored listings and verdicts spare it most of the work.
                if (!needs(a) && !needs(b) && !needs(c))
                    return compose(answer(a), answer(b), answer(c), r.filters->window_capture,
                                   r.filters->desktop_duplication);
            }
        }
        if (auto it = in_flight_.find(key); it != in_flight_.end()) {
            // The copied pointer keeps the entry alive after the other probe erases it from the
            // map. mutex_ must be let go before the wait, since that probe needs it to finish.
            auto entry = it->second;
            lock.unlock();
            std::unique_lock wait(entry->mutex);
            entry->done_cv.wait(wait, [&] { return entry->done; });
            if (entry->result) return *entry->result;
            // The other probe ended without a result: start over, which may find a record, another
            // probe to wait for, or a free slot.
            continue;
        }
        // The slot is claimed under the same lock that found it free, so two callers cannot both
        // start work on one key.
        mine = std::make_shared<InFlight>();
        in_flight_.emplace(key, mine);
        if (key) {
            if (auto it = finished_.find(*key); it != finished_.end()) {
                // Copied rather than moved, so the stored record survives if this probe ends
                // early.
                record.tests = it->second.tests;
                if (it->second.filters) {
                    record.encoders = it->second.encoders;
                    record.filters = it->second.filters;
                }
            }
        }
    }

    // However this probe ends, its entry goes and its waiters wake: without
    // a record they probe again rather than wait for ever.
    std::optional<FfmpegCapabilities> result;
    // Holds references, so it publishes what `record` and `result` contain when probe() is left,
    // not what they held here. It is declared after them and so is destroyed before them.
    struct Release {
        FfmpegProber& prober;
        const std::optional<Key>& key;
        Record& record;
        InFlight& entry;
        std::optional<FfmpegCapabilities>& result;
        ~Release() {
            {
                std::lock_guard lock(prober.mutex_);
                // Storing the record and dropping the entry under one lock leaves no moment at
                // which a new caller finds neither. A cancelled probe stores nothing, but a result
                // it reached still goes to its waiters.
                if (key && result && !prober.cancelled_) prober.finished_[*key] = std::move(record);
                prober.in_flight_.erase(key);
            }
            {
                std::lock_guard lock(entry.mutex);
                entry.result = result;
                entry.done = true;
            }
            entry.done_cv.notify_all();
        }
    } release{*this, key, record, *mine, result};

    Filters filters;
    std::set<std::string, std::less<>> encoders;
    if (record.filters) {
        filters = *record.filters;
        encoders = record.encoders;
    } else {
        // The three listings run side by side: a probe costs the slowest. A
        // listing whose thread cannot start runs here instead.
        ListingOutcome filter_list, device_list;
        std::vector<std::thread> beside;
        // If something throws before the join below, this joins the threads while the outcomes
        // they write to still exist. Destroying a thread that is still joinable would end the
        // program.
        struct Join {
            std::vector<std::thread>& threads;
            ~Join() {
                for (auto& t : threads) t.join();
            }
        } join{beside};
        for (const auto& run : {std::pair{&filter_list, "-filters"}, {&device_list, "-devices"}}) {
            auto work = [this, &ffmpeg, out = run.first, flag = run.second] {
                *out = listing(ffmpeg, flag);
            };
            try {
                // `work` is passed as a copy, so it is still intact for the catch block when the
                // start fails.
                beside.push_back(start_thread_(work));
            } catch (const std::system_error&) {
                work();
            }
        }
        ListingOutcome encoder_list = listing(ffmpeg, "-encoders");
        for (auto& t : beside) t.join();
        // The threads are already joined; left in the vector, they would be joined again by Join,
        // and that throws.
        beside.clear();
        // An incomplete set still serves this one answer: a failed "-filters" just leaves
        // desktop_duplication false. It is not remembered, so the next probe lists again.
        const bool complete = filter_list.kind == ListingOutcome::Kind::output &&
                              encoder_list.kind == ListingOutcome::Kind::output &&
                              device_list.kind == ListingOutcome::Kind::output;
        if (filter_list.kind != ListingOutcome::Kind::output) filter_list.text.clear();
        if (encoder_list.kind != ListingOutcome::Kind::output) encoder_list.text.clear();
        if (device_list.kind != ListingOutcome::Kind::output) device_list.text.clear();
        for_each_line(filter_list.text, [&](std::string_view line) {
            const auto f = fields(line);
            // A filter line has flags, a name and then its pads, as in "... ddagrab |->V"; the
            // arrow tells it from headings and legend.
            if (f.size() < 3 || f[2].find("->") == std::string_view::npos) return;
            if (f[1] == "ddagrab") filters.desktop_duplication = true;
        });
        filters.window_capture = lists_x11grab(device_list.text);
        for_each_line(encoder_list.text, [&](std::string_view line) {
            const auto f = fields(line);
            // Encoder lines start with six flags, "V" first for video, as in "V....D libx264". The
            // legend's "V..... = Video" adds a harmless "=".
            if (f.size() >= 2 && f[0].size() == 6 && f[0].front() == 'V') encoders.emplace(f[1]);
        });
        if (complete) {
            record.encoders = encoders;
            record.filters = filters;
        }
    }

    const auto h264 = quality_test(encoders, record.tests, ffmpeg, kHardwareH264Candidates);
    const auto hevc = quality_test(encoders, record.tests, ffmpeg, kHardwareHevcCandidates);
    // Tested even when a hardware encoder passed, because the software choice is reported in a
    // field of its own.
    const auto software = quality_test(encoders, record.tests, ffmpeg, kSoftwareHevcCandidates);
    // Setting `result` is what makes Release keep the record and hand the waiters an answer.
    result = compose(h264, hevc, software, filters.window_capture, filters.desktop_duplication);
    return *result;
}

FfmpegBackgroundProbe::FfmpegBackgroundProbe(
    FfmpegProber& prober, std::function<std::optional<std::filesystem::path>()> find)
    : prober_(prober) {
    try {
        thread_ = std::thread([&prober, find = std::move(find)] {
            // Linux allows a thread name 15 characters and the terminator. This one has exactly
            // 15; a longer one would be refused and the thread left without it.
            pthread_setname_np(pthread_self(), "quillex-ffmpeg-");
            // The answer itself is dropped: what counts is the record left in the prober, or the
            // probe in flight that a caller can join.
            if (auto path = find()) (void)prober.probe(*path);
        });
    } catch (const std::system_error&) {
        // Without the thread the first caller probes instead.
    }
}

FfmpegBackgroundProbe::~FfmpegBackgroundProbe() {
    if (!thread_.joinable()) return;
    // Cancelling first keeps the join from waiting for the remaining test encodes. It is lasting:
    // afterwards the prober answers as if there were no FFmpeg.
    prober_.cancel();
    thread_.join();
}

namespace {

FfmpegProber& process_prober() {
    // Never destroyed: threads that outlive main may still ask it.
    static FfmpegProber& prober = *new FfmpegProber(platform::system_clock());
    return prober;
}

}  // namespace

FfmpegCapabilities ffmpeg_probe_capabilities(const std::filesystem::path& ffmpeg) {
    return process_prober().probe(ffmpeg);
}

void ffmpeg_probe_thread_start() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Ended and joined at exit, before anything it uses goes.
        static FfmpegBackgroundProbe probe(process_prober(), [] { return find_ffmpeg(); });
    });
}

// Dropped words win over kept ones: "[warning] seek failed" is no error line. The words are lower
// case, so "Error" would not match in a line that was not lowered first.
bool classify_ffmpeg_log_line(std::string_view l) {
    static constexpr std::string_view kDropped[] = {"[warning]", "[info]", "[verbose]",
                                                    "real-time buffer", "rtbufsize"};
    static constexpr std::string_view kKept[] = {
        "[error]",     "[fatal]",   "[panic]",       "error",         "failed", "could not",
        "invalid",     "cannot",    "unable to",     "access denied", "denied", "incompatible",
        "unsupported", "not found", "not supported", "broken pipe",   "no such"};
    for (auto d : kDropped)
        if (l.find(d) != std::string_view::npos) return false;
    for (auto k : kKept)
        if (l.find(k) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string> ffmpeg_error_lines(std::string_view log) {
    std::vector<std::string> out;
    for_each_line(log, [&](std::string_view line) {
        std::string lowered = text::lower_ascii(line);
        if (classify_ffmpeg_log_line(lowered)) out.push_back(std::move(lowered));
    });
    return out;
}

}  // namespace quillex::encoding
