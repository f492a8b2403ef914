#include "app/shell/record_forms.hpp"

#include <fmt/format.h>

#include <array>

namespace quillex::shell {
namespace {

constexpr std::array<std::string_view, 6> kUpdateKeys{"id",      "baseRevision", "title",
                                                      "caption", "order",        "deleteStep"};
constexpr std::array<std::string_view, 4> kExportBeginKeys{"id", "baseRevision", "format", "title"};
constexpr std::array<std::string_view, 7> kPdfFailureNames{
    "needsPassword", "wrongPassword", "restricted", "corrupt", "tooLarge", "unsupported", "failed"};

// Position in `keys` of the field a key names; a position past the table
// counts as an unknown key, like an unknown name.
std::optional<std::size_t> key_position(const FieldKey& key,
                                        std::span<const std::string_view> keys) {
    if (const auto* position = std::get_if<std::uint64_t>(&key)) {
        if (*position < keys.size()) return static_cast<std::size_t>(*position);
        return std::nullopt;
    }
    const std::string_view name = std::get<std::string_view>(key);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == name) return i;
    }
    return std::nullopt;
}

json::Status fail(json::Error error) { return std::unexpected(std::move(error)); }

bool takes_text(PdfFailureKind::Name name) {
    return name == PdfFailureKind::Name::unsupported || name == PdfFailureKind::Name::failed;
}

// The variant's data: `data` is the member value of the one-key form, absent
// for the bare name or position. `at` places the error of a missing text.
json::Status read_pdf_failure_data(PdfFailureKind::Name name,
                                   const std::optional<json::Input>& data, const json::Input& at,
                                   PdfFailureKind& out) {
    PdfFailureKind kind{name, {}};
    if (takes_text(name)) {
        if (!data) return fail(at.error(json::invalid_type("unit variant", "newtype variant")));
        if (json::Status s = json::detail::read_string(*data, kind.detail); !s) return s;
    } else if (data) {
        const bool empty_object = data->kind() == json::Kind::object && data->size() == 0;
        if (!data->is_null() && !empty_object) return fail(data->invalid_type("unit variant"));
    }
    out = std::move(kind);
    return {};
}

std::optional<PdfFailureKind::Name> pdf_failure_name(std::string_view name) {
    for (std::size_t i = 0; i < kPdfFailureNames.size(); ++i) {
        if (kPdfFailureNames[i] == name) return static_cast<PdfFailureKind::Name>(i);
    }
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> guide_update_keys() { return kUpdateKeys; }
std::span<const std::string_view> guide_export_begin_keys() { return kExportBeginKeys; }

std::optional<GuideUpdateKey> guide_update_key(FieldKey key) {
    if (auto i = key_position(key, kUpdateKeys)) return static_cast<GuideUpdateKey>(*i);
    return std::nullopt;
}

std::optional<GuideExportBeginKey> guide_export_begin_key(FieldKey key) {
    if (auto i = key_position(key, kExportBeginKeys)) return static_cast<GuideExportBeginKey>(*i);
    return std::nullopt;
}

std::expected<std::string, std::string> step_status_to_json(const StepStatus& s) {
    return steps::step_status_json(s);
}

std::expected<json::Value, std::string> guide_summary_to_json(
    const std::vector<GuideSummary>& guides) {
    return steps::guide_summaries_to_json(guides);
}

std::expected<GuideState, json::Error> guide_state_from_text(std::string_view text) {
    return json::from_text<GuideState>(text);
}

std::span<const std::string_view> pdf_failure_kind_names() { return kPdfFailureNames; }

json::Status read_pdf_failure_kind(const json::Input& in, PdfFailureKind& out) {
    switch (in.kind()) {
        case json::Kind::string: {
            const auto name = pdf_failure_name(in.as_string());
            if (!name)
                return fail(in.error(json::unknown_variant(in.as_string(), kPdfFailureNames)));
            return read_pdf_failure_data(*name, std::nullopt, in, out);
        }
        case json::Kind::unsigned_integer: {
            if (in.path() != json::Path::buffered) break;
            const std::uint64_t position = *in.as_u64();
            if (position >= kPdfFailureNames.size())
                return fail(in.invalid_value(
                    fmt::format("variant index 0 <= i < {}", kPdfFailureNames.size())));
            return read_pdf_failure_data(static_cast<PdfFailureKind::Name>(position), std::nullopt,
                                         in, out);
        }
        case json::Kind::object: {
            if (in.size() != 1)
                return fail(in.error(json::invalid_value("map", "map with a single key")));
            return in.for_each_member([&](const json::Input::Member& m) -> json::Status {
                const auto name = pdf_failure_name(m.key);
                if (!name) return fail(m.key_error(json::unknown_variant(m.key, kPdfFailureNames)));
                return read_pdf_failure_data(*name, m.value, in, out);
            });
        }
        default:
            break;
    }
    return fail(in.invalid_type("string or map"));
}

std::expected<PdfFailureKind, json::Error> pdf_failure_kind_from_value(const json::Value& value) {
    PdfFailureKind out;
    if (json::Status s = read_pdf_failure_kind(json::Input(value, json::Path::buffered), out); !s)
        return std::unexpected(std::move(s.error()));
    return out;
}

}  // namespace quillex::shell
