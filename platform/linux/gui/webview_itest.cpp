/*
 * Drives a live WebHost on an X display: a test puts HTML in the fixture's page table, opens a
 * window on it, and turns the GTK main loop until the page's script has reported back through a
 * bridge command. The host's handlers and the tests share the fixture's containers, so a page's
 * text and a command's answer must be in place before the window that uses them is made. Results
 * are read from the recorded calls and window events and, where the host's own word is not enough,
 * from the X server, GTK's list of toplevels or the process table. To show that something did not
 * happen, tests mostly send a later event or call as a barrier and count after it has arrived.
 * Calls that block until the main loop serves them are made from another thread while the test
 * thread keeps turning the loop.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "platform/testing/processes.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/webview.hpp"

// X11 last: its macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;
using testing::spin_for;
using testing::spin_until;

// Every test page gets this prelude: `q` is the page interface and
// `report(cmd, args)` a call whose answer nobody waits for.
constexpr std::string_view kPrelude =
    "<script>const q = window.__QUILLEX__; const report = (c, a) => q.invoke(c, a).catch(() => "
    "{});</script>";

// The handlers given to the host capture `this` and use the containers below without a lock. The
// tests rely on those handlers running on the thread that turns the main loop, which is the test's
// own, so a container does not change between two statements that do not turn it.
class WebViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::require_gui(); }

    // The default host has no data folder of its own and no mock cameras. A test that needs other
    // options resets `host` and calls make_host again, because the options are fixed once the host
    // has been created.
    void SetUp() override { make_host({}); }

    // A failed ASSERT leaves this function, not the test that called it. From SetUp that is
    // enough, as GoogleTest then skips the test body. `engine_module` is read here, so a test that
    // wants another module must set it before this call.
    void make_host(std::filesystem::path data_folder, bool mock_cameras = false) {
        ASSERT_TRUE(gui_ready());
        WebHostOptions options;
        options.website_data_folder = std::move(data_folder);
        options.mock_cameras = mock_cameras;
        options.engine_module = engine_module;
        // The table is looked up when a request arrives, not when the host is made, so pages may
        // be added or replaced at any time before a window asks for them. The key is the request's
        // path with its leading slash; a path without an entry is answered with 404.
        options.app_pages = [this](SchemeRequest request, SchemeResponder responder) {
            auto page = pages.find(request.path);
            if (page == pages.end()) {
                responder.respond({.status = 404});
                return;
            }
            // The prelude goes in front of the page's own text, so `q` and `report` exist by the
            // time the page's first script runs. It is an inline script, which a page with a
            // strict content policy could not use.
            responder.respond({.content_type = "text/html; charset=utf-8",
                               .body = std::string(kPrelude) + page->second});
        };
        // The call is recorded before it is answered, so a test can wait for a command whose
        // answer it withholds. A handler gets the local `call` rather than the element in `calls`,
        // so its reference stays good even if the vector grows meanwhile.
        options.bridge = [this](BridgeCall call, CallResponder responder) {
            calls.push_back(call);
            auto answer = answers.find(call.command);
            if (answer != answers.end()) {
                // The responder is moved into the handler, which may answer at once, keep it for
                // later, hand it to another thread or let it die unanswered.
                answer->second(call, std::move(responder));
            } else {
                // `report` in the prelude depends on this: its commands have no entry in `answers`
                // in most tests, and the null lets a page's `.then` after a report go on.
                responder.resolve_json("null");
            }
        };
        // The event comes by reference because the host reads `prevent_close` from it after the
        // handler returns. It is recorded after that decision, so the copy in `events` carries it
        // too.
        options.window_events = [this](WindowEvent& event) {
            if (event.kind == WindowEventKind::close_requested && keep_open.contains(event.label)) {
                event.prevent_close = true;
            }
            events.push_back(event);
        };
        auto created = WebHost::create(std::move(options));
        ASSERT_TRUE(created) << created.error().message;
        host = std::move(*created);
    }

    // The host goes first. Its shutdown may let a starting page finish, and a handler called then
    // could still add a thread, which the joins after it pick up. A std::thread destroyed while
    // still joinable would end the whole test program.
    void TearDown() override {
        host.reset();
        for (auto& worker : workers) worker.join();
        // Runs what the worker threads left for the main loop, so that it does not turn up in the
        // next test.
        spin_for(50ms);
    }

    // `page` is given without a slash and stored with one: "index.html" is kept as "/index.html",
    // the path the request will carry. The text is stored before the window is made because a
    // window that is not told to wait loads its page straight away. The label doubles as the
    // title, which is how toplevel_titled finds the window later.
    void open(const std::string& label, const std::string& page, const std::string& html,
              bool visible = true) {
        pages["/" + page] = html;
        auto created =
            host->create_window({.label = label, .url = page, .title = label, .visible = visible});
        ASSERT_TRUE(created) << created.error().message;
    }

    // The first call of `command` (from `label`, when given), waiting for it.
    std::optional<BridgeCall> wait_for_call(std::string_view command, std::string_view label = {}) {
        // Points into `calls`, which is sound only because nothing turns the loop between the
        // match and the copy made in the return statement. The caller gets a copy since a later
        // call may make the vector move its elements.
        const BridgeCall* found = nullptr;
        // The search starts at the oldest call, so a command that was already recorded is returned
        // at once, even if it came long before this wait. A test that expects a second call of the
        // same command clears `calls` or waits on count_calls instead.
        spin_until([&] {
            for (const auto& call : calls) {
                if (call.command == command && (label.empty() || call.window_label == label)) {
                    found = &call;
                    return true;
                }
            }
            return false;
        });
        // An empty result means that the wait ran out of time; callers check it with ASSERT_TRUE
        // before they look inside.
        return found ? std::optional<BridgeCall>(*found) : std::nullopt;
    }

    // Counts over all windows since the test began or `calls` was last cleared. It does not turn
    // the loop, so a count that is still to grow has to be asked for inside spin_until.
    std::size_t count_calls(std::string_view command) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            calls, [&](const BridgeCall& c) { return c.command == command; }));
    }

    // Answers from another thread, as asynchronous commands do.
    void answer_later(CallResponder responder, std::function<void(CallResponder&)> answer) {
        // `answer` runs on the new thread, so it should touch the responder and nothing of the
        // fixture, whose containers have no lock. The lambda is mutable because it passes its own
        // responder on as a non-const reference. TearDown joins the thread.
        workers.emplace_back(
            [responder = std::move(responder), answer = std::move(answer)]() mutable {
                std::this_thread::sleep_for(30ms);
                answer(responder);
            });
    }

    std::map<std::string, std::string> pages;
    // By command name. An entry is looked up when the call arrives; a command without one is
    // resolved with null.
    std::map<std::string, std::function<void(const BridgeCall&, CallResponder)>> answers;
    std::vector<BridgeCall> calls;
    std::vector<WindowEvent> events;
    // Labels of windows that refuse to close when asked. The others are let go.
    std::set<std::string> keep_open;
    std::vector<std::thread> workers;
    // Declared after the containers its handlers use: members are destroyed in reverse order, so
    // the host is gone before any of them even if TearDown did not get to reset it.
    std::unique_ptr<WebHost> host;
    std::filesystem::path engine_module;  // empty: the build's own
};

// Lines written through the diagnostic sink, which is a plain function.
std::mutex diagnostic_mutex;
// Guarded by diagnostic_mutex, as the sink may be called from threads other than the one that
// reads the lines.
std::vector<std::string> diagnostic_lines;
// The view is copied into a string of its own, so the line outlasts the buffer that the writer
// passed.
void keep_diagnostic(std::string_view line) {
    std::lock_guard lock(diagnostic_mutex);
    diagnostic_lines.emplace_back(line);
}
// Finds `part` anywhere inside one line, so a test can name just the stable beginning of a
// message. It takes the lock for each look and can therefore be polled from spin_until.
bool diagnosed(std::string_view part) {
    std::lock_guard lock(diagnostic_mutex);
    return std::ranges::any_of(diagnostic_lines,
                               [&](const std::string& line) { return line.contains(part); });
}
// Scope of one recording. It empties the list before it installs the sink, so lines of an earlier
// capture cannot satisfy a later check; the destructor removes the sink but leaves the lines. Two
// of these should not overlap, since they share one list and the first to end removes the sink for
// both.
struct DiagnosticCapture {
    DiagnosticCapture() {
        std::lock_guard lock(diagnostic_mutex);
        diagnostic_lines.clear();
        set_diagnostic_sink(keep_diagnostic);
    }
    ~DiagnosticCapture() { set_diagnostic_sink(nullptr); }
};

// Follows one command there and back with the answer coming from another thread, so the page's
// promise stays pending while the loop goes on. The bodies are compared as exact text: the keys
// come in the order in which the page wrote them and without spaces.
TEST_F(WebViewTest, CommandRoundTripCarriesLabelOriginAndArguments) {
    answers["greet"] = [this](const BridgeCall&, CallResponder responder) {
        answer_later(std::move(responder),
                     [](CallResponder& r) { r.resolve_json(R"({"greeting":"hello Ada"})"); });
    };
    open("main", "index.html",
         "<script>q.invoke('greet', {name: 'Ada'}).then(r => report('result', {got: r, label: "
         "q.label}),"
         " e => report('result', {error: String(e)}));</script>");

    auto greet = wait_for_call("greet");
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet->window_label, "main");
    EXPECT_EQ(greet->origin, kAppOrigin);
    EXPECT_TRUE(greet->json);
    EXPECT_EQ(greet->body, R"({"name":"Ada"})");

    auto result = wait_for_call("result");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"got":{"greeting":"hello Ada"},"label":"main"})");
}

// Sends binary both ways with values that text handling would spoil: zero, 127 and 255. The page
// hands over a Uint8Array of four bytes and gets three back, which it turns into numbers so that
// the report can be ordinary JSON.
TEST_F(WebViewTest, RawBodiesKeepTheirBytesAndHeaders) {
    answers["upload"] = [](const BridgeCall&, CallResponder responder) {
        // The explicit length matters. The literal starts with a zero byte, so a string built
        // without the count would end there and be empty; with 3 it holds 00 7f ff, which the page
        // reports as [0,127,255].
        responder.resolve_bytes(std::string("\x00\x7f\xff", 3));
    };
    open("image-editor", "index.html",
         "<script>q.invoke('upload', new Uint8Array([0, 1, 2, 255]), {headers: "
         "{'quillex-editor-action': 'copy'}})"
         ".then(b => report('result', {bytes: Array.from(new Uint8Array(b))}),"
         " e => report('result', {error: String(e)}));</script>");

    auto upload = wait_for_call("upload");
    ASSERT_TRUE(upload);
    // A typed array marks the body as raw, so the host passes it on as bytes and does not call it
    // JSON.
    EXPECT_FALSE(upload->json);
    EXPECT_EQ(upload->body, std::string("\x00\x01\x02\xff", 4));
    const std::string* action = find_header(upload->headers, "quillex-editor-action");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(*action, "copy");

    auto result = wait_for_call("result");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"bytes":[0,127,255]})");
}

// Covers the three ways a command can fail: with plain text, which the page catches as a string;
// with JSON, which it catches as an object; and with no answer at all, where the destroyed
// responder supplies a fixed sentence. The page reports the type of what it caught, and for an
// object its `code`.
TEST_F(WebViewTest, RejectionsReachThePageAsGiven) {
    answers["fail-text"] = [](const BridgeCall&, CallResponder r) {
        r.reject("The main window is not ready");
    };
    answers["fail-object"] = [](const BridgeCall&, CallResponder r) {
        r.reject_json(R"({"code":"restricted","message":"No text"})");
    };
    answers["dropped"] = [](const BridgeCall&, CallResponder) {};  // the responder dies unanswered
    open("main", "index.html",
         "<script>for (const c of ['fail-text', 'fail-object', 'dropped']) {"
         " q.invoke(c, {}).then(() => report('result', {c, resolved: true}),"
         "  e => report('result', {c, kind: typeof e, text: typeof e === 'string' ? e : e.code})); "
         "}</script>");

    struct Case {
        std::string_view command;
        std::string_view report;
    };
    const Case cases[] = {
        {"fail-text", R"({"c":"fail-text","kind":"string","text":"The main window is not ready"})"},
        {"fail-object", R"({"c":"fail-object","kind":"object","text":"restricted"})"},
        {"dropped",
         R"({"c":"dropped","kind":"string","text":"The command ended without an answer."})"},
    };
    // The three answers may arrive in any order, so the test waits for the full number and then
    // looks for each expected body by its text, not by its place in `calls`.
    ASSERT_TRUE(spin_until([&] { return count_calls("result") == std::size(cases); }));
    for (const auto& c : cases) {
        EXPECT_EQ(std::ranges::count_if(
                      calls, [&](const BridgeCall& call) { return call.body == c.report; }),
                  1)
            << c.command;
    }
}

// A custom scheme may answer long after its handler has returned and from another thread. The
// handler keeps a copy of the request for the checks and moves the responder into a thread that
// TearDown joins.
TEST_F(WebViewTest, SchemesAnswerFromOtherThreads) {
    std::vector<SchemeRequest> requests;
    ASSERT_TRUE(host->register_scheme("quillex-media", [&](SchemeRequest request,
                                                           SchemeResponder responder) {
        requests.push_back(request);
        workers.emplace_back([responder = std::move(responder)]() mutable {
            std::this_thread::sleep_for(30ms);
            // The page's origin differs from the scheme's, so the browser's cross-origin rules
            // apply to the fetch. Without the allowed origin it would fail, and without the
            // exposed name the page would read null for X-Part. Status 206 shows that a partial
            // answer gets through as such.
            responder.respond({.status = 206,
                               .content_type = "text/plain",
                               .headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                                           {"Access-Control-Expose-Headers", "X-Part"},
                                           {"X-Part", "1"}},
                               .body = "chunk"});
        });
    }));
    // Refused in turn: a name that is already registered, one the web engine serves itself, and
    // the one the bridge uses. An empty handler will do, as the name alone decides.
    EXPECT_FALSE(host->register_scheme("quillex-media", {}));
    EXPECT_FALSE(host->register_scheme("https", {}));
    EXPECT_FALSE(host->register_scheme("ipc", {}));

    open("gallery", "index.html",
         "<script>fetch(q.convertFileSrc('history/abc def', 'quillex-media') + '?thumbnail',"
         " {headers: {Range: 'bytes=0-4'}})"
         ".then(async (r) => report('fetched', {status: r.status, type: "
         "r.headers.get('content-type'),"
         " part: r.headers.get('x-part'), body: await r.text()}), (e) => report('fetched', {error: "
         "String(e)}));"
         "</script>");
    auto fetched = wait_for_call("fetched");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->body, R"({"status":206,"type":"text/plain","part":"1","body":"chunk"})");
    // The host splits and decodes the address before the handler sees it: the space in the file
    // name is a space again, the path starts with a slash, and the query comes without its
    // question mark.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window_label, "gallery");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/history/abc def");
    EXPECT_EQ(requests[0].query, "thumbnail");
    // The page wrote `Range`, while the lookup here uses lower case.
    const std::string* range = find_header(requests[0].headers, "range");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(*range, "bytes=0-4");
}

// The app's pages carry a content security policy that admits only the
// bridge for connections; it must hold for pages of our own scheme.
TEST_F(WebViewTest, PagePolicyAdmitsTheBridgeOnly) {
    // The fixture's host will not do here, because it puts an inline script in front of each page
    // and the policy under test refuses inline scripts. This host serves a page of its own that
    // loads its script from /policy.js.
    host.reset();
    WebHostOptions options;
    options.app_pages = [](SchemeRequest request, SchemeResponder responder) {
        // `default-src 'self'` covers scripts and so shuts out inline ones, while `connect-src`
        // names the two forms of the bridge's address. A fetch to any other scheme must therefore
        // fail in the page, before a request is made.
        const std::string policy = "default-src 'self'; connect-src ipc: http://ipc.localhost";
        if (request.path == "/policy.js") {
            responder.respond(
                {.content_type = "text/javascript",
                 .body = "const q = window.__QUILLEX__;"
                         "fetch('quillex-test://localhost/x').then(() => 'loaded', () => 'blocked')"
                         ".then((other) => q.invoke('policy', {other}));"});
            return;
        }
        responder.respond({.content_type = "text/html",
                           .headers = {{"Content-Security-Policy", policy}},
                           .body = "<script>window.__QUILLEX__.invoke('inline', {})</script>"
                                   "<script src='/policy.js'></script>"});
    };
    options.bridge = [this](BridgeCall call, CallResponder responder) {
        calls.push_back(call);
        responder.resolve_json("null");
    };
    auto created = WebHost::create(std::move(options));
    ASSERT_TRUE(created);
    host = std::move(*created);
    // The other scheme is registered and would allow the app's origin, so a blocked fetch can be
    // put down to the policy alone. The counter shows that the request did not reach the handler,
    // which the page's word by itself would not.
    int other_requests = 0;
    ASSERT_TRUE(host->register_scheme("quillex-test", [&](SchemeRequest,
                                                          SchemeResponder responder) {
        ++other_requests;
        responder.respond({.status = 200,
                           .headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}},
                           .body = "x"});
    }));
    ASSERT_TRUE(host->create_window({.label = "main", .url = "index.html"}));
    // This call comes from the second script. Scripts of a page run in document order, so a call
    // by the inline script ahead of it would have been recorded by now, and the count of zero
    // below is final.
    auto policy = wait_for_call("policy");
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->body, R"({"other":"blocked"})");
    EXPECT_EQ(other_requests, 0);
    EXPECT_EQ(count_calls("inline"), 0u);  // inline scripts are refused by default-src
}

// Tries four ways for foreign content to get in: a window opened on it, a frame in an app page, a
// sandboxed frame that calls the bridge, and an app page that navigates away. The foreign page
// would call the command `evil` if it ever ran, so the counts at the end cover the frame and the
// navigation together.
TEST_F(WebViewTest, ForeignPagesNeitherLoadNorCallCommands) {
    int foreign_requests = 0;
    ASSERT_TRUE(host->register_scheme("quillex-test", [&](SchemeRequest,
                                                          SchemeResponder responder) {
        ++foreign_requests;
        responder.respond(
            {.content_type = "text/html",
             .body =
                 "<script>fetch('ipc://localhost/evil', {method: 'POST', body: '{}'})</script>"});
    }));
    // The scheme has a handler, so the refusal is about the page's origin and not about an unknown
    // address. No window may be left under the label either.
    auto refused =
        host->create_window({.label = "foreign", .url = "quillex-test://localhost/page"});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(host->has_window("foreign"));

    // A sandboxed frame has an opaque origin although it sits in an app page.
    open("main", "index.html",
         "<iframe src='quillex-test://localhost/frame'></iframe>"
         "<iframe sandbox='allow-scripts' srcdoc=\"<script>fetch('ipc://localhost/evil', {method: "
         "'POST', body: '{}'})"
         ".then(() => parent.postMessage('answered', '*'), () => parent.postMessage('failed', "
         "'*'))</script>\"></iframe>"
         "<script>window.onmessage = (e) => report('frame-result', {outcome: e.data});"
         " setTimeout(() => { location.href = 'quillex-test://localhost/page';"
         "   setTimeout(() => report('still-here', {}), 700); }, 100);</script>");

    // The sandboxed frame cannot use the bridge itself, so it tells its parent how its fetch ended
    // and the parent reports it. `failed` means that the fetch was rejected, not just that no
    // command ran.
    auto frame = wait_for_call("frame-result");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body, R"({"outcome":"failed"})");
    // The page tries to leave after 100 ms and reports 700 ms after that. A page that had been
    // replaced would have lost its timer, so this call shows that the navigation was refused and
    // also leaves time for a stray request to be counted.
    ASSERT_TRUE(wait_for_call("still-here"));
    EXPECT_EQ(count_calls("evil"), 0u);
    EXPECT_EQ(foreign_requests, 0);
}

TEST_F(WebViewTest, EventsReachOneWindowOrAll) {
    // Quotes, a script end and a line separator: none of it may break out of the page call.
    const std::string payload_text = R"(</script>'\"\\ \u2028 ok)";
    // The page compares the text itself and reports just true or false, so the odd characters need
    // not survive a second trip. The backslash in `<\/script>` keeps the HTML parser from ending
    // the script there; JavaScript reads it as a plain slash.
    const std::string page = R"(<script>q.listen('ping', (e) => report('got-ping', {label: q.label,
        n: e.payload.n, event: e.event, same: e.payload.text === '<\/script>\'"\\ \u2028 ok'}))
        .then(() => q.listen('barrier', () => report('barrier', {})))
        .then(() => report('ready', {}));</script>)";
    open("main", "index.html", page);
    open("other", "other.html", page);
    // `ready` is sent once both listeners of a page are in place. Waiting for two of them means
    // that neither window can miss the ping for want of a listener.
    ASSERT_TRUE(spin_until([&] { return count_calls("ready") == 2; }));

    ASSERT_TRUE(host->emit_to("other", "ping", R"({"n":1,"text":")" + payload_text + R"("})"));
    auto first = wait_for_call("got-ping");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, R"({"label":"other","n":1,"event":"ping","same":true})");
    // A window handles its events in order: once "main" has seen a later
    // one, a ping sent to it as well would have shown.
    ASSERT_TRUE(host->emit_to("main", "barrier", "null"));
    ASSERT_TRUE(wait_for_call("barrier", "main"));
    EXPECT_EQ(count_calls("got-ping"), 1u);

    ASSERT_TRUE(host->emit("ping", R"({"n":2,"text":")" + payload_text + R"("})"));
    // Three in all: the one sent to `other` alone before, and one more for each of the two windows
    // now.
    ASSERT_TRUE(spin_until([&] { return count_calls("got-ping") == 3; }));
    EXPECT_TRUE(wait_for_call("got-ping", "main"));

    // An unknown label is an error, and so is an event name with characters outside the allowed
    // set. The last name would end the script call that carries the event if it were pasted in
    // unchecked.
    EXPECT_FALSE(host->emit_to("nobody", "ping", "null"));
    EXPECT_FALSE(host->emit("bad name", "null"));
    EXPECT_FALSE(host->emit("x');alert(1);('", "null"));
}

TEST_F(WebViewTest, AWindowThatLoadsWhenNeededGetsTheEventsThatAskedForIt) {
    // The page listens only after a first command has answered, as app
    // pages do after reading their settings.
    pages["/late.html"] = R"(<script>report('loaded', {}).then(() =>
        q.listen('hello', (e) => report('heard', {label: q.label, n: e.payload.n})));</script>)";
    // Both windows share one page and differ in what wakes them: `shown` is loaded by a show,
    // `called` by an event sent to it alone. With `load_when_shown` neither has a page at first.
    for (const char* label : {"shown", "called"}) {
        ASSERT_TRUE(host->create_window({.label = label,
                                         .url = "late.html",
                                         .title = label,
                                         .visible = false,
                                         .load_when_shown = true}));
    }
    // A window that loads at once, as a barrier: its page has run, the
    // hidden ones' have not, and an event to all windows does not load them.
    open("now", "index.html",
         "<script>q.listen('hello', () => report('now-heard', {}))"
         ".then(() => report('ready', {}));</script>");
    ASSERT_TRUE(wait_for_call("ready"));
    ASSERT_TRUE(host->emit("hello", R"({"n":1})"));
    ASSERT_TRUE(wait_for_call("now-heard"));
    EXPECT_EQ(count_calls("loaded"), 0u);

    // Shown, then sent an event at once: the page gets it when it listens.
    ASSERT_TRUE(host->show("shown"));
    ASSERT_TRUE(host->emit_to("shown", "hello", R"({"n":2})"));
    auto heard = wait_for_call("heard", "shown");
    ASSERT_TRUE(heard);
    // The wait returns the oldest `heard` from this window. Had the earlier event to all windows
    // been kept for it, that one would have come first with n = 1.
    EXPECT_EQ(heard->body, R"({"label":"shown","n":2})");

    // An event to the hidden window alone loads its page and reaches it.
    ASSERT_TRUE(host->emit_to("called", "hello", R"({"n":3})"));
    heard = wait_for_call("heard", "called");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->body, R"({"label":"called","n":3})");
    ASSERT_TRUE(host->is_visible("called"));
    // Loading the page for an event must not put the window on the screen. The line above makes
    // sure that there is an answer to look at before it is dereferenced.
    EXPECT_FALSE(*host->is_visible("called"));

    // Once the page runs, events reach it as they do any page.
    ASSERT_TRUE(host->emit_to("shown", "hello", R"({"n":4})"));
    // The first two came from `shown` with n = 2 and from `called` with n = 3. The third must be
    // the last call recorded, as neither page reports anything after it.
    ASSERT_TRUE(spin_until([&] { return count_calls("heard") == 3; }));
    EXPECT_EQ(calls.back().body, R"({"label":"shown","n":4})");
    // One load for each of the two windows: neither the events nor the show made a page load
    // twice.
    EXPECT_EQ(count_calls("loaded"), 2u);
}

TEST_F(WebViewTest, AnEventSentBeforeAPageListensAtAllWaitsForItsListener) {
    // The page has loaded and runs, but adds its listeners only once its
    // first command answers, as the main window's module does after it has
    // been fetched; events sent meanwhile must not be lost. The answer goes
    // after them, on the same way to the page.
    std::optional<CallResponder> held;
    // Keeps the responder outside the handler so that the test decides when the page's first
    // command is answered. Until then the page runs without a listener.
    answers["loaded"] = [&](const BridgeCall&, CallResponder responder) {
        held.emplace(std::move(responder));
    };
    open("main", "index.html", R"(<script>report('loaded', {}).then(() => {
        q.listen('hello', (e) => report('heard', {n: e.payload.n}));
        return q.listen('other', () => q.listen('unheard', () => report('late', {}))
            .then(() => report('added', {})));
    });</script>)");
    ASSERT_TRUE(wait_for_call("loaded"));
    ASSERT_TRUE(host->emit_to("main", "hello", R"({"n":1})"));
    ASSERT_TRUE(host->emit("hello", R"({"n":2})"));
    ASSERT_TRUE(host->emit_to("main", "unheard", "null"));
    held->resolve_json("null");
    // One event went to the window by name and the other to all windows. Both have to be kept, and
    // in the order in which they were sent, so the bodies are compared as a list and not as a set.
    ASSERT_TRUE(spin_until([&] { return count_calls("heard") == 2; }));
    std::vector<std::string> heard;
    for (const auto& call : calls)
        if (call.command == "heard") heard.push_back(call.body);
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));

    // Once the page listens, an event no one listens for is dropped, not
    // kept for a listener added later: only the one kept while the page
    // had no listener at all reaches the late listener.
    ASSERT_TRUE(host->emit_to("main", "unheard", "null"));
    ASSERT_TRUE(host->emit_to("main", "other", "null"));
    // The page adds its `unheard` listener from inside the handler for `other`, so the test waits
    // until the page says that the listener is there before it looks at what it was given.
    ASSERT_TRUE(wait_for_call("added"));
    // Serves as a barrier: events are handled in order, so once this one is heard, whatever was
    // still due for `unheard` has been delivered. Two such events were sent, and one `late` is
    // expected.
    ASSERT_TRUE(host->emit_to("main", "hello", R"({"n":3})"));
    ASSERT_TRUE(spin_until([&] { return count_calls("heard") == 3; }));
    EXPECT_EQ(count_calls("late"), 1u);
}

// A channel is an object in the page that the program sends messages to by number. The handler
// sends its messages before it answers, while the page's call is still open, as a command with
// progress would.
TEST_F(WebViewTest, ChannelMessagesReachTheirChannel) {
    answers["export"] = [this](const BridgeCall& call, CallResponder responder) {
        std::smatch id;
        // In the command's JSON a channel appears as a string, for example "__CHANNEL__:7", from
        // which the expression takes the 7. The number is chosen in the page, so the test has to
        // read it from the body.
        std::regex channel(R"re("__CHANNEL__:(\d+)")re");
        ASSERT_TRUE(std::regex_search(call.body, id, channel)) << call.body;
        auto channel_id = std::stoull(id[1]);
        ASSERT_TRUE(host->send_channel_message(call.window_label, channel_id, R"({"step":1})"));
        // No channel has this number, yet the send succeeds: the host passes the message on and it
        // is the page that finds nobody to give it to. The count at the end shows that the real
        // channel did not get it.
        ASSERT_TRUE(
            host->send_channel_message(call.window_label, channel_id + 100, R"({"step":99})"));
        responder.resolve_json("true");
    };
    open("main", "index.html",
         "<script>const ch = new q.Channel((m) => report('progress', m));"
         " q.invoke('export', {progress: ch}).then((r) => report('result', {done: r}));</script>");
    auto progress = wait_for_call("progress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->body, R"({"step":1})");
    // The messages and the answer reach the page in the order they were
    // sent, so a message on the wrong channel would have shown before it.
    ASSERT_TRUE(wait_for_call("result"));
    EXPECT_EQ(count_calls("progress"), 1u);
}

// Takes one window through its life: hidden, shown, sized, moved, minimized, hidden again and
// closed. Show and hide are checked at once, while size, position and minimizing go through the
// window manager and are therefore waited for.
TEST_F(WebViewTest, WindowOperations) {
    open("ops", "index.html", "", /*visible=*/false);
    ASSERT_TRUE(host->has_window("ops"));
    // Comparing the result with a plain bool is true only when there is a value and it matches, so
    // an error fails the check just as a wrong answer does.
    EXPECT_EQ(host->is_visible("ops"), false);
    ASSERT_TRUE(host->show("ops"));
    EXPECT_EQ(host->is_visible("ops"), true);

    ASSERT_TRUE(host->set_size("ops", {640, 480}));
    ASSERT_TRUE(spin_until([&] {
        auto b = host->bounds("ops");
        return b && b->inner.width == 640 && b->inner.height == 480;
    }));
    ASSERT_TRUE(host->set_position("ops", {200, 150}));
    ASSERT_TRUE(spin_until([&] {
        auto b = host->bounds("ops");
        return b && b->outer.x == 200 && b->outer.y == 150;
    }));
    auto bounds = host->bounds("ops");
    ASSERT_TRUE(bounds);
    // `outer` includes the window manager's frame and `inner` is the page's area, so inner can
    // start no earlier and be no wider. Equality is allowed for a window manager that draws no
    // frame.
    EXPECT_GE(bounds->inner.x, bounds->outer.x);
    EXPECT_GE(bounds->inner.y, bounds->outer.y);
    EXPECT_GE(bounds->outer.width, bounds->inner.width);

    // Off the main thread, queries wait for the main loop.
    auto from_worker = std::async(std::launch::async, [&] { return host->bounds("ops"); });
    // The worker's query needs the main loop, so this thread has to keep turning it. Calling get()
    // straight away would have the two threads wait for each other until the query gives up.
    ASSERT_TRUE(spin_until([&] { return from_worker.wait_for(0s) == std::future_status::ready; }));
    auto worker_bounds = from_worker.get();
    ASSERT_TRUE(worker_bounds);
    EXPECT_EQ(worker_bounds->inner, bounds->inner);

    ASSERT_TRUE(host->minimize("ops"));
    EXPECT_TRUE(spin_until([&] { return host->is_minimized("ops") == true; }));
    ASSERT_TRUE(host->unminimize("ops"));
    EXPECT_TRUE(spin_until([&] { return host->is_minimized("ops") == false; }));

    ASSERT_TRUE(host->hide("ops"));
    EXPECT_EQ(host->is_visible("ops"), false);
    // A hidden window still has its bounds: the size set earlier must come back and not zero or an
    // error.
    auto hidden = host->bounds("ops");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->inner.width, 640u);

    ASSERT_TRUE(host->close("ops"));
    // The window is gone as soon as close returns, without a turn of the loop, and its `destroyed`
    // event is the last one recorded. Later calls for the label fail with a message that names it.
    EXPECT_FALSE(host->has_window("ops"));
    auto gone = host->show("ops");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "There is no window labelled `ops`.");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, WindowEventKind::destroyed);
    EXPECT_EQ(events.back().label, "ops");
}

// The web processes of this test program that run now, less those that ran
// before (an earlier test's, which may end at any time).
std::size_t running_web_processes(const std::vector<pid_t>& before) {
    std::size_t count = 0;
    // Linux keeps at most 15 characters of a process's short name, which is why the last letter of
    // WebKitWebProcess is not there.
    for (pid_t pid : platform::testing::running_children(::getpid(), "WebKitWebProces"))
        if (std::ranges::find(before, pid) == before.end()) ++count;
    return count;
}

TEST_F(WebViewTest, AWindowHiddenToBeReleasedGivesItsPageBackAndLoadsItAgainWhenShown) {
    const std::string page = "<script>report('loaded', {});</script>";
    // Takes in all children of whatever name, which does no harm: the list serves just to leave
    // out processes that this test did not start.
    const std::vector<pid_t> earlier = platform::testing::running_children(::getpid());
    open("kept", "kept.html", page);
    open("released", "released.html", page);
    ASSERT_TRUE(spin_until([&] { return count_calls("loaded") == 2; }, 20s));
    // At least two are needed, so that the end of one window's process can be told from the end of
    // both. The exact number is not assumed; the checks below compare with what was counted here.
    const std::size_t processes = running_web_processes(earlier);
    ASSERT_GE(processes, 2u);

    // `kept` is the control: it is hidden in the ordinary way and must keep its process and its
    // page, while `released` gives both up.
    ASSERT_TRUE(host->hide("kept"));
    ASSERT_TRUE(host->hide_and_release("released"));
    // The window disappears at once, but the page is dropped only after it has stayed hidden for
    // kReleaseHiddenPageAfter, five seconds. The wait below has to be longer than that plus the
    // time the process takes to end.
    EXPECT_EQ(host->is_visible("released"), false);
    // Only the released window's process ends; its window stays.
    ASSERT_TRUE(spin_until([&] { return running_web_processes(earlier) == processes - 1; }, 30s));
    EXPECT_TRUE(host->has_window("released"));

    ASSERT_TRUE(host->show("kept"));
    ASSERT_TRUE(host->show("released"));
    // Two loads from the start and one more now. The extra one must come from `released`; a load
    // by `kept` would mean that an ordinary hide had cost it its page.
    ASSERT_TRUE(spin_until([&] { return count_calls("loaded") == 3; }, 20s));
    EXPECT_EQ(calls.back().window_label, "released");
    ASSERT_TRUE(spin_until([&] { return running_web_processes(earlier) == processes; }, 20s));
}

// Whether a file below `folder` holds `text` in UTF-8 or in UTF-16 (as
// SQLite stores text for WebKit's local storage).
bool some_file_holds(const std::filesystem::path& folder, std::string_view text) {
    // Builds the little-endian UTF-16 form by putting a zero byte after each character: "kept"
    // becomes k 0 e 0 p 0 t 0. That is right for ASCII, which is what the caller looks for.
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    std::error_code error;
    // The walk uses the forms that take an error code, because WebKit may add or remove files
    // while it goes on and the throwing forms would end the test. A folder that does not exist yet
    // gives the end iterator, so the answer is simply false and the caller looks again.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(WebViewTest, LocalStorageLastsAcrossRunsInTheDataFolder) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Removing it first matters as well, since a value left by an earlier process with the same id
    // would make the first run read "kept" and not null.
    auto folder =
        std::filesystem::temp_directory_path() / fmt::format("quillex-webdata-{}", getpid());
    std::filesystem::remove_all(folder);
    for (int run = 0; run < 2; ++run) {
        // The old host is destroyed before a new one is made on the same folder, so that the two
        // do not hold it together. `calls` is emptied because wait_for_call would otherwise return
        // the first run's `seen` in the second.
        host.reset();
        calls.clear();
        make_host(folder);
        open("main", "index.html",
             "<script>const seen = localStorage.getItem('quillex.test');"
             " localStorage.setItem('quillex.test', 'kept'); report('seen', {seen});</script>");
        auto seen = wait_for_call("seen");
        ASSERT_TRUE(seen);
        // Run 0 finds nothing stored and writes the value; run 1, with a new host, must read it
        // back. The page reads before it writes, so its own write cannot be what it reports.
        EXPECT_EQ(seen->body, run == 0 ? R"({"seen":null})" : R"({"seen":"kept"})")
            << "run " << run;
        ASSERT_TRUE(host->close("main"));
        // WebKit writes local storage to disk on its own schedule; the next
        // run can only read what reached a file in the folder.
        if (run == 0) {
            ASSERT_TRUE(spin_until([&] { return some_file_holds(folder, "kept"); }))
                << "the stored value never reached the data folder";
        }
    }
    // The host is destroyed and the loop turned for a moment before the folder goes, so that the
    // engine has let go of its files.
    host.reset();
    spin_for(100ms);
    std::filesystem::remove_all(folder);
}

// Refused in turn: a label in use, a label with a space, and an address outside the app's origin.
// The list of labels then shows that none of the refused calls left a window behind.
TEST_F(WebViewTest, RefusesBadOrTakenLabels) {
    open("main", "index.html", "");
    EXPECT_FALSE(host->create_window({.label = "main", .url = "index.html"}));
    EXPECT_FALSE(host->create_window({.label = "bad label", .url = "index.html"}));
    EXPECT_FALSE(host->create_window({.label = "x", .url = "https://example.com/"}));
    EXPECT_EQ(host->window_labels(), std::vector<std::string>{"main"});
}

TEST_F(WebViewTest, LateAnswersAfterTheWindowIsGoneAreHarmless) {
    std::vector<CallResponder> pending;
    // Keeps both responders past the life of their window. One is later answered on the main
    // thread and the other from a worker, so both routes to a window that no longer exists are
    // taken.
    answers["slow"] = [&](const BridgeCall&, CallResponder responder) {
        pending.push_back(std::move(responder));
    };
    open("main", "index.html", "<script>q.invoke('slow', {}); q.invoke('slow', {});</script>");
    ASSERT_TRUE(spin_until([&] { return pending.size() == 2; }));
    ASSERT_TRUE(host->close("main"));
    spin_for(100ms);
    pending[0].resolve_json("1");
    answer_later(std::move(pending[1]), [](CallResponder& r) { r.resolve_json("2"); });
    // Longer than the pause in answer_later, so the second answer has been given and handled
    // before the label is used again.
    spin_for(200ms);
    // The host goes on serving a new window under the same label.
    open("main", "again.html", "<script>report('after', {});</script>");
    EXPECT_TRUE(wait_for_call("after"));
}

// Calls of other threads waiting for the main thread in sources made after
// the one numbered `after` (the main context numbers them in turn).
std::size_t awaited_work_after(guint after) {
    // Looks through the 512 numbers after `after`. Other code adds sources in the same range, so a
    // number alone proves nothing and the source's name decides; g_strcmp0 copes with a source
    // that has no name.
    std::size_t queued = 0;
    for (guint id = after + 1; id <= after + 512; ++id) {
        GSource* source = g_main_context_find_source_by_id(nullptr, id);
        if (source != nullptr && g_strcmp0(g_source_get_name(source), kAwaitedWorkName) == 0)
            ++queued;
    }
    return queued;
}

// Puts one call from each of nine threads in the main loop's queue, destroys the host while they
// wait, and then lets the loop run them. Each must come back with an error and not touch the
// destroyed host or hang.
TEST_F(WebViewTest, WorkQueuedByOtherThreadsFailsOnceTheHostIsGone) {
    open("main", "index.html", "<script>report('ready', {});</script>");
    ASSERT_TRUE(wait_for_call("ready"));
    // Turns results of different types into one kind of text, so the cases fit in one table. A
    // call that succeeds gives a text that cannot match the expected error.
    const auto failure = [](const auto& result) {
        return result ? std::string("(succeeded)") : result.error().message;
    };
    struct Case {
        std::string_view call;
        std::function<std::string(WebHost&)> run;
    };
    const std::vector<Case> cases = {
        {"show", [&](WebHost& h) { return failure(h.show("main")); }},
        {"hide", [&](WebHost& h) { return failure(h.hide("main")); }},
        {"set_title", [&](WebHost& h) { return failure(h.set_title("main", "late")); }},
        {"is_visible", [&](WebHost& h) { return failure(h.is_visible("main")); }},
        {"bounds", [&](WebHost& h) { return failure(h.bounds("main")); }},
        {"emit_to", [&](WebHost& h) { return failure(h.emit_to("main", "late", "{}")); }},
        {"close", [&](WebHost& h) { return failure(h.close("main")); }},
        {"choose_folder", [&](WebHost& h) { return failure(h.choose_folder("main", "late", {})); }},
        {"create_window",
         [&](WebHost& h) {
             return failure(h.create_window({.label = "late", .url = "index.html"}));
         }},
    };
    // Sources are numbered in turn: this one's number marks where the
    // test's own begin.
    const guint before = g_idle_add([](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    // The source was added for its number alone and must not run, so it is taken out again at
    // once.
    g_source_remove(before);
    std::vector<std::future<std::string>> answers;
    for (const Case& c : cases)
        answers.push_back(std::async(std::launch::async, [&c, &h = *host] { return c.run(h); }));
    // The main loop does not turn meanwhile, so every call waits in the queue.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Sleeps where other tests spin: turning the loop here would serve the calls while the host is
    // still alive, and the case under test would not arise.
    while (awaited_work_after(before) < cases.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Destroying the host proves something only if the calls are already queued. One that started
    // later would meet the destroyed object itself.
    ASSERT_EQ(awaited_work_after(before), cases.size());

    host.reset();
    // Now the loop turns for the first time since the calls were queued, and the worker threads
    // get their answers.
    ASSERT_TRUE(spin_until([&] {
        return std::ranges::all_of(
            answers, [](auto& a) { return a.wait_for(0s) == std::future_status::ready; });
    }));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i].get(), "The web host is closed.") << cases[i].call;
}

// Returns GTK's own pointer, not a new reference, so it is good while the window lives. If two
// windows share a title the last one in the list is returned. The list is freed, its elements are
// not.
GtkWindow* toplevel_titled(std::string_view title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
        if (t && title == t) found = GTK_WINDOW(item->data);
    }
    g_list_free(all);
    return found;
}

TEST_F(WebViewTest, BuilderOptionsShapeTheWindow) {
    pages["/index.html"] = "";
    auto monitor = host->primary_monitor();
    ASSERT_TRUE(monitor && *monitor);
    const ScreenRect area = (*monitor)->work_area;
    // `holds` gets the window's bounds and says whether the options took effect. It is polled, as
    // the window manager applies size and place some time after the window has been created.
    struct Case {
        WindowOptions options;
        std::function<bool(const WindowBounds&)> holds;
        const char* what;
    };
    const Case cases[] = {
        {{.label = "fixed",
          .url = "index.html",
          .inner_size = ScreenSize{430, 58},
          .resizable = false},
         [](const WindowBounds& b) { return b.inner.width == 430 && b.inner.height == 58; },
         "fixed size"},
        {{.label = "bare",
          .url = "index.html",
          .inner_size = ScreenSize{300, 200},
          .decorations = false},
         [](const WindowBounds& b) { return b.outer == b.inner && b.inner.width == 300; },
         "no frame"},
        {{.label = "centred",
          .url = "index.html",
          .inner_size = ScreenSize{500, 400},
          .centered = true},
         [&](const WindowBounds& b) {
             // Centred up to the frame, which the window manager adds after placement.
             auto centre = [](std::int64_t from, std::uint32_t size) { return from + size / 2; };
             // The larger of the frame's two extents serves as the tolerance for both directions.
             // With a frame that adds 4 pixels to the width and 24 to the height, the centre may
             // be up to 24 pixels off either way; without a frame it has to be exact.
             std::int64_t frame =
                 std::max(b.outer.width - b.inner.width, b.outer.height - b.inner.height);
             return b.inner.width == 500 &&
                    std::abs(centre(b.outer.x, b.outer.width) - centre(area.x, area.width)) <=
                        frame &&
                    std::abs(centre(b.outer.y, b.outer.height) - centre(area.y, area.height)) <=
                        frame;
         },
         "centred in the work area"},
        {{.label = "fixed-later",
          .url = "index.html",
          .inner_size = ScreenSize{200, 100},
          .resizable = false},
         [&](const WindowBounds& b) { return b.inner.width == 200 && b.inner.height == 100; },
         "fixed, then resized"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host->create_window(c.options)) << c.what;
        EXPECT_TRUE(spin_until(
            [&] {
                auto b = host->bounds(c.options.label);
                return b && c.holds(*b);
            },
            5s))
            << c.what;
    }

    // A fixed-size window still takes sizes from the app, smaller ones too.
    ASSERT_TRUE(host->set_size("fixed-later", {120, 40}));
    EXPECT_TRUE(spin_until(
        [&] {
            auto b = host->bounds("fixed-later");
            return b && b->inner.width == 120 && b->inner.height == 40;
        },
        5s));

    // The window starts above its minimum, and the test waits for that size first. The later
    // request for 100 by 100 must then end at the minimum of 700 by 520 and not be refused or
    // taken as it is.
    ASSERT_TRUE(host->create_window({.label = "min",
                                     .url = "index.html",
                                     .inner_size = ScreenSize{800, 600},
                                     .min_inner_size = ScreenSize{700, 520}}));
    ASSERT_TRUE(spin_until([&] { return host->bounds("min")->inner.width == 800; }));
    ASSERT_TRUE(host->set_size("min", {100, 100}));
    EXPECT_TRUE(spin_until(
        [&] {
            auto b = host->bounds("min");
            return b && b->inner.width == 700 && b->inner.height == 520;
        },
        5s));
}

// The atoms of _NET_WM_STATE the window manager shows for `window`.
std::vector<std::string> wm_states(GtkWindow* window) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
    Display* x = GDK_WINDOW_XDISPLAY(g);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    // Asks for at most 64 items of the property. Success alone is not enough, since a window
    // without the property gives no data; the list then stays empty, which means that no state is
    // set.
    if (XGetWindowProperty(x, GDK_WINDOW_XID(g), XInternAtom(x, "_NET_WM_STATE", 0), 0, 64, 0,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit property items out as C longs, also where a long has 64 bits. Atom is
        // that same size, so the buffer can be read as an array of atoms.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(x, atoms[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

TEST_F(WebViewTest, WindowHintsReachTheWindowManager) {
    pages["/index.html"] = "";
    ASSERT_TRUE(host->create_window({.label = "overlay",
                                     .url = "index.html",
                                     .title = "overlay",
                                     .always_on_top = true,
                                     .transparent = true,
                                     .skip_taskbar = true}));
    // The control: an ordinary window must show neither state, or the checks on the overlay would
    // prove nothing about its options.
    ASSERT_TRUE(host->create_window({.label = "plain", .url = "index.html", .title = "plain"}));
    GtkWindow* overlay = toplevel_titled("overlay");
    GtkWindow* plain = toplevel_titled("plain");
    ASSERT_TRUE(overlay && plain);
    auto has_state = [](GtkWindow* w, const char* state) {
        auto states = wm_states(w);
        return std::ranges::find(states, state) != states.end();
    };
    EXPECT_TRUE(spin_until(
        [&] {
            return has_state(overlay, "_NET_WM_STATE_ABOVE") &&
                   has_state(overlay, "_NET_WM_STATE_SKIP_TASKBAR");
        },
        5s));
    EXPECT_FALSE(has_state(plain, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(has_state(plain, "_NET_WM_STATE_SKIP_TASKBAR"));
    // Transparency needs a visual with an alpha channel, which on X is the one of depth 32; an
    // ordinary window's visual usually has 24.
    EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(overlay))), 32);
}

TEST_F(WebViewTest, AHideForAGrabReturnsWithTheWindowOffTheScreen) {
    pages["/index.html"] = "";
    ASSERT_TRUE(host->create_window({.label = "shot", .url = "index.html", .title = "shot"}));
    GtkWindow* window = toplevel_titled("shot");
    ASSERT_NE(window, nullptr);
    // Another client's view of the server, as a grab has.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // Asks the server through the second connection, so GDK's own idea of the window does not
    // count. A window that has gone is treated as unmapped.
    const auto state = [&] {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
        XWindowAttributes a{};
        if (g == nullptr || XGetWindowAttributes(other, GDK_WINDOW_XID(g), &a) == 0)
            return IsUnmapped;
        return a.map_state;
    };
    // IsViewable means that the window and its ancestors are mapped, so the window manager's frame
    // is up as well before the hide is tried.
    ASSERT_TRUE(spin_until([&] { return state() == IsViewable; }, 5s));
    ASSERT_TRUE(host->hide_and_wait("shot"));
    // No spinning of the loop, no pause: the server has it unmapped already.
    EXPECT_EQ(state(), IsUnmapped);
    EXPECT_EQ(host->is_visible("shot"), false);
    XCloseDisplay(other);
    EXPECT_FALSE(host->hide_and_wait("nothing-here"));
}

// A window beneath ours that has no background keeps our old pixels on the
// screen until its own program paints the area again, which here takes a
// moment: the hide waits for that paint, so a grab right after it sees the
// window beneath and not a stale copy of ours.
TEST_F(WebViewTest, AHideForAGrabWaitsForTheScreenBeneathToBeDrawnAgain) {
    pages["/index.html"] = "<body style='margin:0;background:#ffffff'></body>";
    ASSERT_TRUE(host->create_window({.label = "shot",
                                     .url = "index.html",
                                     .title = "shot",
                                     .inner_size = ScreenSize{300, 200}}));
    GtkWindow* window = toplevel_titled("shot");
    ASSERT_NE(window, nullptr);
    Display* grab = XOpenDisplay(nullptr);
    ASSERT_NE(grab, nullptr);
    const Window root = DefaultRootWindow(grab);
    // Reads one pixel of the root window, that is, of what the screen shows there whoever drew it.
    // The mask drops the bits above the 24 of the colour. A failed read gives 0, black, which is
    // neither of the colours used here.
    const auto pixel = [&](int x, int y) -> unsigned long {
        XImage* image = XGetImage(grab, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    };
    int cx = 0, cy = 0;
    // Waits for the window to be viewable and leaves its centre in `cx` and `cy`. The translation
    // to root coordinates is needed because a framed window's own position is relative to the
    // frame.
    const auto placed = [&] {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
        XWindowAttributes a{};
        if (g == nullptr || XGetWindowAttributes(grab, GDK_WINDOW_XID(g), &a) == 0 ||
            a.map_state != IsViewable)
            return false;
        Window child = 0;
        XTranslateCoordinates(grab, GDK_WINDOW_XID(g), root, a.width / 2, a.height / 2, &cx, &cy,
                              &child);
        return true;
    };
    ASSERT_TRUE(spin_until(placed, 5s));
    ASSERT_TRUE(spin_until([&] { return pixel(cx, cy) == 0xffffff; }, 10s)) << "page not drawn";

    // The window beneath: no background, bottom of the stack, painted by a
    // thread of its own 150 ms after each exposure.
    constexpr unsigned long beneath_colour = 0xc81e5a;
    // The painter has a connection of its own. This thread uses it before `paint` starts and after
    // it has been joined, so the two do not use it at the same time.
    Display* painter = XOpenDisplay(nullptr);
    ASSERT_NE(painter, nullptr);
    XSetWindowAttributes attributes{};
    // Zero is None, whose macro was removed at the top of the file. Without a background the
    // server leaves the old pixels in an exposed area, which is the situation this test needs.
    attributes.background_pixmap = 0;
    // Keeps the window manager from framing, moving or raising this window, so it stays where
    // XLowerWindow puts it.
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    // Centred on the page's centre and larger: the page covers 150 pixels to each side and 100 up
    // and down, this window 250 and 200. A border of it is therefore visible around ours from the
    // start.
    const Window beneath = XCreateWindow(
        painter, DefaultRootWindow(painter), cx - 250, cy - 200, 500, 400, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
    XLowerWindow(painter, beneath);
    XMapWindow(painter, beneath);
    XFlush(painter);
    std::atomic<bool> stop = false;
    std::thread paint([&] {
        GC gc = XCreateGC(painter, beneath, 0, nullptr);
        XSetForeground(painter, gc, beneath_colour);
        while (!stop.load()) {
            // Polls with XPending because XNextEvent would block while no event is there, and the
            // thread would then not see `stop`.
            while (XPending(painter) > 0) {
                XEvent event;
                XNextEvent(painter, &event);
                if (event.type != Expose) continue;
                std::this_thread::sleep_for(150ms);
                XFillRectangle(painter, beneath, gc, 0, 0, 500, 400);
                XFlush(painter);
            }
            std::this_thread::sleep_for(5ms);
        }
        XFreeGC(painter, gc);
    });
    // A point 10 pixels inside the lower window's corner and outside ours. Seeing the colour there
    // shows that the painter works before its delay is put to the test; the next check shows that
    // our page still covers the centre.
    ASSERT_TRUE(spin_until([&] { return pixel(cx - 240, cy - 190) == beneath_colour; }, 10s));
    EXPECT_EQ(pixel(cx, cy), 0xffffffu) << "the window beneath is not beneath";

    ASSERT_TRUE(host->hide_and_wait("shot"));
    // Read with no turn of the loop in between. The painter needs 150 ms after the exposure, so
    // the colour is there only if the hide itself waited for it.
    EXPECT_EQ(pixel(cx, cy), beneath_colour) << "the grab saw our hidden window";

    stop.store(true);
    // The thread draws through `painter` until it ends, so it must have ended before the window
    // and the connection go.
    paint.join();
    XDestroyWindow(painter, beneath);
    XCloseDisplay(painter);
    XCloseDisplay(grab);
}

// Our own windows have no background either, and they repaint from the main
// loop, which does not turn between the hide and the grab that follows it:
// a window of ours beneath the hidden one (a document review under the main
// window) must show its own page in the grab, not our hidden window's pixels.
TEST_F(WebViewTest, AHideForAGrabLeavesOurOwnWindowBeneathShowingItsPage) {
    pages["/beneath.html"] = "<body style='margin:0;background:#c81e5a'></body>";
    pages["/top.html"] = "<body style='margin:0;background:#ffffff'></body>";
    ASSERT_TRUE(host->create_window({.label = "review",
                                     .url = "beneath.html",
                                     .title = "review",
                                     .inner_size = ScreenSize{640, 480},
                                     .position = ScreenPoint{80, 80}}));
    Display* grab = XOpenDisplay(nullptr);
    ASSERT_NE(grab, nullptr);
    const Window root = DefaultRootWindow(grab);
    const auto pixel = [&](ScreenPoint p) -> unsigned long {
        XImage* image = XGetImage(grab, root, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    };
    // Gives nothing until the window reports a real size, so callers can poll it while the window
    // is being set up.
    const auto inner = [&](std::string_view label) -> std::optional<ScreenRect> {
        auto b = host->bounds(label);
        if (!b || b->inner.width == 0) return std::nullopt;
        return b->inner;
    };
    const auto centre = [](const ScreenRect& r) {
        return ScreenPoint{r.x + static_cast<std::int32_t>(r.width / 2),
                           r.y + static_cast<std::int32_t>(r.height / 2)};
    };
    constexpr unsigned long beneath_colour = 0xc81e5a;
    std::optional<ScreenRect> beneath;
    // The assignment inside the condition keeps the bounds from the last look, so `beneath` holds
    // the rectangle in which the colour was actually seen.
    ASSERT_TRUE(spin_until(
        [&] { return (beneath = inner("review")) && pixel(centre(*beneath)) == beneath_colour; },
        10s))
        << "the window beneath was not drawn";

    // The window on top lies inside the one beneath, well clear of its edges.
    const ScreenPoint middle = centre(*beneath);
    // Half of 240 by 160 is taken off the middle to centre the window there. Within the 640 by 480
    // page that leaves about 200 pixels at the sides and 160 above and below.
    ASSERT_TRUE(host->create_window({.label = "main",
                                     .url = "top.html",
                                     .title = "main",
                                     .inner_size = ScreenSize{240, 160},
                                     .position = ScreenPoint{middle.x - 120, middle.y - 80}}));
    // The middle, and a point near each corner, of the page on top.
    const auto points = [&](const ScreenRect& r) {
        // Two pixels in from the last column, to match the two on the left. For x = 100 and a
        // width of 240 the last column is 339 and this gives 337, while the left point is at 102.
        const std::int32_t right = r.x + static_cast<std::int32_t>(r.width) - 3;
        const std::int32_t bottom = r.y + static_cast<std::int32_t>(r.height) - 3;
        return std::vector<ScreenPoint>{
            centre(r), {r.x + 2, r.y + 2}, {right, r.y + 2}, {r.x + 2, bottom}, {right, bottom}};
    };
    std::optional<ScreenRect> top;
    ASSERT_TRUE(spin_until(
        [&] {
            if (!(top = inner("main"))) return false;
            // A white pixel counts only where the lower window lies as well. Otherwise a point
            // beside it could pass now and show something else once the top window has been
            // hidden.
            return std::ranges::all_of(points(*top), [&](ScreenPoint p) {
                return beneath->contains(p) && pixel(p) == 0xffffffu;
            });
        },
        10s))
        << "the top window was not drawn over the one beneath";

    // The frame's bounds are read while the window is still shown, and the points are fixed before
    // the hide, because afterwards there is nothing left to measure.
    auto frame = host->bounds("main");
    ASSERT_TRUE(frame);
    std::vector<ScreenPoint> lay = points(*top);
    lay.push_back({centre(*top).x, frame->outer.y + 2});  // the window manager's frame

    ASSERT_TRUE(host->hide_and_wait("main"));
    // No spinning of the loop: the grab comes at once.
    for (const ScreenPoint& p : lay) {
        EXPECT_EQ(pixel(p), beneath_colour)
            << "at " << p.x << "," << p.y << " the grab saw our hidden window";
    }
    XCloseDisplay(grab);
}

TEST_F(WebViewTest, FocusMovesToTheWindow) {
    open("first", "first.html", "");
    open("second", "second.html", "");
    // `first` comes twice so that focus also has to return to a window that had lost it, and not
    // just go to the newest one.
    for (const char* label : {"first", "second", "first"}) {
        ASSERT_TRUE(host->focus(label));
        GtkWindow* window = toplevel_titled(label);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(spin_until([&] { return gtk_window_is_active(window); }, 5s)) << label;
    }
}

TEST_F(WebViewTest, CloseRequestsAskTheHandler) {
    keep_open.insert("keep");
    open("keep", "keep.html", "");
    open("go", "go.html", "");
    for (const char* label : {"keep", "go"}) {
        GtkWindow* window = toplevel_titled(label);
        ASSERT_NE(window, nullptr) << label;
        // Takes the path of the window's close button, so the handler is asked, unlike host->close
        // in the other tests. `keep` is asked before `go`.
        gtk_window_close(window);
    }
    ASSERT_TRUE(spin_until([&] { return !host->has_window("go"); }));
    EXPECT_TRUE(host->has_window("keep"));
    auto kinds_of = [&](std::string_view label) {
        std::vector<WindowEventKind> kinds;
        for (const auto& e : events) {
            if (e.label == label) kinds.push_back(e.kind);
        }
        return kinds;
    };
    // A refused request leaves a single event, while an accepted one is followed by `destroyed`.
    // The order is part of the check, as a program may rely on being asked before the window goes.
    EXPECT_EQ(kinds_of("keep"), std::vector{WindowEventKind::close_requested});
    EXPECT_EQ(kinds_of("go"),
              (std::vector{WindowEventKind::close_requested, WindowEventKind::destroyed}));
}

TEST_F(WebViewTest, MonitorsAndPointer) {
    auto monitors = host->monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    for (const auto& m : *monitors) {
        EXPECT_GT(m.bounds.width, 0u);
        EXPECT_GE(m.work_area.x, m.bounds.x);
        // The sums are made in 64 bits because the origin is signed and the width unsigned; added
        // as they are, a monitor to the left of the origin would give a huge number.
        EXPECT_LE(m.work_area.x + static_cast<std::int64_t>(m.work_area.width),
                  m.bounds.x + static_cast<std::int64_t>(m.bounds.width));
        EXPECT_GE(m.scale_factor, 1.0);
    }
    auto primary = host->primary_monitor();
    ASSERT_TRUE(primary && *primary);
    const ScreenRect& b = (*primary)->bounds;
    ScreenPoint centre{b.x + static_cast<std::int32_t>(b.width / 2),
                       b.y + static_cast<std::int32_t>(b.height / 2)};
    auto at = host->monitor_at(centre);
    ASSERT_TRUE(at && *at);
    EXPECT_EQ((*at)->bounds, b);
    // A point on no monitor is not an error: the call succeeds and holds an empty optional. The
    // two checks below keep those cases apart.
    auto nowhere = host->monitor_at({-100000, -100000});
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(*nowhere);

    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Moves the real pointer, so cursor_position is compared with a place that the test chose and
    // not with wherever the pointer happened to be.
    gdk_device_warp(gdk_seat_get_pointer(seat), gdk_screen_get_default(), 300, 400);
    EXPECT_TRUE(spin_until([&] {
        auto at = host->cursor_position();
        return at && *at == ScreenPoint{300, 400};
    }));
}

void offer_dropped_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                        gpointer) {
    // The name holds an escaped space. The event is expected to carry a file path and not an
    // address, so %20 must have become a space by then.
    const gchar* uris[] = {"file:///tmp/dropped%20capture.png", nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// A drag of a file from another window, by real pointer input.
TEST_F(WebViewTest, DroppedFilesBecomeAnEvent) {
    pages["/index.html"] = "";
    ASSERT_TRUE(host->create_window({.label = "main",
                                     .url = "index.html",
                                     .inner_size = ScreenSize{400, 300},
                                     .position = ScreenPoint{700, 200}}));

    // The source of the drag is a plain GTK window outside the host. It covers 50 to 250 on both
    // axes, well clear of the target at x = 700, so the pointer has to leave it and cross the
    // screen.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
    gtk_window_move(GTK_WINDOW(source), 50, 50);
    GtkWidget* handle = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), handle);
    GtkTargetEntry uri_target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, &uri_target, 1, GDK_ACTION_COPY);
    g_signal_connect(handle, "drag-data-get", G_CALLBACK(offer_dropped_file), nullptr);
    gtk_widget_show_all(source);

    ASSERT_TRUE(spin_until([&] {
        auto b = host->bounds("main");
        return gtk_widget_get_mapped(source) && b && b->inner.width == 400;
    }));
    spin_for(300ms);
    int sx = 0, sy = 0;
    gdk_window_get_origin(gtk_widget_get_window(source), &sx, &sy);
    auto target = host->bounds("main")->inner;

    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // XTest input enters at the X server like that of a real mouse. The pause turns the loop after
    // each motion, as both ends of the drag live in this process and have to answer it.
    auto move = [&](int px, int py) {
        XTestFakeMotionEvent(x, -1, px, py, 0);
        XFlush(x);
        spin_for(15ms);
    };
    move(sx + 100, sy + 100);
    XTestFakeButtonEvent(x, 1, 1, 0);
    XFlush(x);
    spin_for(50ms);
    int tx = target.x + 200, ty = target.y + 150;
    for (int step = 1; step <= 30; ++step) {
        // Multiplies before dividing, so rounding does not add up and the last step lands exactly
        // on the target. From 150 to 900, step 15 gives 150 + 750 * 15 / 30 = 525 and step 30
        // gives 900. Many small steps let GTK see a drag and not one jump.
        move(sx + 100 + (tx - sx - 100) * step / 30, sy + 100 + (ty - sy - 100) * step / 30);
    }
    // The button stays down over the target for a moment, so the offer and its acceptance can pass
    // between the two ends before the drop.
    spin_for(200ms);
    XTestFakeButtonEvent(x, 1, 0, 0);
    XFlush(x);

    // Searches afresh on each use, because an iterator into `events` would not survive the
    // vector's growth.
    auto dropped = [&] {
        return std::ranges::find_if(
            events, [](const WindowEvent& e) { return e.kind == WindowEventKind::file_drop; });
    };
    EXPECT_TRUE(spin_until([&] { return dropped() != events.end(); }, 5s));
    // The check above does not end the test, so that the source window is still destroyed below;
    // this guard keeps the details from being read when no drop came.
    if (dropped() != events.end()) {
        EXPECT_EQ(dropped()->label, "main");
        EXPECT_EQ(dropped()->paths, std::vector<std::filesystem::path>{"/tmp/dropped capture.png"});
    }
    gtk_widget_destroy(source);
}

// The entries of the popup menus of this process that are showing, their
// mnemonics taken out; none when no menu shows.
std::vector<std::string> shown_menu_entries() {
    std::vector<std::string> entries;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
        // GTK shows a popup menu inside a toplevel window of its own, with the menu as that
        // window's child. That is why the search runs over toplevels and looks one level down.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
        if (!gtk_widget_get_visible(GTK_WIDGET(it->data)) || child == nullptr ||
            !GTK_IS_MENU(child))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* item = items; item != nullptr; item = item->next) {
            if (!GTK_IS_MENU_ITEM(item->data) || GTK_IS_SEPARATOR_MENU_ITEM(item->data)) continue;
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
            std::string text = label ? label : "";
            // An entry written as "_Paste" comes out as "Paste", so the caller can compare with
            // the words as shown.
            std::erase(text, '_');
            entries.push_back(text);
        }
        g_list_free(items);
    }
    g_list_free(windows);
    return entries;
}

// A right click reaches the page as its own event, but the engine's menu
// (Back, Forward, Stop, Reload, a reload dropping the page's unsaved work)
// never shows over the page; over a text field only its editing entries do.
TEST_F(WebViewTest, ARightClickShowsTheEnginesMenuOnlyForEditingAField) {
    // Fixed positions make the clicks predictable: the field covers the top 100 pixels and the
    // text starts at 150. The offsets 50 and 170 in the loop below therefore land in the middle of
    // the field and 20 pixels into the text.
    pages["/index.html"] =
        "<input style='position:fixed;left:0;top:0;width:300px;height:100px'>"
        "<p style='position:fixed;left:0;top:150px;margin:0;font-size:40px'>words</p>"
        "<script>document.addEventListener('contextmenu', (e) => report('menu', {on: "
        "e.target.localName}));"
        "report('ready', {});</script>";
    ASSERT_TRUE(host->create_window({.label = "main",
                                     .url = "index.html",
                                     .inner_size = ScreenSize{400, 300},
                                     .position = ScreenPoint{700, 200}}));
    ASSERT_TRUE(wait_for_call("ready"));
    ASSERT_TRUE(spin_until([&] {
        auto b = host->bounds("main");
        return b && b->inner.width == 400;
    }));
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    for (const auto& [target, dy] : {std::pair{"p", 170}, std::pair{"input", 50}}) {
        const auto inner = host->bounds("main")->inner;
        // Without this the report from the first target would still be in the list. Each round
        // should be decided by its own click.
        calls.clear();
        // The page's own event shows the click arrived; a lost click is given again.
        ASSERT_TRUE(spin_until(
            [&] {
                // Checked before clicking, so that once the page has reported no further click is
                // sent that could close or reopen the menu under test.
                if (std::ranges::any_of(calls, [&](const BridgeCall& c) {
                        return c.command == "menu" &&
                               c.body == fmt::format(R"({{"on":"{}"}})", target);
                    }))
                    return true;
                // Moved onto the spot each time: a window that mapped under a
                // still pointer has not seen it yet.
                XTestFakeMotionEvent(x, -1, inner.x + 30, inner.y + dy, 0);
                XFlush(x);
                spin_for(20ms);
                XTestFakeMotionEvent(x, -1, inner.x + 40, inner.y + dy, 0);
                XFlush(x);
                spin_for(50ms);
                XTestFakeButtonEvent(x, 3, 1, 0);
                XFlush(x);
                spin_for(30ms);
                XTestFakeButtonEvent(x, 3, 0, 0);
                XFlush(x);
                spin_for(100ms);
                return false;
            },
            10s))
            << target;
        if (std::string_view(target) == "p") {
            // Here the time running out is the expected result: the page has already seen the
            // click, and the menu gets another second and a half in which to show up before it is
            // taken as absent.
            EXPECT_FALSE(spin_until([] { return !shown_menu_entries().empty(); }, 1500ms));
        } else {
            ASSERT_TRUE(spin_until([] { return !shown_menu_entries().empty(); }, 5s))
                << "a text field lost its editing menu";
            const std::vector<std::string> entries = shown_menu_entries();
            EXPECT_NE(std::ranges::find(entries, "Paste"), entries.end()) << entries.size();
            for (const char* page_entry : {"Back", "Forward", "Stop", "Reload"})
                EXPECT_EQ(std::ranges::find(entries, page_entry), entries.end()) << page_entry;
        }
        // A menu that did show goes before the next click.
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), 1, 0);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), 0, 0);
        XFlush(x);
        // The result is not checked. In the usual case for the paragraph no menu is open and this
        // returns at once.
        spin_until([] { return shown_menu_entries().empty(); }, 2s);
    }
}

// The file chooser of this process that is showing, if any.
GtkFileChooser* open_file_chooser() {
    // GTK's list covers this process alone, so choosers of other programs are not found. The
    // pointer belongs to GTK and is good while the dialog lives.
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found = GTK_FILE_CHOOSER(it->data);
    g_list_free(windows);
    return found;
}

// (Accepting is left to the command tests' stand-in dialogs: the save
// chooser checks the typed name asynchronously before it answers.)
TEST_F(WebViewTest, FileChooserOffersTheNameAndFilterAndAnswersNothingWhenDismissed) {
    open("main", "main.html", "<p>main</p>");
    struct Case {
        const char* owner;  // "": a chooser of no window
        gint response;
        bool confirm_replace;
    };
    // Three ways to dismiss: the Cancel button, closing the dialog's window, and Cancel in a
    // chooser that no window owns. The overwrite question is on in one case and off in the others,
    // so both settings are seen to arrive.
    for (const Case c :
         {Case{"main", GTK_RESPONSE_CANCEL, true}, Case{"main", GTK_RESPONSE_DELETE_EVENT, false},
          Case{"", GTK_RESPONSE_CANCEL, false}}) {
        const gint response = c.response;
        FileChoice choice;
        choice.mode = FileChoice::Mode::save;
        choice.proposed_name = "quillex-destination.json";
        choice.filter_name = "Quillex JSON";
        choice.extensions = {"json"};
        choice.confirm_replace = c.confirm_replace;
        // choose_file returns only when the dialog has been answered, so it runs on another thread
        // while this one turns the loop and plays the user. Capturing by reference is fine because
        // the future is read before `choice` goes out of scope.
        auto answer =
            std::async(std::launch::async, [&] { return host->choose_file(c.owner, choice); });
        GtkFileChooser* chooser = nullptr;
        ASSERT_TRUE(spin_until([&] { return (chooser = open_file_chooser()) != nullptr; }))
            << response;
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)) != nullptr,
                  std::string_view(c.owner) == "main")
            << c.owner;
        EXPECT_EQ(gtk_file_chooser_get_do_overwrite_confirmation(chooser) != FALSE,
                  c.confirm_replace);
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        // This call returns a new string that the caller has to free, unlike the filter's name
        // below, which stays GTK's.
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        EXPECT_STREQ(name, "quillex-destination.json");
        g_free(name);
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "Quillex JSON");
        EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout) << "answered too early";
        gtk_dialog_response(GTK_DIALOG(chooser), response);
        ASSERT_TRUE(spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }))
            << response;
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error().message;
        // Dismissing is not a failure: the call succeeds and the optional inside it is empty. The
        // ASSERT above rules out an error first.
        EXPECT_FALSE(got->has_value()) << response;
        // The old chooser must be gone before the next round, or open_file_chooser could return it
        // in place of the new one.
        EXPECT_TRUE(spin_until([] { return open_file_chooser() == nullptr; })) << response;
    }
}

// The folder picker belongs to the main window only while that window is on
// the screen; over a hidden one it stands alone.
TEST_F(WebViewTest, AFolderChooserBelongsToTheMainWindowOnlyWhileItIsShown) {
    open("main", "main.html", "<p>main</p>");
    // The shown case has to come first, as the second round hides the window and nothing shows it
    // again.
    for (const bool shown : {true, false}) {
        if (!shown) {
            ASSERT_TRUE(host->hide("main"));
        }
        auto answer = std::async(std::launch::async,
                                 [&] { return host->choose_folder("main", "Choose", {}); });
        GtkFileChooser* chooser = nullptr;
        ASSERT_TRUE(spin_until([&] { return (chooser = open_file_chooser()) != nullptr; }))
            << shown;
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        // Being transient for a window is how the window manager learns whom a dialog belongs to.
        // Over a hidden owner there must be no such tie.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)) != nullptr, shown) << shown;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }))
            << shown;
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_FALSE(got->has_value()) << shown;
        EXPECT_TRUE(spin_until([] { return open_file_chooser() == nullptr; })) << shown;
    }
}

// Every label text inside `widget`, mnemonics as written ("_Abbrechen").
void collect_labels(GtkWidget* widget, std::set<std::string>& texts) {
    // Reads the label as written, underscore included, and not the text as displayed. The set
    // drops repeats, since a button's words are usually found twice: on the button and on the
    // label inside it.
    if (GTK_IS_LABEL(widget)) texts.insert(gtk_label_get_label(GTK_LABEL(widget)));
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
        texts.insert(gtk_button_get_label(GTK_BUTTON(widget)));
    // Internal children too: the chooser's header, action area and sidebar.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer data) {
                // GTK takes a plain function pointer, so the lambda captures nothing and the set
                // travels through `data`. The call goes back into collect_labels and so reaches
                // any depth.
                collect_labels(child, *static_cast<std::set<std::string>*>(data));
            },
            &texts);
}

// The chooser's own buttons and its sidebar of places speak the app's
// language, whatever the locale the program started in; once it is gone the
// environment that programs started later meet is as it was.
TEST_F(WebViewTest, FileChooserWordsFollowTheAppsLanguage) {
    open("main", "main.html", "<p>main</p>");
    // The values are copied into strings because the pointers from getenv and setlocale may be
    // overwritten by later changes. An unset LANGUAGE and an empty one are treated alike. With a
    // null second argument setlocale just reports the current locale.
    const char* before = std::getenv("LANGUAGE");
    const std::string language_before = before != nullptr ? before : "";
    const std::string messages_before = std::setlocale(LC_MESSAGES, nullptr);
    struct Case {
        std::string language;  // the app's
        FileChoice::Mode mode;
        std::vector<std::string> shown;  // buttons, then places
    };
    // The expected words are GTK's own translations with their mnemonics, so the machine needs its
    // German and French message catalogues. Each row checks a few words and not the whole dialog.
    const Case cases[] = {
        {"de-DE",
         FileChoice::Mode::open,
         {"_Abbrechen", "Ö_ffnen", "Zuletzt verwendet", "Andere Orte"}},
        {"de-DE", FileChoice::Mode::save, {"_Abbrechen", "_Speichern", "Persönlicher Ordner"}},
        {"fr-FR", FileChoice::Mode::open, {"A_nnuler", "_Ouvrir", "Autres emplacements"}},
        {"en-US", FileChoice::Mode::save, {"_Cancel", "_Save", "Other Locations", "Home"}},
    };
    for (const Case& c : cases) {
        // Set before the chooser is made, since a dialog's words are fixed while it is built. The
        // function holds a reference to `c`.
        set_dialog_language_source([&] { return c.language; });
        FileChoice choice;
        choice.mode = c.mode;
        auto answer =
            std::async(std::launch::async, [&] { return host->choose_file("main", choice); });
        GtkFileChooser* chooser = nullptr;
        ASSERT_TRUE(spin_until([&] { return (chooser = open_file_chooser()) != nullptr; }))
            << c.language;
        std::set<std::string> texts;
        collect_labels(GTK_WIDGET(chooser), texts);
        for (const std::string& word : c.shown)
            EXPECT_TRUE(texts.contains(word)) << c.language << " lacks " << word;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(spin_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
        (void)answer.get();
        // The environment is compared only after the chooser has gone, because while a dialog is
        // being served it may differ from the user's own.
        ASSERT_TRUE(spin_until([] { return open_file_chooser() == nullptr; }));
        const char* after = std::getenv("LANGUAGE");
        EXPECT_EQ(after != nullptr ? after : "", language_before) << c.language;
        EXPECT_EQ(std::setlocale(LC_MESSAGES, nullptr), messages_before) << c.language;
    }
    // Takes away the source that refers to the table above, which ends with this test.
    set_dialog_language_source({});
}

// The client windows from bottom to top, as the window manager stacks them;
// empty without one.
std::vector<::Window> stacking_order() {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> order;
    // The window manager keeps this list on the root window. One that does not leaves it unset,
    // and the result is then empty, which the caller takes as a reason to fail with a clear
    // message.
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", 0),
                           0, 4096, 0, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        auto* windows = reinterpret_cast<::Window*>(data);
        order.assign(windows, windows + count);
        XFree(data);
    }
    return order;
}

// The shown dialog of this process that is a file chooser or a question.
GtkWindow* open_dialog() {
    // Asks for a mapped dialog and not just a visible one, so that the caller can read its X
    // window id straight away.
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next)
        if ((GTK_IS_FILE_CHOOSER_DIALOG(it->data) || GTK_IS_MESSAGE_DIALOG(it->data)) &&
            gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            found = GTK_WINDOW(it->data);
    g_list_free(windows);
    return found;
}

TEST_F(WebViewTest, ADialogAPinOpensStaysAboveThePinAndBelongsToIt) {
    open("main", "main.html", "<p>main</p>");
    auto pin = ImageWindow::create("pin", {}, ImageWindowKind::pin);
    ASSERT_TRUE(pin) << pin.error().message;
    // One value per pixel, so the count has to be the width times the height passed to paint.
    auto pixels = std::make_shared<const std::vector<std::uint32_t>>(900 * 700, 0xff3366ccu);
    ASSERT_TRUE((*pin)->paint(pixels, 900, 700, {500, 150}, 1.0));
    (*pin)->show();
    ASSERT_TRUE(spin_until([&] { return (*pin)->mapped() && (*pin)->native_id() != 0; }, 5s));
    const std::uint64_t pin_id = (*pin)->native_id();
    // The comparison below needs the pin in the window manager's own list. Checking this first
    // separates an unsuitable display from a dialog in the wrong place.
    ASSERT_TRUE(
        spin_until([&] { return std::ranges::count(stacking_order(), ::Window(pin_id)) == 1; }, 5s))
        << "this test needs a window manager that reports its stacking";

    FileChoice choice;
    choice.mode = FileChoice::Mode::save;
    choice.proposed_name = "pin.png";
    const std::function<void()> asks[] = {
        [&] { (void)host->choose_file("main", choice); },
        [&] { (void)system_dialogs().ask("quillex", "Save the pin?", "Save", "Cancel"); },
    };
    for (const auto& ask : asks) {
        auto asked = std::async(std::launch::async, [&] {
            // Stands for the pin as the asking window while the question is open, and is made on
            // the thread that asks. The file chooser is also told `main`, so the check on its
            // parent shows that this owner takes precedence.
            const DialogOwner owner(pin_id);
            ask();
        });
        GtkWindow* dialog = nullptr;
        // Every check below lets the dialog be answered, so the asking thread ends.
        ASSERT_TRUE(spin_until([&] { return (dialog = open_dialog()) != nullptr; }, 5s));
        GtkWindow* parent = gtk_window_get_transient_for(dialog);
        // Compares X window ids, with 0 for a dialog that belongs to nothing, so a missing parent
        // shows up as a failed comparison and not as a crash.
        EXPECT_EQ(parent == nullptr ? 0 : GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(parent))),
                  pin_id);
        const ::Window dialog_id = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(dialog)));
        auto above_pin = [&] {
            auto order = stacking_order();
            auto at_pin = std::ranges::find(order, ::Window(pin_id));
            auto at_dialog = std::ranges::find(order, dialog_id);
            // The list runs from bottom to top, so the later position is the higher window. Both
            // have to be in it: the end iterator would otherwise count as being above everything.
            return at_pin != order.end() && at_dialog != order.end() && at_dialog > at_pin;
        };
        EXPECT_TRUE(spin_until(above_pin, 5s)) << "the dialog is under the pin";
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(
            spin_until([&] { return asked.wait_for(0ms) == std::future_status::ready; }, 5s));
        asked.get();
        EXPECT_TRUE(spin_until([] { return open_dialog() == nullptr; }, 5s));
    }
}

TEST_F(WebViewTest, OnlyACameraWindowGetsTheCameraAndNothingElse) {
    host.reset();
    // Mock cameras are an option of the host's creation, which is why the fixture's host is
    // replaced. With them the result does not depend on the hardware of the machine.
    make_host({}, true);
    // Asks for the camera, then the microphone, and reports what it got:
    // "ok:" and the track's label, or the error's name.
    const std::string page = R"(<script>
      const ask = async (what) => {
        try {
          const stream = await navigator.mediaDevices.getUserMedia(what);
          const label = stream.getTracks()[0].label;
          stream.getTracks().forEach((t) => t.stop());
          return 'ok:' + label;
        } catch (e) { return e.name || 'failed'; }
      };
      (async () => report('asked', { video: await ask({ video: true }),
                                     audio: await ask({ audio: true }) }))();
    </script>)";
    pages["/camera.html"] = page;
    pages["/other.html"] = page;
    // Both windows run the same script and differ in the `camera` option, so a difference in what
    // they report comes from that option.
    ASSERT_TRUE(host->create_window(
        {.label = "camera-bubble", .url = "camera.html", .title = "c", .camera = true}));
    ASSERT_TRUE(host->create_window({.label = "other", .url = "other.html", .title = "o"}));
    auto camera = wait_for_call("asked", "camera-bubble");
    auto other = wait_for_call("asked", "other");
    ASSERT_TRUE(camera && other);
    // The label ends with its quote, so it is matched whole. What follows in the body is left open
    // here, as it holds the name of the error for the microphone, which may vary.
    EXPECT_TRUE(camera->body.starts_with(R"({"video":"ok:Mock video device 1")")) << camera->body;
    EXPECT_EQ(camera->body.find(R"("audio":"ok:)"), std::string::npos) << camera->body;
    // The other window may get neither device, so `ok:` must not occur anywhere in its report.
    EXPECT_EQ(other->body.find("ok:"), std::string::npos) << other->body;
}

TEST_F(WebViewTest, HiddenWindowsAndSchemesWaitForTheEngineAndReplayInOrder) {
    int served = 0;
    ASSERT_TRUE(host->register_scheme("quillex-late", [&](SchemeRequest, SchemeResponder r) {
        ++served;
        r.respond({.content_type = "text/plain",
                   .headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}},
                   .body = "late"});
    }));
    pages["/late.html"] =
        "<script>fetch('quillex-late://localhost/x').then(r => r.text())"
        ".then(t => report('fetched', {text: t}), e => report('fetched', {error: String(e)}));"
        "</script>";
    // Hidden and loaded when shown: this is what lets the host just note the window down and put
    // the engine off. The options are kept in a variable because the same ones are tried again
    // below, where the label is taken.
    const WindowOptions late{
        .label = "late", .url = "late.html", .visible = false, .load_when_shown = true};
    ASSERT_TRUE(host->create_window(late));

    // What a hidden window that never loaded is asked is answered from the
    // record, on this thread and off it.
    EXPECT_TRUE(host->has_window("late"));
    EXPECT_EQ(host->window_labels(), std::vector<std::string>{"late"});
    for (auto query : {&WebHost::is_visible, &WebHost::is_focused, &WebHost::is_minimized}) {
        // The three queries have the same signature and are called through pointers to members.
        // None of them may need the engine, and for a window that was not shown each answer is no.
        auto answer = ((*host).*query)("late");
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_FALSE(*answer);
    }
    auto off_main = std::async(std::launch::async, [&] { return host->is_visible("late"); });
    ASSERT_TRUE(spin_until([&] { return off_main.wait_for(0s) == std::future_status::ready; }));
    // The fallback is the opposite of what is expected, so an error fails the check just as a
    // wrong answer would.
    EXPECT_EQ(off_main.get().value_or(true), false);
    // These succeed without a page to act on: the window is already hidden, and a page that has
    // not loaded has nobody to receive an event or a message.
    EXPECT_TRUE(host->hide("late"));
    EXPECT_TRUE(host->hide_and_wait("late"));
    EXPECT_TRUE(host->emit("hello", "null"));
    EXPECT_TRUE(host->send_channel_message("late", 1, "null"));
    EXPECT_TRUE(host->monitors());
    EXPECT_TRUE(host->cursor_position());
    // The record refuses what the engine would.
    EXPECT_FALSE(host->create_window(late));
    EXPECT_FALSE(host->register_scheme("quillex-late", {}));
    EXPECT_FALSE(host->create_window(
        {.label = "bad label", .url = "late.html", .visible = false, .load_when_shown = true}));
    // The point of the block above: none of those calls, refused ones included, made the engine
    // load.
    EXPECT_FALSE(host->engine_loaded());
    EXPECT_EQ(served, 0);

    // The first show loads it: the scheme was registered before the window
    // was made, so the page's fetch reaches it.
    ASSERT_TRUE(host->show("late"));
    EXPECT_TRUE(host->engine_loaded());
    auto fetched = wait_for_call("fetched", "late");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->body, R"({"text":"late"})");
    EXPECT_EQ(served, 1);
    // Waits because the window is created in the engine and shown only now. An error counts as not
    // yet visible.
    ASSERT_TRUE(spin_until([&] { return host->is_visible("late").value_or(false); }));
    EXPECT_FALSE(host->is_visible("nobody"));
}

TEST_F(WebViewTest, APreloadMakesTheEngineWhileTheMainLoopRuns) {
    pages["/warm.html"] = "<script>report('warm-loaded', {});</script>";
    ASSERT_TRUE(host->create_window(
        {.label = "warm", .url = "warm.html", .visible = false, .load_when_shown = true}));
    bool loaded_first = false;
    // The callback records whether the engine was there when it ran, so the wait below shows both
    // that it was called and that it came after the load.
    host->preload([&] { loaded_first = host->engine_loaded(); });
    // The engine is made on the main thread, which is this one: not before
    // the loop runs.
    EXPECT_FALSE(host->engine_loaded());
    ASSERT_TRUE(spin_until([&] { return loaded_first; }));
    // Asked again, it has nothing to load and only answers.
    bool loaded_again = false;
    host->preload([&] { loaded_again = true; });
    ASSERT_TRUE(spin_until([&] { return loaded_again; }));
    EXPECT_EQ(host->window_labels(), std::vector<std::string>{"warm"});
    EXPECT_EQ(host->is_visible("warm").value_or(true), false);
    // Loaded is not asked for: the warm window's page waits for its call.
    EXPECT_EQ(count_calls("warm-loaded"), 0u);
    // Loading the engine and loading a window's page are separate steps. This asks for the page
    // without showing the window, and the report shows that it ran.
    ASSERT_TRUE(host->load_page("warm"));
    EXPECT_TRUE(wait_for_call("warm-loaded", "warm"));
}

TEST_F(WebViewTest, TheEngineWritesThroughTheProgramsDiagnosticSink) {
    // The engine lives in its own module; a second copy of the desktop
    // layer in it would write past the sink that this program set.
    DiagnosticCapture capture;
    // The scheme has a handler, so the page could be served. What stops the navigation, and what
    // the log line is about, is the origin.
    ASSERT_TRUE(host->register_scheme("quillex-elsewhere", [](SchemeRequest, SchemeResponder r) {
        r.respond({.content_type = "text/html", .body = "elsewhere"});
    }));
    open("main", "index.html",
         "<script>location.href = 'quillex-elsewhere://localhost/page';"
         " setTimeout(() => report('stayed', {}), 300);</script>");
    ASSERT_TRUE(wait_for_call("stayed"));
    // The message may be written after the page's report has come in, so it is waited for. Only
    // its fixed beginning is compared, without the rest of the address.
    EXPECT_TRUE(spin_until([] {
        return diagnosed(
            "Quillex web view: window `main` refused to navigate to quillex-elsewhere://");
    }));
}

TEST_F(WebViewTest, WithoutItsEngineTheWebViewsFailClearlyAndTheRestWorks) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("quillex-engine-{}", ::getpid());
    std::filesystem::create_directories(folder);
    const auto garbage = folder / "garbage.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // host tries to load the file.
    std::ofstream(garbage) << "not a module";
    struct Case {
        std::filesystem::path module;
        std::string reason;
    };
    // Three stages at which loading can fail: the file does not exist, it exists but cannot be
    // loaded, and it loads but lacks the expected symbol. The reason has to tell them apart; for
    // the second the message must name the file.
    const Case cases[] = {
        {folder / "missing.so", "is missing"},
        {garbage, garbage.string()},
        // A real module without the engine's entry point.
        {std::filesystem::path(QUILLEX_PROGRAM_DIR) / "quillex-ocr-engines.so", "no entry point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module.string());
        DiagnosticCapture capture;
        // In this order: the old host goes, the path is set, and make_host then copies it into the
        // options of the new one.
        host.reset();
        engine_module = c.module;
        make_host({});
        // This succeeds even with a broken module, since a hidden window that waits to be shown
        // needs no engine yet. The failure comes with the first show.
        ASSERT_TRUE(host->create_window(
            {.label = "main", .url = "index.html", .visible = false, .load_when_shown = true}));
        auto shown = host->show("main");
        ASSERT_FALSE(shown);
        EXPECT_TRUE(shown.error().message.starts_with("The web views are not available: "))
            << shown.error().message;
        EXPECT_TRUE(shown.error().message.contains(c.reason)) << shown.error().message;
        // The same text goes to the log as to the caller. The capture is new for each case, so a
        // line from the case before cannot pass for this one.
        EXPECT_TRUE(diagnosed(shown.error().message));
        // Later calls give the same answer without trying again.
        auto visible = host->create_window({.label = "other", .url = "index.html"});
        ASSERT_FALSE(visible);
        // The messages are compared whole, so the second caller gets the original reason and not a
        // general one.
        EXPECT_EQ(visible.error().message, shown.error().message);
        EXPECT_FALSE(host->engine_loaded());
        // What needs no page still works.
        EXPECT_TRUE(host->has_window("main"));
        EXPECT_EQ(host->is_visible("main").value_or(true), false);
        EXPECT_TRUE(host->emit("hello", "null"));
        EXPECT_TRUE(host->monitors());
    }
    engine_module.clear();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillex::platform
