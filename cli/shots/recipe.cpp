/*
 * Turns a parsed JSON document into a ShotRecipe, or into a list of issues that each carry a JSON
 * path. Reading goes top down, from the document to the shots to each target and edit list,
 * through Reader objects that share one issue vector. A failed field adds an issue and reading
 * goes on, and any issue at the end discards the recipe. Variables and locales are read before the
 * shots, because each shot's output and title templates are expanded and checked in every locale
 * scope built from them. The same expansion, path and pattern functions are exported for callers
 * that hold their own scopes.
 */
#include "cli/shots/recipe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "cli/command_tree/value_parsers.hpp"
#include "shared/image_edit/annotations.hpp"
#include "shared/image_edit/edit.hpp"
#include "shared/text/text.hpp"

namespace quillex::shots {

namespace {

namespace ie = image_edit;

// States the limits that size_fits tests, so the text and that function have to change together.
constexpr std::string_view image_limit =
    "Images must fit within 32,768 pixels per side and 64 megapixels.";
constexpr std::string_view locale_message =
    "A locale must be a non-empty string without control characters.";

// One JSON object of the recipe being read: where it is, its members, the
// shared issue list and the shot it belongs to.
struct Reader {
    std::string path;
    // Null when the value was not a JSON object. find and reject_unknown dereference it unchecked,
    // so code that gets a Reader from child tests this first, unless it already knows the value is
    // an object.
    const json::Object* entries = nullptr;
    // Borrowed, not owned. Every Reader made by child points at the same vector, so its size
    // before and after a step tells whether that step reported something.
    std::vector<RecipeIssue>* issues = nullptr;
    std::optional<std::string> shot;

    // An empty name stands for the object itself. With path "$.shots[0].target", at("rect") gives
    // "$.shots[0].target.rect" and at("") gives the path unchanged.
    std::string at(std::string_view name) const {
        return name.empty() ? path : fmt::format("{}.{}", path, name);
    }
    void report(std::string_view name, std::string message) const {
        issues->push_back({at(name), std::move(message), shot});
    }
    const json::Value* find(std::string_view name) const {
        auto it = entries->find(name);
        return it == entries->end() ? nullptr : &it->second;
    }
    // Reports a value of the wrong kind itself and returns a Reader with null entries, so the
    // caller just stops without adding a second issue. The shot name is passed down, which ties
    // nested issues to their shot.
    Reader child(const json::Value& value, std::string child_path) const {
        Reader out{std::move(child_path), nullptr, issues, shot};
        if (value.is_object())
            out.entries = &value.as_object();
        else
            issues->push_back({out.path, "Expected a JSON object.", shot});
        return out;
    }
    // The unknown key is quoted inside brackets instead of joined with a dot, so a key that itself
    // contains dots or spaces still gives an unambiguous path.
    void reject_unknown(std::initializer_list<std::string_view> allowed) const {
        for (const auto& [name, value] : *entries)
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
                issues->push_back(
                    {fmt::format("{}[{}]", path, json::quote(name)), "Unknown field.", shot});
    }
};

// Exactly one of the two outcomes happens: a number is returned, or message is filled. 4294967296
// is an integer but too large, so it is an invalid value; a string or a fraction is an invalid
// type.
std::optional<std::uint32_t> u32_of(const json::Value& value, std::string* message) {
    // An integral number written in float form is treated as a wrong type, not converted.
    if (value.is_integer() && !value.has_float_form()) {
        if (auto v = value.as_u64(); v && *v <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(*v);
        *message = json::invalid_value(value, "u32");
        return std::nullopt;
    }
    *message = json::invalid_type(value, "u32");
    return std::nullopt;
}

// When required is true, an empty result means an issue has been recorded, so callers can return
// at once without reporting again.
std::optional<std::uint32_t> read_u32(const Reader& r, std::string_view name, bool required) {
    const json::Value* value = r.find(name);
    if (value == nullptr) {
        if (required) r.report(name, "Required field.");
        return std::nullopt;
    }
    std::string message;
    auto v = u32_of(*value, &message);
    if (!v) r.report(name, message);
    return v;
}

// For an optional field an empty result is ambiguous: the field is absent, or it has the wrong
// type and was reported. Callers that need to tell these apart look the field up with find.
std::optional<std::string> read_text(const Reader& r, std::string_view name, bool required) {
    const json::Value* value = r.find(name);
    if (value == nullptr) {
        if (required) r.report(name, "Required field.");
        return std::nullopt;
    }
    if (!value->is_string()) {
        r.report(name, json::invalid_type(*value, "a string"));
        return std::nullopt;
    }
    return value->as_string();
}

// The parameters are 64 bits wide and the sides are bounded before the product is taken, so w * h
// cannot overflow. 8000 by 8000 is exactly 64,000,000 and passes; 32768 by 1954 is 64,028,672 and
// fails although each side is in range.
bool size_fits(std::uint64_t w, std::uint64_t h) {
    return w >= 1 && h >= 1 && w <= 32768 && h <= 32768 && w * h <= 64'000'000;
}

// Needs a Reader with non-null entries. All four fields are read before any is tested, so a
// rectangle that lacks two of them yields two issues.
std::optional<ie::Rect> read_rect(const Reader& r) {
    r.reject_unknown({"x", "y", "width", "height"});
    const auto x = read_u32(r, "x", true);
    const auto y = read_u32(r, "y", true);
    const auto w = read_u32(r, "width", true);
    const auto h = read_u32(r, "height", true);
    if (!x || !y || !w || !h) return std::nullopt;
    if (!size_fits(*w, *h)) {
        r.report("", std::string(image_limit));
        return std::nullopt;
    }
    // Keeps the right and bottom edges representable in 32 bits. The sum is widened first, since x
    // = 4294967295 with width 1 would otherwise wrap to 0 and pass.
    if (std::uint64_t(*x) + *w > 0xFFFFFFFFu || std::uint64_t(*y) + *h > 0xFFFFFFFFu) {
        r.report("", "Rectangle coordinates are out of range.");
        return std::nullopt;
    }
    return ie::Rect{*x, *y, *w, *h};
}

// Both sides must be at least 1 here, unlike in a resize edit, where one side may be 0.
std::optional<PixelSize> read_size(const Reader& r) {
    r.reject_unknown({"width", "height"});
    const auto w = read_u32(r, "width", true);
    const auto h = read_u32(r, "height", true);
    if (!w || !h) return std::nullopt;
    if (!size_fits(*w, *h)) {
        r.report("", std::string(image_limit));
        return std::nullopt;
    }
    return PixelSize{*w, *h};
}

// Accepts the plain string "scale" and also an object with a single null member, {"scale": null}.
// An object with two members, or with a non-null value, is reported as a wrong type.
std::optional<SizeMismatchPolicy> read_size_mismatch_policy(const Reader& r) {
    const json::Value* value = r.find("onSizeMismatch");
    if (value == nullptr) return std::nullopt;
    static constexpr std::string_view names[] = {"fail", "scale", "crop"};
    std::optional<std::string> name;
    if (value->is_string()) {
        name = value->as_string();
    } else if (value->is_object() && value->as_object().size() == 1 &&
               value->as_object().begin()->second.is_null()) {
        name = value->as_object().begin()->first;
    }
    if (!name) {
        r.report("onSizeMismatch", json::invalid_type(*value, "enum SizeMismatchPolicy"));
        return std::nullopt;
    }
    // The index is cast straight to the enum, so names must keep the order of SizeMismatchPolicy:
    // "scale" is found at 1 and becomes SizeMismatchPolicy::scale.
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (*name == names[i]) return static_cast<SizeMismatchPolicy>(i);
    r.report("onSizeMismatch", json::unknown_variant(*name, names));
    return std::nullopt;
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("{} × {}", w, h); }

// ASCII only. The same two tests decide which variables a recipe may declare and what counts as a
// placeholder in a template, so a declared name can also be referenced.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_variable_name(std::string_view name) {
    return !name.empty() && is_name_start(name.front()) &&
           std::all_of(name.begin(), name.end(), is_name_char);
}

// Windows reserves these device names whatever extension follows and whatever their case. Only the
// text before the first dot is compared, with trailing spaces removed, so "NUL.tar.png" and "con
// .png" both count as reserved.
bool is_reserved_file_name(std::string_view component) {
    std::string base = text::lower_ascii(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static constexpr std::string_view plain[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(std::begin(plain), std::end(plain), base) != std::end(plain)) return true;
    // Covers com0 to com9 and lpt0 to lpt9. The length test comes first so that base[3] exists,
    // and it lets "com10" through.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '0' && base[3] <= '9';
}

// Makes a variable's value match literally inside a regular expression: "v1.2" becomes "v1\.2", so
// the dot no longer matches any character.
std::string escape_for_pattern(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Each distinct message once, with the scope's locale appended.
template <class Check>
void check_in_scopes(const Reader& r, std::string_view name, const std::vector<LocaleScope>& scopes,
                     bool quote_locale, Check check) {
    // Holds the messages before the locale is added. If en and de both fail with the same text,
    // one issue is reported, naming en; a different text for de gets its own issue. An empty scope
    // list runs no check at all.
    std::set<std::string> seen;
    for (const LocaleScope& scope : scopes) {
        std::optional<std::string> message = check(scope);
        if (!message || !seen.insert(*message).second) continue;
        if (scope.locale)
            r.report(name, fmt::format("{} (locale {})", *message,
                                       quote_locale ? json::quote(*scope.locale) : *scope.locale));
        else
            r.report(name, *message);
    }
}

struct ShotReading {
    const std::vector<LocaleScope>* scopes;
};

// Every path that returns empty has reported an issue first. window_kind is separate from the
// result because the caller needs the kind even when the rest of the window target is faulty.
std::optional<ShotTarget> read_target(const Reader& shot, const std::vector<LocaleScope>& scopes,
                                      bool* window_kind) {
    const json::Value* value = shot.find("target");
    if (value == nullptr) {
        shot.report("target", "Required field.");
        return std::nullopt;
    }
    const Reader t = shot.child(*value, shot.at("target"));
    if (t.entries == nullptr) return std::nullopt;
    const auto kind = read_text(t, "kind", true);
    if (!kind) return std::nullopt;
    if (*kind == "monitor") {
        t.reject_unknown({"kind", "id"});
        if (auto id = read_u32(t, "id", true)) return MonitorTarget{*id};
        return std::nullopt;
    }
    if (*kind == "region") {
        t.reject_unknown({"kind", "rect"});
        const json::Value* rect = t.find("rect");
        if (rect == nullptr) {
            t.report("rect", "Required field.");
            return std::nullopt;
        }
        const Reader rr = t.child(*rect, t.at("rect"));
        if (rr.entries == nullptr) return std::nullopt;
        if (auto read = read_rect(rr)) return RegionTarget{*read};
        return std::nullopt;
    }
    // The flag is set before the fields are checked, so a bad title pattern does not also make the
    // onSizeMismatch check claim that the target is not a window.
    if (*kind == "window") {
        *window_kind = true;
        t.reject_unknown({"kind", "appName", "titlePattern"});
        WindowTarget target;
        target.app_name = read_text(t, "appName", false);
        target.title_pattern = read_text(t, "titlePattern", false);
        // Tests presence with find, not the values read, because an appName of the wrong type
        // reads as empty and has already been reported. Such a target is still returned with that
        // field unset; the shot is dropped later because the issue count grew.
        if (t.find("appName") == nullptr && t.find("titlePattern") == nullptr) {
            t.report("", "Provide appName, titlePattern, or both.");
            return std::nullopt;
        }
        bool ok = true;
        if (target.app_name && is_blank(*target.app_name)) {
            t.report("appName", "An app name must be non-empty.");
            ok = false;
        }
        if (target.title_pattern) {
            if (is_blank(*target.title_pattern)) {
                t.report("titlePattern", "A title pattern must be non-empty.");
                ok = false;
            } else {
                // check_in_scopes returns nothing, so growth of the shared issue list is the sign
                // that the pattern failed in some scope.
                const std::size_t before = t.issues->size();
                check_in_scopes(t, "titlePattern", scopes, false,
                                [&](const LocaleScope& scope) -> std::optional<std::string> {
                                    auto compiled =
                                        compile_title_pattern(*target.title_pattern, scope);
                                    if (compiled) return std::nullopt;
                                    return compiled.error();
                                });
                ok = ok && t.issues->size() == before;
            }
        }
        if (!ok) return std::nullopt;
        return target;
    }
    t.report("kind", "Choose monitor, region, or window.");
    return std::nullopt;
}

// Works in two passes. The first reads each entry into crop, resize or annotations; the second
// follows the image size from target through crop to resize, whatever order the entries were
// written in, and checks the marks against the final size.
void read_edits(const Reader& shot, Shot& out, const json::Value& edits,
                const std::optional<ShotTarget>& target) {
    if (!edits.is_array()) {
        shot.report("edits", json::invalid_type(edits, "a sequence"));
        return;
    }
    struct Entry {
        std::size_t index;
        enum { crop, resize, mark } kind;
    };
    std::vector<Entry> order;
    // Runs parallel to out.annotations and gives each mark's position in the JSON array. For crop,
    // mark, mark it holds 1 and 2, so an error in the first annotation is reported at edits[1].
    std::vector<std::size_t> mark_entries;
    // Set together with out.crop and out.resize, which is why they can be dereferenced below
    // whenever those are present. An entry that failed to read leaves them empty, so the next one
    // is not called a duplicate.
    std::optional<std::size_t> crop_entry, resize_entry;
    const json::Array& list = edits.as_array();
    for (std::size_t j = 0; j < list.size(); ++j) {
        const std::string e = fmt::format("{}.edits[{}]", shot.path, j);
        if (!list[j].is_object()) {
            shot.issues->push_back({e, "Expected a JSON object.", shot.shot});
            continue;
        }
        const Reader er = shot.child(list[j], e);
        // Looked up without reporting, because every entry that is neither crop nor resize,
        // including one with no kind, goes to the mark parser, which supplies the error.
        const json::Value* kind = er.find("kind");
        const bool is_crop = kind && kind->is_string() && kind->as_string() == "crop";
        const bool is_resize = kind && kind->is_string() && kind->as_string() == "resize";
        if (is_crop) {
            er.reject_unknown({"kind", "rect"});
            std::optional<ie::Rect> rect;
            if (const json::Value* value = er.find("rect")) {
                const Reader rr = er.child(*value, er.at("rect"));
                if (rr.entries) rect = read_rect(rr);
            } else {
                er.report("rect", "Required field.");
            }
            if (crop_entry) {
                er.report("kind", "Only one crop is allowed per shot.");
            } else if (rect) {
                out.crop = rect;
                crop_entry = j;
            }
        } else if (is_resize) {
            er.reject_unknown({"kind", "width", "height"});
            const auto w = read_u32(er, "width", true);
            const auto h = read_u32(er, "height", true);
            std::optional<PixelSize> size;
            if (w && h) {
                // One side may be 0, to be worked out from the other, but not both. size_fits
                // refuses 0, so a zero side is replaced by 1 for the test: 800 by 0 is checked as
                // 800 by 1 and stored as 800 by 0.
                if (*w == 0 && *h == 0)
                    er.report("", "Specify at least one positive resize dimension.");
                else if (!size_fits(std::max(*w, 1u), std::max(*h, 1u)))
                    er.report("", std::string(image_limit));
                else
                    size = PixelSize{*w, *h};
            }
            if (resize_entry) {
                er.report("kind", "Only one resize is allowed per shot.");
            } else if (size) {
                out.resize = size;
                resize_entry = j;
            }
        } else {
            auto mark = ie::parse_mark_value(list[j]);
            if (!mark) {
                er.report("", mark.error());
                continue;
            }
            out.annotations.push_back(std::move(*mark));
            mark_entries.push_back(j);
        }
    }
    // Follow the size through the edits.
    std::optional<PixelSize> size = out.size;
    // Without an explicit size, only a region target tells its size in advance. For a monitor or
    // window it stays unknown, and the checks that depend on it are skipped until a crop or a full
    // resize fixes it.
    if (!size && target)
        if (const auto* region = std::get_if<RegionTarget>(&*target))
            size = PixelSize{region->rect.width, region->rect.height};
    // The bounds are tested only when the incoming size is known, with sums in 64 bits. Afterwards
    // the crop's own size holds, even if it did not fit, so the later edits are still checked.
    if (out.crop) {
        const ie::Rect& c = *out.crop;
        if (size && (std::uint64_t(c.x) + c.width > size->width ||
                     std::uint64_t(c.y) + c.height > size->height))
            shot.issues->push_back({fmt::format("{}.edits[{}].rect", shot.path, *crop_entry),
                                    ie::region_message(size->width, size->height), shot.shot});
        size = PixelSize{c.width, c.height};
    }
    // A resize with both sides set fixes the size whatever came before. With one side 0 the
    // incoming size is needed, so if that is unknown the result stays unknown and no issue is
    // raised.
    if (out.resize) {
        if (out.resize->width > 0 && out.resize->height > 0) {
            size = out.resize;
        } else if (size) {
            auto resolved = ie::resolve_resize_size(size->width, size->height, out.resize->width,
                                                    out.resize->height);
            if (resolved)
                size = PixelSize{resolved->width, resolved->height};
            else {
                shot.issues->push_back({fmt::format("{}.edits[{}]", shot.path, *resize_entry),
                                        resolved.error(), shot.shot});
                // Forgetting the size keeps the failed resize from also causing a mismatch with
                // the requested size below.
                size.reset();
            }
        }
    }
    // An exact size describes the finished image, not just the capture. With size 1200 by 800, a
    // crop to 600 by 400 alone is reported; adding a resize to 1200 by 800 satisfies it.
    if (out.size && size && *size != *out.size)
        shot.report("size",
                    fmt::format("The edits produce {}, but the requested output size is {}.",
                                size_text(size->width, size->height) + " pixels",
                                size_text(out.size->width, out.size->height)));
    if (out.annotations.size() > ie::max_marks)
        shot.report("edits", "A shot can contain up to 256 annotations.");
    // With an unknown size the marks are checked against the largest allowed side in both
    // directions, since the real bounds are not known yet.
    const PixelSize canvas = size.value_or(PixelSize{32768, 32768});
    for (std::size_t i = 0; i < out.annotations.size(); ++i) {
        // Called without an image, just for its error result. Marks go in one at a time so that
        // each error can be attached to its own entry.
        auto checked = ie::render_edit_annotations(nullptr, canvas.width, canvas.height,
                                                   out.annotations[i], nullptr);
        if (!checked)
            shot.issues->push_back({fmt::format("{}.edits[{}]", shot.path, mark_entries[i]),
                                    checked.error(), shot.shot});
    }
}

// Reads every field even after one has failed, so that a single run lists all problems of the
// shot. The partly filled shot is returned only if the issue list did not grow.
std::optional<Shot> read_recipe_shot(const Reader& r, const std::vector<LocaleScope>& scopes) {
    r.reject_unknown(
        {"name", "target", "size", "onSizeMismatch", "delay", "cursor", "edits", "output"});
    const std::size_t before = r.issues->size();
    Shot shot;
    if (auto name = read_text(r, "name", true)) {
        if (is_blank(*name) || has_control_character(*name))
            r.report("name", "A shot name must be non-empty and contain no control characters.");
        shot.name = *name;
    }
    bool window_kind = false;
    const auto target = read_target(r, scopes, &window_kind);
    if (target) shot.target = *target;
    if (const json::Value* size = r.find("size")) {
        const Reader sr = r.child(*size, r.at("size"));
        if (sr.entries) shot.size = read_size(sr);
    }
    if (auto policy = read_size_mismatch_policy(r)) {
        if (!shot.size || !window_kind)
            r.report("onSizeMismatch",
                     "A size mismatch policy requires a window target and an exact size.");
        else
            shot.size_mismatch = policy;
    }
    if (const json::Value* delay = r.find("delay")) {
        if (!delay->is_number()) {
            r.report("delay", json::invalid_type(*delay, "f64"));
        } else {
            // The number is turned back into text so that the command_tree parser decides on the
            // range and the conversion to milliseconds, instead of a second rule here.
            auto ms = command_tree::parse_delay_seconds(json::format_number(delay->as_double()));
            if (ms)
                shot.delay_ms = *ms;
            else
                r.report("delay", "Screenshot delay must be between 0 and 180 seconds.");
        }
    }
    // Three states: true, false, and unset when the field is absent.
    if (const json::Value* cursor = r.find("cursor")) {
        if (cursor->is_bool())
            shot.cursor = cursor->as_bool();
        else
            r.report("cursor", json::invalid_type(*cursor, "a boolean"));
    }
    // Has to come after target and size, because read_edits starts from shot.size or the region's
    // rectangle.
    if (const json::Value* edits = r.find("edits")) read_edits(r, shot, *edits, target);
    if (auto output = read_text(r, "output", true)) {
        shot.output = *output;
        // The path is checked after expansion, because a value can change its structure.
        // "{locale}/home.png" is fine for "de", but a locale of ".." turns it into "../home.png",
        // which is refused.
        check_in_scopes(
            r, "output", scopes, true, [&](const LocaleScope& scope) -> std::optional<std::string> {
                auto expanded = expand_recipe_template(*output, scope, TemplateMode::output);
                if (!expanded) return expanded.error();
                auto checked = check_recipe_output_path(*expanded);
                if (!checked) return checked.error();
                return std::nullopt;
            });
    }
    if (r.issues->size() != before || !target) return std::nullopt;
    return shot;
}

}  // namespace

bool is_blank(std::string_view text) {
    // next_code_point advances pos, so the loop has no step of its own. Empty text skips the loop
    // and counts as blank.
    for (std::size_t pos = 0; pos < text.size();)
        if (!text::is_white_space(text::next_code_point(text, pos))) return false;
    return true;
}

bool has_control_character(std::string_view text) {
    // Works on code points, not bytes: in UTF-8 the letter À contains the byte 0x80, which a byte
    // test would take for a control character.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = text::next_code_point(text, pos);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

RecipeIssue root_issue(std::string message) { return {"$", std::move(message), std::nullopt}; }

std::expected<ShotRecipe, std::vector<RecipeIssue>> read_shot_recipe(const json::Value& document) {
    std::vector<RecipeIssue> issues;
    if (!document.is_object())
        return std::unexpected(std::vector{root_issue("Expected a JSON object.")});
    const Reader top{"$", &document.as_object(), &issues, std::nullopt};
    top.reject_unknown({"version", "variables", "locales", "shots"});
    // Another version is reported, but reading continues, so the remaining issues are listed as
    // well.
    if (auto version = read_u32(top, "version", true); version && *version != 1)
        top.report("version", "Supported recipe version is 1.");
    ShotRecipe recipe;
    if (const json::Value* variables = top.find("variables")) {
        if (!variables->is_object()) {
            top.report("variables", json::invalid_type(*variables, "a map"));
        } else {
            for (const auto& [name, value] : variables->as_object()) {
                // A name such as "2x" is refused because expansion would not recognise {2x} as a
                // placeholder.
                if (!is_variable_name(name))
                    issues.push_back({fmt::format("$.variables[{}]", json::quote(name)),
                                      "Variable names use letters, digits and underscores and "
                                      "start with a letter or underscore.",
                                      std::nullopt});
                else if (!value.is_string())
                    issues.push_back({"$.variables." + name, "A variable default must be a string.",
                                      std::nullopt});
                else
                    recipe.variables.emplace(name, value.as_string());
            }
            // This default serves as the run's locale when there is neither a locales list nor an
            // override, so it obeys the same rule as a list entry.
            if (auto locale = recipe.variables.find("locale");
                locale != recipe.variables.end() &&
                (is_blank(locale->second) || has_control_character(locale->second)))
                issues.push_back({"$.variables.locale", std::string(locale_message), std::nullopt});
        }
    }
    if (const json::Value* locales = top.find("locales")) {
        if (!locales->is_array()) {
            top.report("locales", json::invalid_type(*locales, "a sequence"));
        } else if (locales->as_array().empty()) {
            top.report("locales", "Provide at least one locale or omit locales.");
        } else {
            const json::Array& list = locales->as_array();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string at = fmt::format("$.locales[{}]", i);
                // The type test comes first, so as_string is reached only for strings. Only
                // accepted values enter recipe.locales, which is also the list that duplicates are
                // compared with.
                if (!list[i].is_string() || is_blank(list[i].as_string()) ||
                    has_control_character(list[i].as_string()))
                    issues.push_back({at, std::string(locale_message), std::nullopt});
                else if (std::find(recipe.locales.begin(), recipe.locales.end(),
                                   list[i].as_string()) != recipe.locales.end())
                    issues.push_back({at, "Locale values must be unique.", std::nullopt});
                else
                    recipe.locales.push_back(list[i].as_string());
            }
        }
    }
    const json::Value* shots = top.find("shots");
    // Stays null unless shots is a non-empty array.
    const json::Array* entries = nullptr;
    if (shots == nullptr)
        top.report("shots", "Required field.");
    else if (!shots->is_array())
        top.report("shots", json::invalid_type(*shots, "a sequence"));
    else if (shots->as_array().empty())
        top.report("shots", "Provide at least one shot.");
    else
        entries = &shots->as_array();
    if (entries) {
        std::vector<LocaleScope> scopes;
        const std::size_t slots = std::max<std::size_t>(recipe.locales.size(), 1);
        // Each shot is run once per locale, or once if there are none: 5,000 shots in 3 locales
        // make 15,000 and are refused. In that case scopes stays empty, which skips the costly
        // template checks while the other fields are still read.
        if (entries->size() * slots > max_run_shots)
            top.report("shots", "A run can contain up to 10,000 shots across locales.");
        else
            scopes = recipe_locale_scopes(recipe, {});
        std::set<std::string> names;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const json::Value& entry = (*entries)[i];
            const std::string at = fmt::format("$.shots[{}]", i);
            // Taken before the shot is read, so that every issue inside it can carry the name and
            // a duplicate is noticed even if the shot itself turns out invalid.
            std::optional<std::string> name;
            if (entry.is_object())
                if (const json::Value* n = entry.find("name"); n && n->is_string())
                    name = n->as_string();
            if (!entry.is_object()) {
                issues.push_back({at, "Expected a JSON object.", std::nullopt});
                continue;
            }
            if (name && !names.insert(*name).second)
                issues.push_back({at + ".name", "Shot names must be unique.", name});
            const Reader r{at, &entry.as_object(), &issues, name};
            if (auto shot = read_recipe_shot(r, scopes)) recipe.shots.push_back(std::move(*shot));
        }
    }
    // All or nothing: one issue anywhere means no recipe, so a recipe that is returned has no
    // shots left out.
    if (!issues.empty()) return std::unexpected(std::move(issues));
    return recipe;
}

// Replaces {name} by the variable's value. Output mode is strict and refuses any stray brace;
// title mode leaves braces that belong to the regular expression alone.
std::expected<std::string, std::string> expand_recipe_template(std::string_view text,
                                                               const LocaleScope& scope,
                                                               TemplateMode mode) {
    constexpr std::string_view bad_output = "Output templates use {name} for recipe variables.";
    const bool output = mode == TemplateMode::output;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // The closing brace of a placeholder is consumed together with its opening one, so a '}'
        // met here has no partner.
        if (c == '}' && output) return std::unexpected(std::string(bad_output));
        if (c != '{') {
            out += c;
            ++i;
        } else {
            // A well-formed placeholder: '{' name '}'.
            std::size_t end = i + 1;
            if (end < text.size() && is_name_start(text[end])) {
                while (end < text.size() && is_name_char(text[end])) ++end;
            }
            // Requires at least one name character and a closing brace. In "{2,3}" the digit
            // cannot start a name, so end stays at i + 1 and a title pattern keeps it as a repeat
            // count.
            const bool well_formed = end > i + 1 && end < text.size() && text[end] == '}';
            bool literal = !well_formed;
            if (!output && well_formed) {
                // An odd number of backslashes before the brace means the brace itself is escaped:
                // \{name} stays as written, while in \\{name} the backslashes pair up and the
                // placeholder is expanded.
                std::size_t slashes = 0;
                while (slashes < i && text[i - 1 - slashes] == '\\') ++slashes;
                if (slashes % 2 == 1) literal = true;
                // Keeps Unicode classes such as \p{Lu}, which would otherwise look like a variable
                // called Lu.
                if (i >= 2 && text[i - 2] == '\\' && (text[i - 1] == 'p' || text[i - 1] == 'P'))
                    literal = true;
            }
            if (literal) {
                if (output) return std::unexpected(std::string(bad_output));
                // Copies just the brace; the characters after it go through the loop as ordinary
                // text.
                out += c;
                ++i;
            } else {
                const std::string_view name = text.substr(i + 1, end - i - 1);
                std::optional<std::string> value;
                // The locale comes from the scope alone, because recipe_locale_slots has already
                // weighed list, override and default. Other names take the override first, then
                // the recipe's default.
                if (name == "locale") {
                    value = scope.locale;
                } else if (auto o = scope.overrides.find(name); o != scope.overrides.end()) {
                    value = o->second;
                } else if (scope.defaults) {
                    // This map compares plain std::string keys and cannot be searched with a
                    // string_view, unlike Variables, whose std::less<> allows it.
                    if (auto d = scope.defaults->find(std::string(name));
                        d != scope.defaults->end())
                        value = d->second;
                }
                if (!value)
                    return std::unexpected(fmt::format("Unknown recipe variable {{{}}}.", name));
                // The value is appended without being scanned again, so braces inside it are not
                // expanded.
                out += output ? *value : escape_for_pattern(*value);
                i = end + 1;
            }
        }
        // Tested after every step, so growth stops at the first value that passes the limit. The
        // limit counts bytes, and exactly 16384 is still accepted.
        if (out.size() > 16384)
            return std::unexpected(std::string("The expanded template is too long."));
    }
    return out;
}

std::expected<OutputPath, std::string> check_recipe_output_path(std::string_view text) {
    if (text.size() > 4096)
        return std::unexpected(std::string("The expanded output path is too long."));
    OutputPath out;
    const std::string unsafe = fmt::format(
        "Output must be a relative file path with safe components: {}.", json::quote(text));
    std::size_t start = 0;
    // Splits at both slash kinds, so the result does not depend on the platform. "de/home.png"
    // gives "de", then "home.png". A leading, trailing or doubled slash produces an empty part,
    // which also rules out absolute paths.
    for (;;) {
        const std::size_t end = text.find_first_of("/\\", start);
        const std::string_view part = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Windows drops trailing dots and spaces from names, so such a component could end up
        // naming a different file. The colon in the next test also rejects drive prefixes such as
        // "C:".
        if (part.empty() || part == "." || part == ".." || part.back() == ' ' ||
            part.back() == '.' || has_control_character(part) ||
            part.find_first_of("<>:\"|?*") != std::string_view::npos || is_reserved_file_name(part))
            return std::unexpected(unsafe);
        out.components.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The loop stores a part before it can end, so there is a last component.
    const std::string& name = out.components.back();
    // A name that merely starts with a dot, such as ".png", has no extension here. A dot at the
    // very end was refused above, so the extension is not empty; "home.v2.png" gives "png".
    const std::size_t dot = name.rfind('.');
    const auto format = dot == std::string::npos || dot == 0
                            ? std::nullopt
                            : image::image_format_from_extension(name.substr(dot + 1));
    if (!format)
        return std::unexpected(
            std::string("Choose a .png, .jpg, .jpeg, or .webp recipe output file."));
    out.format = *format;
    return out;
}

std::expected<text_scan::Regex, std::string> compile_title_pattern(std::string_view pattern,
                                                                   const LocaleScope& scope) {
    auto expanded = expand_recipe_template(pattern, scope, TemplateMode::title_pattern);
    if (!expanded) return std::unexpected(expanded.error());
    // Checked after expansion, since a variable's value can bring in a control character that the
    // pattern itself lacks.
    if (has_control_character(*expanded))
        return std::unexpected(
            std::string("A window title pattern must not contain control characters."));
    auto compiled = text_scan::Regex::compile(*expanded);
    if (!compiled) return std::unexpected("Invalid window title pattern: " + compiled.error());
    return std::move(*compiled);
}

// Yields at least one slot in every case, so each shot is run at least once.
std::vector<std::optional<std::string>> recipe_locale_slots(const ShotRecipe& recipe,
                                                            const Variables& overrides) {
    std::vector<std::optional<std::string>> slots;
    const auto locale = overrides.find("locale");
    if (!recipe.locales.empty()) {
        slots.assign(recipe.locales.begin(), recipe.locales.end());
        // An override outside the list is added at the end and does not replace the list: en and
        // de with override fr give en, de, fr. An override already in the list changes nothing.
        if (locale != overrides.end() && std::find(recipe.locales.begin(), recipe.locales.end(),
                                                   locale->second) == recipe.locales.end())
            slots.emplace_back(locale->second);
        return slots;
    }
    // Without a list there is exactly one slot: the override, else the recipe's default, else a
    // slot with no locale, in which {locale} is an unknown variable.
    if (locale != overrides.end())
        slots.emplace_back(locale->second);
    else if (auto d = recipe.variables.find("locale"); d != recipe.variables.end())
        slots.emplace_back(d->second);
    else
        slots.emplace_back(std::nullopt);
    return slots;
}

// Each scope keeps a pointer to recipe.variables but its own copy of the overrides, so the recipe
// must outlive the scopes.
std::vector<LocaleScope> recipe_locale_scopes(const ShotRecipe& recipe,
                                              const Variables& overrides) {
    std::vector<LocaleScope> scopes;
    for (auto& slot : recipe_locale_slots(recipe, overrides))
        scopes.push_back({&recipe.variables, overrides, std::move(slot)});
    return scopes;
}

}  // namespace quillex::shots
