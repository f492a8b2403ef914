/*
 * Turns addresses, names and file lists into checked plain values, and builds the JavaScript that
 * pages run. GLib does the parsing and encoding, and the strings it allocates are held in a
 * GCharPtr, so early returns free them too. The name checks matter to the script builders:
 * page_interface_script pastes a label into page source as it stands, so the label must have
 * passed is_valid_label first. page_call_script then builds calls on the object which that script
 * defines. No state is kept between calls.
 */
#include "platform/linux/gui/gui_detail.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <memory>

namespace quillex::platform::detail {
namespace {

// GLib strings must go back through g_free, while unique_ptr would use delete by default.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// The ranges are spelled out because isalnum depends on the locale and is undefined for negative
// char values, such as the bytes of UTF-8 text.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Lengths count bytes. The empty test is needed because all_of is true for an empty range.
// Non-ASCII text fails, since its bytes lie outside the listed ranges.
bool is_name_text(std::string_view text, std::size_t max_length) {
    if (text.empty() || text.size() > max_length) return false;
    return std::ranges::all_of(text, [](char c) {
        return is_ascii_alnum(c) || c == '-' || c == '_' || c == ':' || c == '/';
    });
}

// The page interface. `__LABEL__` is replaced by the window's label, which
// is_valid_label keeps free of quotes and backslashes.
constexpr std::string_view kPageInterface = R"js((() => {
  'use strict';
  if (window.__QUILLEX__) return;
  const BRIDGE = 'ipc://localhost/';
  const channels = new Map();
  let nextChannel = 1;
  const decode = (b64) => {
    const bin = atob(b64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return JSON.parse(new TextDecoder().decode(bytes));
  };
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v) || v instanceof Blob;
  async function invoke(cmd, args, options) {
    if (typeof cmd !== 'string' || cmd.length === 0) {
      throw new TypeError('invoke: the command name must be a non-empty string');
    }
    const headers = Object.assign({}, options && options.headers);
    let body;
    if (isBytes(args)) {
      body = args;
      headers['content-type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers['content-type'] = 'application/json';
    }
    const response = await fetch(BRIDGE + encodeURIComponent(cmd),
                                 { method: 'POST', body, headers, cache: 'no-store' });
    const json = (response.headers.get('content-type') || '').startsWith('application/json');
    if (response.ok) return json ? response.json() : response.arrayBuffer();
    const text = await response.text();
    let error = text;
    if (json) { try { error = JSON.parse(text); } catch (_) { /* keep the text */ } }
    throw error;
  }
  // Events sent while the page was still loading, or before it added any
  // listener at all, wait here for their first listener: pages often add
  // theirs only after a module has loaded or a first command has answered.
  const listeners = new Map();
  const unheard = [];
  let listening = false;
  function keep(detail) {
    if (unheard.length < 64) unheard.push(detail);
  }
  function listen(event, handler) {
    const type = 'quillex:' + event;
    const listener = (e) => handler(e.detail);
    window.addEventListener(type, listener);
    listening = true;
    listeners.set(event, (listeners.get(event) || 0) + 1);
    for (let i = 0; i < unheard.length;) {
      if (unheard[i].event !== event) { i++; continue; }
      const detail = unheard.splice(i, 1)[0];
      setTimeout(() => handler(detail), 0);
    }
    return Promise.resolve(() => {
      window.removeEventListener(type, listener);
      listeners.set(event, Math.max(0, (listeners.get(event) || 0) - 1));
    });
  }
  const convertFileSrc = (path, scheme) => scheme + '://localhost/' + encodeURIComponent(path);
  const api = {
    label: '__LABEL__', invoke, listen, Channel, convertFileSrc,
    _emit(event, b64) {
      const detail = { event, payload: decode(b64) };
      if (!listening) keep(detail);
      else window.dispatchEvent(new CustomEvent('quillex:' + event, { detail }));
    },
    _early(event, b64) {
      const detail = { event, payload: decode(b64) };
      if (listeners.get(event)) {
        window.dispatchEvent(new CustomEvent('quillex:' + event, { detail }));
      } else {
        keep(detail);
      }
    },
    _channel(id, b64) {
      const channel = channels.get(id);
      if (channel) channel.onmessage(decode(b64));
    },
  };
  Object.defineProperty(window, '__QUILLEX__', { value: Object.freeze(api) });
})();
)js";

}  // namespace

std::optional<std::string> origin_of(std::string_view uri) {
    std::string text(uri);
    // With the prefix left on, the address would parse as scheme "blob" without a host and end up
    // as nullopt.
    if (text.starts_with("blob:")) text.erase(0, 5);
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    // Relative and empty text also ends here, because g_uri_parse accepts absolute addresses only.
    // The error belongs to us and has to be freed.
    if (!parsed) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> origin;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (scheme && host && *host) {
        GCharPtr lower_scheme(g_ascii_strdown(scheme, -1));
        GCharPtr lower_host(g_ascii_strdown(host, -1));
        std::string_view s(lower_scheme.get());
        // This refuses file: addresses that do name a host, which the test above lets through.
        if (s != "file") {
            origin = fmt::format("{}://{}", s, lower_host.get());
            // GLib gives -1 when the address names no port. A default port is dropped only with
            // its own scheme: http with 80 loses it, http with 443 keeps ":443".
            int port = g_uri_get_port(parsed);
            bool default_port = (s == "http" && port == 80) || (s == "https" && port == 443);
            if (port > 0 && !default_port) *origin += fmt::format(":{}", port);
        }
    }
    // scheme and host point into the parsed address, so it is released after their last use.
    g_uri_unref(parsed);
    return origin;
}

bool is_valid_label(std::string_view label) { return is_name_text(label, 128); }

bool is_valid_event_name(std::string_view name) { return is_name_text(name, 256); }

// The length tests run first, so name[0] is not read from an empty name. Underscores and capitals,
// which labels may have, are refused here.
bool is_valid_scheme_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::string page_interface_script(std::string_view label) {
    std::string script(kPageInterface);
    constexpr std::string_view placeholder = "__LABEL__";
    // The template must keep its one placeholder: without it find gives npos and replace throws
    // std::out_of_range.
    script.replace(script.find(placeholder), placeholder.size(), label);
    return script;
}

std::string page_call_script(std::string_view function, std::string_view first_argument,
                             std::string_view json) {
    // Base64 uses letters, digits, "+", "/" and "=", none of which can end the quoted string it is
    // placed in.
    GCharPtr b64(g_base64_encode(reinterpret_cast<const guchar*>(json.data()), json.size()));
    // The function name and first argument go in unchanged, so callers must not pass raw text
    // there. With "_emit", "'ping'" and "{}" the call ends in _emit('ping', 'e30='). The leading
    // test makes the script do nothing in a page that lacks the interface.
    return fmt::format("window.__QUILLEX__ && window.__QUILLEX__.{}({}, '{}');", function,
                       first_argument, b64.get());
}

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::filesystem::path> paths;
    while (!uri_list.empty()) {
        auto end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        // The rest is cut off before the line is judged, so the continue below still moves on. The
        // last line needs its own case: npos + 1 wraps to 0, and the same text would be read for
        // ever.
        uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string uri(line);
        // Gives null for anything that is not a file: address, and undoes escapes, so "%20"
        // becomes a space. It needs a terminated string, hence the copy of the line.
        GCharPtr file(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        if (file) paths.emplace_back(file.get());
    }
    return paths;
}

// All or nothing: one refused path discards the whole result. An empty list of paths gives an
// empty list, not nullopt.
std::optional<std::vector<std::string>> file_uris(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (!uri) return std::nullopt;
        uris.emplace_back(uri.get());
    }
    return uris;
}

}  // namespace quillex::platform::detail
