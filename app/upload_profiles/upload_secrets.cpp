/*
 * Moves the secrets sent with a new list of upload destinations into the credential store, leaving
 * only credential ids in the records. upload_secrets_apply pairs each new destination with the
 * current one, reuses its ids or makes new ones, and queues the new secrets; the store is written
 * only after every destination has passed. The plan it returns lists the ids it stored and those
 * no longer referenced. The caller ends with one of two calls: commit_secrets_plan once the new
 * list has replaced the current one, or abandon_secrets_plan if the new list is dropped.
 */
#include "app/upload_profiles/upload_secrets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <random>
#include <utility>

#include "app/upload_profiles/link_rules.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/json/value_readers.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {
namespace {

namespace values = json::values;

// Used for header names, where `X-Key` and `x-key` are the same header. Form field and query names
// are compared exactly instead.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return quillex::text::lower_ascii(a) == quillex::text::lower_ascii(b);
}

// A new secret waiting for the store. The record already carries the id, but nothing is stored
// until all destinations are checked, so a refused list leaves the store untouched.
struct PendingSecret {
    std::string credential_id;
    std::string secret;
};

// Secret form fields or query entries: a value sent inline becomes a new
// credential; otherwise the earlier credential of the same name is reused.
template <class Entry>
Result<void> assign_inline_secrets(std::vector<Entry>& entries,
                                   std::vector<std::string>& taken_values,
                                   const std::vector<Entry>* earlier,
                                   std::vector<PendingSecret>& queue,
                                   const std::function<std::string()>& new_id) {
    // Names may repeat, so each earlier entry can be used once. With two secret fields `k` before
    // and after, the first takes the first credential and the second takes the second.
    std::vector<bool> matched(earlier ? earlier->size() : 0, false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (!entry.secret) continue;
        const Entry* match = nullptr;
        // The match is claimed even if a new value was sent for this entry. Otherwise a later
        // entry of the same name would take over the credential that is being replaced here.
        for (std::size_t j = 0; earlier && j < earlier->size(); ++j) {
            const Entry& e = (*earlier)[j];
            if (!matched[j] && e.credential_id && e.name == entry.name) {
                matched[j] = true;
                match = &e;
                break;
            }
        }
        // An empty value means "unchanged", not "clear the secret". With no earlier match either,
        // the entry stays secret but has no credential id.
        if (!taken_values[i].empty()) {
            if (taken_values[i].size() > kMaxSecretBytes) return upload_failure("invalidSecret");
            entry.credential_id = new_id();
            queue.push_back({*entry.credential_id, std::move(taken_values[i])});
        } else if (match) {
            entry.credential_id = match->credential_id;
        }
    }
    return {};
}

// The values of secret entries leave the record; every credential id is cleared.
template <class Entry>
std::vector<std::string> take_secret_values(std::vector<Entry>& entries) {
    std::vector<std::string> taken;
    for (Entry& e : entries) {
        // One slot for each entry, empty for those that are not secret, so that
        // assign_inline_secrets can use the same index for both lists.
        taken.push_back(e.secret ? std::exchange(e.value, {}) : std::string());
        // An id that came in with the new list is never used. The ids set later come only from the
        // current destinations or from the id generator.
        e.credential_id.reset();
    }
    return taken;
}

// For secrets sent beside the destination, where an empty value is an error. To keep a secret, the
// sender leaves it out.
Result<void> check_sent_secret(std::string_view secret) {
    if (secret.empty() || secret.size() > kMaxSecretBytes) return upload_failure("invalidSecret");
    return {};
}

Result<void> apply_custom_http(CustomHttp& http, const CustomHttp* earlier, Secrets& sent,
                               std::vector<PendingSecret>& queue,
                               const std::function<std::string()>& new_id) {
    std::vector<std::string> field_values = take_secret_values(http.fields);
    std::vector<std::string> query_values = take_secret_values(http.query);
    take_secret_values(http.headers);  // header secrets come only in `sent`
    if (auto r = assign_inline_secrets(http.fields, field_values,
                                       earlier ? &earlier->fields : nullptr, queue, new_id);
        !r)
        return r;
    if (auto r = assign_inline_secrets(http.query, query_values,
                                       earlier ? &earlier->query : nullptr, queue, new_id);
        !r)
        return r;
    for (Header& header : http.headers) {
        if (!header.secret) continue;
        // The keys of `sent.headers` must already be in lower case: a header `Authorization` finds
        // `authorization`, while a key written `Authorization` is not found and later makes the
        // whole call fail as left over.
        const auto given = sent.headers.find(quillex::text::lower_ascii(header.name));
        if (given != sent.headers.end()) {
            if (auto r = check_sent_secret(given->second); !r) return r;
            // Control characters other than tab are refused, so a value with a line break cannot
            // start another header line. The parameter is unsigned because bytes from 0x80 up are
            // allowed and would be negative in a signed char.
            if (!std::all_of(given->second.begin(), given->second.end(),
                             [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }))
                return upload_failure("invalidHeader");
            header.credential_id = new_id();
            queue.push_back({*header.credential_id, given->second});
            // Used secrets are taken out, so whatever remains belongs to no secret header and is
            // reported by the caller.
            sent.headers.erase(given);
        } else if (earlier) {
            const auto match = std::find_if(
                earlier->headers.begin(), earlier->headers.end(),
                [&](const Header& e) { return equal_ignoring_ascii_case(e.name, header.name); });
            if (match != earlier->headers.end()) header.credential_id = match->credential_id;
        }
    }
    if (sent.s3) return upload_failure("invalidDestination");
    return {};
}

Result<void> apply_s3(S3& s3, const S3* earlier, const Secrets& sent,
                      std::vector<PendingSecret>& queue,
                      const std::function<std::string()>& new_id) {
    s3.credential_id.reset();
    if (sent.s3) {
        if (auto r = check_sent_secret(*sent.s3); !r) return r;
        s3.credential_id = new_id();
        queue.push_back({*s3.credential_id, *sent.s3});
    } else if (earlier && earlier->bucket == s3.bucket && earlier->access_key == s3.access_key) {
        s3.credential_id = earlier->credential_id;
    }
    return {};
}

template <class Entry>
void collect_ids(const std::vector<Entry>& entries, std::set<std::string>& ids) {
    for (const Entry& e : entries)
        if (e.credential_id) ids.insert(*e.credential_id);
}

}  // namespace

std::string random_credential_id() {
    std::random_device source;
    std::array<unsigned char, 16> b{};
    for (std::size_t i = 0; i < b.size(); i += 4) {
        const unsigned int r = source();
        // Each draw gives four bytes, lowest first: 0x44332211 becomes 11, 22, 33, 44.
        for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    // Sets the version and variant bits of a random (version 4) UUID: 0xAB in byte 6 becomes 0x4B,
    // and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:"
        "02x}{:02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

Result<SecretsPlan> upload_secrets_apply(std::vector<UploadDestination>& next,
                                         const std::vector<UploadDestination>& current,
                                         const UploadSecrets* secrets, SecretStore& store,
                                         const std::function<std::string()>& new_credential_id) {
    // Works on a copy, so the caller's secrets stay whole. `next` is changed in place, though, and
    // may be half changed when an error is returned.
    UploadSecrets remaining = secrets ? *secrets : UploadSecrets{};
    std::vector<PendingSecret> queue;
    for (UploadDestination& d : next) {
        Secrets sent;
        if (auto node = remaining.extract(d.id)) sent = std::move(node.mapped());
        const auto earlier_it =
            std::find_if(current.begin(), current.end(),
                         [&](const UploadDestination& o) { return o.id == d.id; });
        // A changed endpoint counts as a new destination: its stored secrets are not reused and
        // must be sent again. A changed kind has the same effect through the null `before` below.
        const UploadDestination* earlier =
            earlier_it != current.end() && earlier_it->endpoint == d.endpoint ? &*earlier_it
                                                                              : nullptr;
        if (auto* http = std::get_if<CustomHttp>(&d.kind)) {
            const CustomHttp* before = earlier ? std::get_if<CustomHttp>(&earlier->kind) : nullptr;
            if (auto r = apply_custom_http(*http, before, sent, queue, new_credential_id); !r)
                return std::unexpected(r.error());
        } else {
            const S3* before = earlier ? std::get_if<S3>(&earlier->kind) : nullptr;
            if (auto r = apply_s3(std::get<S3>(d.kind), before, sent, queue, new_credential_id); !r)
                return std::unexpected(r.error());
        }
        if (!sent.headers.empty()) return upload_failure("invalidDestination");
    }
    // Secrets for an id that is not in `next` are an error instead of being dropped silently.
    if (!remaining.empty()) return upload_failure("invalidDestination");

    SecretsPlan plan;
    // Compared only now, when `next` has its final ids. With A and B before and B and C after, A
    // is obsolete. The sets are sorted, as set_difference requires.
    const std::set<std::string> before = referenced_credential_ids(current);
    const std::set<std::string> after = referenced_credential_ids(next);
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(plan.obsolete));
    for (PendingSecret& pending : queue) {
        if (auto r = store.store(pending.credential_id, pending.secret); !r) {
            platform::diagnostic("Quillex upload secrets: ", r.error());
            // Only secrets already stored are in the plan at this point, so this removes just
            // those. The obsolete ones are left alone, and `current` keeps its credentials.
            abandon_secrets_plan(plan, store);
            return upload_failure("credentialStore");
        }
        plan.stored.push_back(pending.credential_id);
    }
    return plan;
}

void commit_secrets_plan(const SecretsPlan& plan, SecretStore& store) {
    // Until `next` has replaced `current`, these ids are still in use, so this must not run
    // earlier. A failed removal is ignored and the remaining ids are still tried.
    for (const std::string& id : plan.obsolete) (void)store.remove(id);
}

void abandon_secrets_plan(const SecretsPlan& plan, SecretStore& store) {
    for (const std::string& id : plan.stored) (void)store.remove(id);
}

std::set<std::string> referenced_credential_ids(
    const std::vector<UploadDestination>& destinations) {
    std::set<std::string> ids;
    for (const UploadDestination& d : destinations) {
        if (const auto* http = std::get_if<CustomHttp>(&d.kind)) {
            collect_ids(http->headers, ids);
            collect_ids(http->fields, ids);
            collect_ids(http->query, ids);
        } else if (const auto& s3 = std::get<S3>(d.kind); s3.credential_id) {
            ids.insert(*s3.credential_id);
        }
    }
    return ids;
}

}  // namespace quillex::upload_profiles
