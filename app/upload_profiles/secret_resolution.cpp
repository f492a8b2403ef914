#include "app/upload_profiles/secret_resolution.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "app/upload_profiles/destination_check.hpp"
#include "app/upload_profiles/link_rules.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {
namespace {

namespace values = ::quillex::text;

Result<void> check_length(const std::string& secret) {
    if (secret.empty() || secret.size() > kMaxSecretBytes) return upload_failure("invalidSecret");
    return {};
}

Result<std::string> stored_or_missing(SecretStore& store,
                                      const std::optional<std::string>& credential_id) {
    if (!credential_id) return upload_failure("missingSecret");
    return read_upload_secret(store, *credential_id);
}

// Secrets typed for one test, under new ids that never reach the store.
class TypedSecrets {
  public:
    Result<std::string> put(std::string value) {
        if (value.size() > kMaxSecretBytes) return upload_failure("invalidSecret");
        std::string id = random_credential_id();
        table_[id] = std::move(value);
        return id;
    }
    const std::string* find(const std::optional<std::string>& id) const {
        if (!id) return nullptr;
        const auto it = table_.find(*id);
        return it == table_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, std::string> table_;
};

// Fields (or query entries) of the edited profile against the saved ones of
// the same list: a secret left empty keeps the credential of the first saved
// secret entry of that name not yet taken.
Result<void> match_fields(std::vector<Field>& entries, const std::vector<Field>* saved,
                          std::vector<std::string>& typed, std::size_t& next, TypedSecrets& table) {
    std::set<std::size_t> taken;
    for (Field& entry : entries) {
        if (!entry.secret) continue;
        std::string value = std::move(typed[next++]);
        const Field* match = nullptr;
        for (std::size_t i = 0; saved && i < saved->size(); ++i) {
            const Field& s = (*saved)[i];
            if (s.secret && s.name == entry.name && !taken.contains(i)) {
                taken.insert(i);
                match = &s;
                break;
            }
        }
        if (!value.empty()) {
            auto id = table.put(std::move(value));
            if (!id) return std::unexpected(id.error());
            entry.credential_id = *id;
        } else if (match) {
            entry.credential_id = match->credential_id;
        }
    }
    return {};
}

}  // namespace

Result<std::string> read_upload_secret(SecretStore& store, std::string_view credential_id) {
    auto bytes = store.read(credential_id);
    if (!bytes) return upload_failure("credentialStore");
    if (!*bytes) return upload_failure("missingSecret");
    if (!text::is_valid_utf8(**bytes)) return upload_failure("credentialStore");
    return std::move(**bytes);
}

Result<ResolvedDestination> fetch_upload_secrets(UploadDestination destination, Secrets given,
                                                 SecretStore& store) {
    ResolvedDestination out;
    if (auto* s3 = std::get_if<S3>(&destination.kind)) {
        std::string secret;
        if (given.s3) {
            secret = *given.s3;
        } else {
            auto stored = stored_or_missing(store, s3->credential_id);
            if (!stored) return std::unexpected(stored.error());
            secret = std::move(*stored);
        }
        if (auto ok = check_length(secret); !ok) return std::unexpected(ok.error());
        out.secrets.s3 = std::move(secret);
        out.destination = std::move(destination);
        return out;
    }
    auto& http = std::get<CustomHttp>(destination.kind);
    for (auto* list : {&http.fields, &http.query}) {
        for (Field& entry : *list) {
            if (!entry.secret) continue;
            if (entry.value.empty()) {
                auto stored = stored_or_missing(store, entry.credential_id);
                if (!stored) return std::unexpected(stored.error());
                entry.value = std::move(*stored);
            }
            if (auto ok = check_length(entry.value); !ok) return std::unexpected(ok.error());
        }
    }
    out.secrets.headers = std::move(given.headers);
    for (const Header& header : http.headers) {
        if (!header.secret) continue;
        const std::string key = values::lower_ascii(header.name);
        std::string secret;
        if (auto node = out.secrets.headers.extract(key)) {
            secret = std::move(node.mapped());
        } else {
            auto stored = stored_or_missing(store, header.credential_id);
            if (!stored) return std::unexpected(stored.error());
            secret = std::move(*stored);
        }
        if (auto ok = check_length(secret); !ok) return std::unexpected(ok.error());
        out.secrets.headers[key] = std::move(secret);
    }
    out.destination = std::move(destination);
    return out;
}

Result<ResolvedDestination> prepare_test_upload(UploadDestination profile, Secrets typed,
                                                const std::vector<UploadDestination>& saved,
                                                SecretStore& store) {
    if (auto valid = validate_upload_destination(profile); !valid)
        return std::unexpected(valid.error());
    const UploadDestination* match = nullptr;
    for (const UploadDestination& d : saved)
        if (d.id == profile.id) {
            if (d.endpoint == profile.endpoint) match = &d;
            break;
        }
    const CustomHttp* saved_http = match ? std::get_if<CustomHttp>(&match->kind) : nullptr;
    const S3* saved_s3 = match ? std::get_if<S3>(&match->kind) : nullptr;

    TypedSecrets table;
    Secrets request;
    if (auto* http = std::get_if<CustomHttp>(&profile.kind)) {
        std::vector<std::string> typed_values;
        for (auto* list : {&http->fields, &http->query})
            for (Field& entry : *list) {
                entry.credential_id.reset();
                if (entry.secret) typed_values.push_back(std::exchange(entry.value, {}));
            }
        for (Header& header : http->headers) {
            header.credential_id.reset();
            if (header.secret) header.value.clear();
        }
        std::size_t next = 0;
        if (auto ok = match_fields(http->fields, saved_http ? &saved_http->fields : nullptr,
                                   typed_values, next, table);
            !ok)
            return std::unexpected(ok.error());
        if (auto ok = match_fields(http->query, saved_http ? &saved_http->query : nullptr,
                                   typed_values, next, table);
            !ok)
            return std::unexpected(ok.error());
        for (Header& header : http->headers) {
            if (!header.secret) continue;
            const std::string key = values::lower_ascii(header.name);
            if (auto node = typed.headers.extract(key)) {
                std::string& value = node.mapped();
                if (auto ok = check_length(value); !ok) return std::unexpected(ok.error());
                if (!detail::check_header_value(value)) return upload_failure("invalidHeader");
                auto id = table.put(std::move(value));
                if (!id) return std::unexpected(id.error());
                header.credential_id = *id;
            } else if (saved_http) {
                for (const Header& s : saved_http->headers)
                    if (values::lower_ascii(s.name) == key) {
                        header.credential_id = s.credential_id;
                        break;
                    }
            }
        }
        if (!typed.headers.empty() || typed.s3) return upload_failure("invalidDestination");
        for (auto* list : {&http->fields, &http->query})
            for (Field& entry : *list)
                if (const std::string* secret = table.find(entry.credential_id))
                    entry.value = *secret;
        for (const Header& header : http->headers)
            if (const std::string* secret = table.find(header.credential_id))
                request.headers[values::lower_ascii(header.name)] = *secret;
    } else {
        auto& s3 = std::get<S3>(profile.kind);
        s3.credential_id.reset();
        if (typed.s3) {
            if (auto ok = check_length(*typed.s3); !ok) return std::unexpected(ok.error());
            request.s3 = *typed.s3;
        } else if (saved_s3 && saved_s3->bucket == s3.bucket &&
                   saved_s3->access_key == s3.access_key) {
            s3.credential_id = saved_s3->credential_id;
        }
        // The secret is judged before the stray header names.
        if (!typed.headers.empty()) return upload_failure("invalidDestination");
    }
    return fetch_upload_secrets(std::move(profile), std::move(request), store);
}

std::string destination_target(const UploadDestination& destination) {
    const auto* s3 = std::get_if<S3>(&destination.kind);
    if (!s3) return destination.endpoint;
    std::string_view endpoint = destination.endpoint;
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    return std::string(endpoint) + "/" + s3->bucket;
}

std::optional<std::string> s3_target_text(const UploadDestination& d) {
    const auto* s3 = std::get_if<S3>(&d.kind);
    if (!s3) return std::nullopt;
    return "s3\n" + d.id + "\n" + d.endpoint + "\n" + d.proxy_url + "\n" + s3->bucket + "\n" +
           s3->public_url_template + "\n" + s3->key_template + "\n" + s3->access_key;
}

Result<ResolvedDestination> resolve_confirmed_destination(
    const std::vector<UploadDestination>& saved, std::string_view id,
    std::string_view confirmed_target, SecretStore& store) {
    const auto it = std::find_if(saved.begin(), saved.end(),
                                 [&](const UploadDestination& d) { return d.id == id; });
    if (it == saved.end()) return upload_failure("destinationMissing");
    if (destination_target(*it) != confirmed_target) return upload_failure("destinationChanged");
    return fetch_upload_secrets(*it, {}, store);
}

const UploadDestination* find_upload_destination(const std::vector<UploadDestination>& list,
                                                 std::string_view key) {
    key = values::trim_white_space(key);
    for (const UploadDestination& d : list)
        if (d.id == key) return &d;
    const std::string lower = values::lower_ascii(key);
    for (const UploadDestination& d : list)
        if (values::lower_ascii(d.name) == lower) return &d;
    return nullptr;
}

std::string unknown_destination_error(const std::vector<UploadDestination>& list,
                                      std::string_view key) {
    if (list.empty()) return upload_error("destinationMissing");
    return upload_error("destinationMissing") + ":" + std::string(values::trim_white_space(key));
}

Result<ResolvedDestination> prepare_cli_test_upload(const std::vector<UploadDestination>& saved,
                                                    std::string_view key, SecretStore& store) {
    const UploadDestination* found = find_upload_destination(saved, key);
    if (!found) return std::unexpected(unknown_destination_error(saved, key));
    return fetch_upload_secrets(*found, {}, store);
}

}  // namespace quillex::upload_profiles
