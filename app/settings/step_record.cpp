/*
 * Maps the JSON form of a guide step onto Step through key tables, so reading a text means
 * following the table and reporting a problem with its place. The nested click and button types
 * have tables of their own, given by the json_record and json_enum overloads for those types. Each
 * table is a function-local static, built on first use and returned by reference for the rest of
 * the run.
 */
#include "app/settings/step_record.hpp"

#include "shared/json/record.hpp"

namespace quillex::settings {

const json::Record<ClickPoint>& json_record(json::For<ClickPoint>) {
    static const auto record = json::Record<ClickPoint>("ClickPoint")
                                   .field("x", &ClickPoint::x)
                                   .field("y", &ClickPoint::y);
    return record;
}

const json::Enumeration<ClickButton>& json_enum(json::For<ClickButton>) {
    static const json::Enumeration<ClickButton> names(
        "ClickButton", {{"primary", ClickButton::primary}, {"secondary", ClickButton::secondary}});
    return names;
}

namespace {

// A marker is an object or null; its content belongs to the guide.
json::Status read_marker(const json::Input& in, std::optional<json::Value>& out) {
    if (in.is_null()) {
        // An explicit null ends the same as an absent key: no marker.
        out.reset();
        return {};
    }
    if (in.kind() != json::Kind::object) return std::unexpected(in.invalid_type("a map"));
    out = in.to_value();
    return {};
}

}  // namespace

const json::Record<Step>& json_record(json::For<Step>) {
    // When several required keys are missing, table order decides which one is named:
    // `{"image":"i"}` lacks more than one and reports `id`. `caption` may be absent but not null.
    static const auto record = json::Record<Step>("Step")
                                   .field("id", &Step::id)
                                   .field("image", &Step::image)
                                   .field("annotations", &Step::annotations)
                                   .field("width", &Step::width)
                                   .field("height", &Step::height)
                                   .field("scale", &Step::scale)
                                   .field("capturedAt", &Step::captured_at)
                                   .field("delayMs", &Step::delay_ms, {.has_default = true})
                                   .field("click", &Step::click)
                                   .field("button", &Step::button)
                                   .field("marker", &Step::marker, {.read = read_marker})
                                   .field("caption", &Step::caption, {.has_default = true})
                                   .keep_unknown(&Step::extra);
    return record;
}

std::expected<Step, std::string> deserialize_step_guide_step(std::string_view text) {
    Step step;
    // A step is only ever an object; the array form of records does not apply.
    auto read = [](void* target, const json::Input& in) -> json::Status {
        // Checked before the record reader runs, because that reader also takes arrays, as
        // ClickPoint does with `[10,-4]`.
        if (in.kind() != json::Kind::object) return std::unexpected(in.invalid_type("struct Step"));
        return json_record(json::For<Step>{}).read(in, *static_cast<Step*>(target));
    };
    if (json::Status s = json::detail::read_text(text, &step, read); !s)
        return std::unexpected(s.error().to_string());
    return step;
}

}  // namespace quillex::settings
