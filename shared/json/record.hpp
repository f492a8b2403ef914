// Typed records: a record's reader and writer declared once, as a table of
// fields (key, member, default, write rule), instead of by hand per record.
//
//   struct Rect { std::uint32_t x = 0, y = 0, width = 0, height = 0; };
//   // In Rect's namespace, found by argument-dependent lookup:
//   const json::Record<Rect>& json_record(json::For<Rect>) {
//       static const auto record = json::Record<Rect>("Rect")
//           .field("x", &Rect::x).field("y", &Rect::y)
//           .field("width", &Rect::width).field("height", &Rect::height);
//       return record;
//   }
//   auto rect = json::from_text<Rect>(text);       // std::expected<Rect, Error>
//   std::string out = json::to_text(*rect);         // {"x":..,"y":..,"width":..,"height":..}
//
// Enumerations without data declare their names the same way:
//   const json::Enumeration<AreaKind>& json_enum(json::For<AreaKind>);
//
// Supported member types: bool, the integer types (range-checked: "expected u16"),
// double, FloatForm, std::string, std::filesystem::path, Value, std::optional<T> (null reads as
// absent), std::vector<T>, std::map<std::string, T, std::less<>>, std::tuple<T...> (an array of
// exactly its elements), enumerations and records declared as above, and unions of them over
// std::variant<T...>:
//   // A page size is a name ("a4") or {"custom": {"widthMm": .., "heightMm": ..}}.
//   using PageSize = std::variant<NamedSize, CustomSize>;
//   const json::Union<PageSize>& json_union(json::For<PageSize>) {
//       static const auto u = json::Union<PageSize>("PageSize")
//           .plain<NamedSize>().tagged<CustomSize>("custom");
//       return u;
//   }
// A plain alternative is written in its own form and read by trying the plain
// forms in declaration order; a tagged one is written as an object whose only
// key is its tag.
//
// Reading: a record is a JSON object, or an array holding the fields by
// position (the array form). Keys match exactly. A key that is not in the
// table is dropped, refused (closed()) or kept (keep_unknown()). A field
// that is neither optional nor has_default is required. Read from text, a
// repeated known key is refused and every error carries its line and column;
// read from a Value, the errors have no place and follow the Value's key order.
//
// Writing: keys in table order (to_text, write_value) or as a Value whose keys
// are sorted (to_value).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shared/json/json.hpp"

namespace quillex::json {

// How the value being read was reached. `buffered`: the enclosing record was
// first read into a Value (a record tagged by one of its keys, a choice between
// untagged forms, a sub-record merged into its parent's keys); such a reader
// also takes an enumeration variant by its zero-based position.
enum class Path { direct, buffered };

// How reader messages name a null they found: "null", or "unit value" (the
// wording of a tagged request's reader).
enum class NullName { null, unit_value };

using Status = std::expected<void, Error>;

namespace detail {
struct TextNode;
struct InputAccess;
}  // namespace detail

// A read-only view of one JSON value being read: a part of a Value, or a part
// of JSON text parsed with its member order, repeated keys and byte places.
class Input {
  public:
    explicit Input(const Value& value, Path path = Path::direct) : value_(&value), path_(path) {}

    Kind kind() const;
    bool is_null() const { return kind() == Kind::null; }
    Path path() const { return path_; }
    // The same value, read as reached by `path` (a tagged request's payload
    // is read as buffered although it comes straight from text).
    Input with_path(Path path) const {
        Input copy = *this;
        copy.path_ = path;
        return copy;
    }
    // The same value with its messages (and those of its parts) naming null so.
    Input with_null_name(NullName name) const {
        Input copy = *this;
        copy.null_name_ = name;
        return copy;
    }

    // Accessors for a value known to be of that kind (as for Value).
    bool as_bool() const;
    std::optional<std::uint64_t> as_u64() const;
    std::optional<std::int64_t> as_i64() const;
    double as_double() const;
    std::string_view as_string() const;
    // Elements of an array or members of an object.
    std::size_t size() const;
    Input element(std::size_t index) const;

    // The whole value as a Value (of repeated keys, the last one).
    Value to_value() const;
    // The found part of a reader message: "integer `7`", "sequence", ...; a
    // null as its NullName says.
    std::string describe() const;

    // An error about this value, placed at it when it came from text.
    Error error(std::string message) const;
    Error invalid_type(std::string_view expected) const {
        return error(json::invalid_type(describe(), expected));
    }
    Error invalid_value(std::string_view expected) const {
        return error(json::invalid_value(describe(), expected));
    }
    // An error placed after the value's last byte (a missing field).
    Error error_after(std::string message) const;

    class Member;

    // Calls f(const Member&) -> Status for each member of an object in its
    // order (text order, or ascending keys for a Value), stopping at the first error.
    template <class F>
    Status for_each_member(F&& f) const {
        using Fn = std::remove_reference_t<F>;
        return visit_members(&f, [](void* context, const Member& m) -> Status {
            return (*static_cast<Fn*>(context))(m);
        });
    }

  private:
    friend struct detail::InputAccess;
    Input() = default;
    using MemberVisitor = Status (*)(void*, const Member&);
    Status visit_members(void* context, MemberVisitor visit) const;
    Error placed(std::size_t offset, std::string message) const;

    const Value* value_ = nullptr;
    const detail::TextNode* node_ = nullptr;
    std::string_view text_;
    Path path_ = Path::direct;
    NullName null_name_ = NullName::null;
};

// One member of an object being read.
class Input::Member {
  public:
    std::string_view key;
    Input value;
    // An error about the key, placed just after it when read from text.
    Error key_error(std::string message) const;

  private:
    friend class Input;
    Member(std::string_view k, Input v, std::size_t key_end)
        : key(k), value(v), key_end_(key_end) {}
    std::size_t key_end_;
};

// A number written in the float form: always with a fraction or an exponent
// (2.0, -0.0), null when it is not finite, as the app's coordinate pairs and
// track files have it; read as any number.
struct FloatForm {
    double value = 0;
    friend bool operator==(const FloatForm&, const FloatForm&) = default;
};

// Tag for finding a type's json_record / json_enum by argument-dependent lookup.
template <class T>
struct For {};

template <class T>
struct FieldOptions {
    // A missing key (or array element) leaves the member at the value it has
    // in a default-constructed record instead of failing.
    bool has_default = false;
    // The key is left out of the written record when this answers true.
    bool (*skip)(const T&) = nullptr;
    // Read but never written.
    bool read_only = false;
    // Reads the value in place of the type's own reader (lenient keys).
    Status (*read)(const Input&, T&) = nullptr;
    // The value written in place of the member's (a path as valid UTF-8 text).
    T (*written_as)(const T&) = nullptr;
};

// Write rules for FieldOptions::skip.
inline bool skip_false(const bool& v) { return !v; }
template <class T>
bool skip_absent(const std::optional<T>& v) {
    return !v.has_value();
}

// A record whose fields share their container with a tag: the members other
// than `tag_key`, or the array's elements from `first_element` on, which the
// length messages call `expecting` ("struct variant Request::Screenshot").
struct Embedding {
    std::string_view tag_key;
    std::size_t first_element = 0;
    std::string_view expecting;
};

template <class T>
Status read_value(const Input& in, T& out);
template <class T>
void write_value(Writer& w, const T& v);
template <class T>
Value to_value(const T& v);

namespace detail {
class RecordBase;
}

// What a value of a supported type looks like, for writers of another
// language's types (the front end's command types). Parts are reached
// through functions, so a record that holds itself is described lazily.
struct ShapePart;
struct Shape {
    enum class Kind {
        boolean,
        number,
        string,
        value,
        optional,
        array,
        map,
        record,
        enumeration,
        tuple,
        one_of
    };
    Kind kind = Kind::value;
    // optional, array, map: the element's shape.
    Shape (*element)() = nullptr;
    // record: its table.
    const detail::RecordBase& (*record)() = nullptr;
    // enumeration: its names.
    std::span<const std::string_view> (*names)() = nullptr;
    // tuple: its elements in order; one_of: its alternatives.
    std::vector<ShapePart> (*parts)() = nullptr;
};

// An element of a tuple, or an alternative of a union (`tag` empty: plain).
struct ShapePart {
    std::string_view tag;
    Shape shape;
};

// One field of a record's table as its shape.
struct FieldShape {
    std::string_view key;
    Shape shape;
    // A reader takes the record without the key.
    bool may_be_missing = false;
    // A writer may leave the key out; `written` false: it never writes it.
    bool may_be_skipped = false;
    bool written = true;
    // An optional the writer leaves out when absent: it never writes null.
    bool null_skipped = false;
};

template <class T>
Shape shape_of();

namespace detail {

class FieldBase {
  public:
    FieldBase(std::string_view key, bool has_default, bool optional)
        : key(key), has_default(has_default), optional(optional) {}
    virtual ~FieldBase() = default;
    virtual Status read(const Input& in, void* record) const = 0;
    virtual bool written(const void* record) const = 0;
    virtual void write(Writer& w, const void* record) const = 0;
    virtual Value make_value(const void* record) const = 0;
    virtual FieldShape shape() const = 0;

    std::string_view key;
    bool has_default;
    bool optional;
};

// The tables of records, unions and enumerations are read by threads that
// may outlive `main` (tasks still at work while the program exits), so they
// are never destroyed: the objects that name them have trivial destructors,
// which leave no exit handler to take a table down under such a thread, and
// each table stays reachable for the leak checker.
void keep_for_the_process(const void* table);
template <class T>
T& lasting_table() {
    T* table = new T();
    keep_for_the_process(table);
    return *table;
}

class RecordBase {
  public:
    std::string_view name() const { return name_; }
    // The keys in table order.
    std::span<const std::string_view> keys() const { return keys_; }
    // The fields in table order, as shapes.
    std::vector<FieldShape> field_shapes() const;
    // Keys outside the table are kept and written again.
    bool keeps_unknown() const { return keeps_unknown_; }

  protected:
    explicit RecordBase(std::string_view name)
        : name_(name),
          fields_(detail::lasting_table<std::vector<std::shared_ptr<const FieldBase>>>()),
          keys_(detail::lasting_table<std::vector<std::string_view>>()) {}
    void add(std::shared_ptr<const FieldBase> field);
    Status read_fields(const Input& in, void* record, Object* kept,
                       const Embedding* embedding = nullptr) const;
    void write_fields(Writer& w, const void* record, const Object* kept) const;
    void write_member_list(Writer& w, const void* record, const Object* kept) const;
    Value fields_value(const void* record, const Object* kept) const;

    std::string_view name_;
    // Copies share the tables (see lasting_table).
    std::vector<std::shared_ptr<const FieldBase>>& fields_;
    std::vector<std::string_view>& keys_;
    bool closed_ = false;
    bool keeps_unknown_ = false;
};

Status read_bool(const Input& in, bool& out);
Status read_unsigned(const Input& in, std::uint64_t max, std::string_view expected,
                     std::uint64_t& out);
Status read_signed(const Input& in, std::int64_t min, std::int64_t max, std::string_view expected,
                   std::int64_t& out);
Status read_double(const Input& in, double& out);
Status read_string(const Input& in, std::string& out);
// A file-system path given as a string ("path string" when it is not).
Status read_path(const Input& in, std::filesystem::path& out);
Status expect_kind(const Input& in, Kind kind, std::string_view expected);
Status read_variant(const Input& in, std::span<const std::string_view> names,
                    std::optional<std::size_t> fallback, std::size_t& index);
// Reads the whole text with its places kept, then hands its root to `read`.
// `max_depth` bounds the nesting as ParseOptions::max_depth does.
Status read_text(std::string_view text, void* context, Status (*read)(void*, const Input&),
                 std::size_t max_depth = ParseOptions{}.max_depth);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_string_map = false;
template <class T, class A>
inline constexpr bool is_string_map<std::map<std::string, T, std::less<>, A>> = true;
template <class T>
inline constexpr bool is_tuple = false;
template <class... T>
inline constexpr bool is_tuple<std::tuple<T...>> = true;
template <class T>
inline constexpr bool is_variant = false;
template <class... T>
inline constexpr bool is_variant<std::variant<T...>> = true;
// A tuple or a variant that declares a reader of its own keeps it.
template <class T>
concept json_tuple = is_tuple<T> && !requires {
    json_record(For<T>{});
};
template <class T>
concept json_variant = is_variant<T> && requires {
    json_union(For<T>{});
};

// An array of exactly `count` elements ("invalid length 2, expected a tuple of size 3").
Status expect_tuple(const Input& in, std::size_t count);
// The one member of an object, when it has exactly one.
std::optional<Input::Member> only_member(const Input& in);
Error no_alternative(const Input& in, std::string_view union_name);

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool u = std::is_unsigned_v<T>;
    switch (sizeof(T)) {
        case 1:
            return u ? "u8" : "i8";
        case 2:
            return u ? "u16" : "i16";
        case 4:
            return u ? "u32" : "i32";
        default:
            return u ? "u64" : "i64";
    }
}

template <class R, class T>
class Field final : public FieldBase {
  public:
    Field(std::string_view key, T R::*member, FieldOptions<T> options)
        : FieldBase(key, options.has_default, is_optional<T>), member_(member), options_(options) {}
    Status read(const Input& in, void* record) const override {
        T& target = static_cast<R*>(record)->*member_;
        return options_.read ? options_.read(in, target) : read_value(in, target);
    }
    bool written(const void* record) const override {
        return !options_.read_only &&
               !(options_.skip && options_.skip(static_cast<const R*>(record)->*member_));
    }
    void write(Writer& w, const void* record) const override {
        const T& v = static_cast<const R*>(record)->*member_;
        if (options_.written_as)
            write_value(w, options_.written_as(v));
        else
            write_value(w, v);
    }
    Value make_value(const void* record) const override {
        const T& v = static_cast<const R*>(record)->*member_;
        return options_.written_as ? to_value(options_.written_as(v)) : to_value(v);
    }
    FieldShape shape() const override {
        FieldShape out{key, shape_of<T>(), has_default || optional, options_.skip != nullptr,
                       !options_.read_only};
        if constexpr (is_optional<T>)
            out.null_skipped = options_.skip == &skip_absent<typename T::value_type>;
        return out;
    }

  private:
    T R::*member_;
    FieldOptions<T> options_;
};

}  // namespace detail

// A record's key table, in declaration order: the write order, the element
// order of the array form, and the order unknown-key errors name the keys in.
template <class R>
class Record : public detail::RecordBase {
  public:
    explicit Record(std::string_view name) : RecordBase(name) {}

    template <class T>
    Record& field(std::string_view key, T R::*member, FieldOptions<T> options = {}) {
        add(std::make_shared<detail::Field<R, T>>(key, member, options));
        return *this;
    }
    // Refuse keys the table does not hold ("unknown field `z`, expected ...").
    Record& closed() {
        closed_ = true;
        return *this;
    }
    // Keep keys the table does not hold in `member`; they are written after the fields.
    Record& keep_unknown(Object R::*member) {
        kept_ = member;
        keeps_unknown_ = true;
        return *this;
    }

    // Reads into a fresh record; `out` is left as it was when reading fails.
    Status read(const Input& in, R& out) const {
        R fresh{};
        if (Status s = read_fields(in, &fresh, kept_ ? &(fresh.*kept_) : nullptr); !s) return s;
        out = std::move(fresh);
        return {};
    }
    // Reads the fields of a record embedded beside a tag (see Embedding).
    Status read_embedded(const Input& in, const Embedding& embedding, R& out) const {
        R fresh{};
        if (Status s = read_fields(in, &fresh, kept_ ? &(fresh.*kept_) : nullptr, &embedding); !s)
            return s;
        out = std::move(fresh);
        return {};
    }
    void write(Writer& w, const R& r) const { write_fields(w, &r, kept_ ? &(r.*kept_) : nullptr); }
    // The members alone, for a record written beside a tag (see Embedding).
    void write_members(Writer& w, const R& r) const {
        write_member_list(w, &r, kept_ ? &(r.*kept_) : nullptr);
    }
    Value make_value(const R& r) const { return fields_value(&r, kept_ ? &(r.*kept_) : nullptr); }

  private:
    Object R::*kept_ = nullptr;
};

// The names of an enumeration without data, in declaration order. An unknown
// name is refused ("unknown variant `x`, expected ...") unless a fallback
// variant takes it.
template <class E>
class Enumeration {
  public:
    Enumeration(std::string_view name,
                std::initializer_list<std::pair<std::string_view, E>> variants)
        : name_(name),
          names_(detail::lasting_table<std::vector<std::string_view>>()),
          values_(detail::lasting_table<std::vector<E>>()) {
        for (const auto& [n, v] : variants) {
            names_.push_back(n);
            values_.push_back(v);
        }
    }
    Enumeration& fallback(E variant) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] == variant) fallback_ = i;
        }
        return *this;
    }
    std::string_view name() const { return name_; }
    std::span<const std::string_view> names() const { return names_; }

    Status read(const Input& in, E& out) const {
        std::size_t index = 0;
        if (Status s = detail::read_variant(in, names_, fallback_, index); !s) return s;
        out = values_[index];
        return {};
    }
    // The variant's name; empty for a value outside the table.
    std::string_view name_of(E v) const {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] == v) return names_[i];
        }
        return {};
    }

  private:
    std::string_view name_;
    // Copies share the tables (see lasting_table).
    std::vector<std::string_view>& names_;
    std::vector<E>& values_;
    std::optional<std::size_t> fallback_;
};

// The alternatives of a union over std::variant<T...>, each type once.
template <class V>
class Union {
  public:
    explicit Union(std::string_view name)
        : name_(name), forms_(detail::lasting_table<std::vector<Form>>()) {}

    // Written in the alternative's own form; read by trying each plain form.
    template <class A>
    Union& plain() {
        return add<A>({});
    }
    // Written as {"tag": <A's form>}.
    template <class A>
    Union& tagged(std::string_view tag) {
        return add<A>(tag);
    }

    std::string_view name() const { return name_; }

    Status read(const Input& in, V& out) const {
        if (in.kind() == Kind::object) {
            if (auto member = detail::only_member(in)) {
                for (const Form& form : forms_)
                    if (!form.tag.empty() && form.tag == member->key)
                        return form.read(member->value, out);
            }
        }
        for (const Form& form : forms_) {
            if (!form.tag.empty()) continue;
            V candidate;
            if (form.read(in, candidate)) {
                out = std::move(candidate);
                return {};
            }
        }
        return std::unexpected(detail::no_alternative(in, name_));
    }
    void write(Writer& w, const V& v) const {
        const Form* form = form_of(v);
        if (form == nullptr) {
            w.value(nullptr);
        } else if (form->tag.empty()) {
            form->write(w, v);
        } else {
            w.begin_object();
            w.key(form->tag);
            form->write(w, v);
            w.end_object();
        }
    }
    Value make_value(const V& v) const {
        const Form* form = form_of(v);
        if (form == nullptr) return Value();
        if (form->tag.empty()) return form->value(v);
        Object tagged;
        tagged.emplace(std::string(form->tag), form->value(v));
        return Value(std::move(tagged));
    }
    std::vector<ShapePart> parts() const {
        std::vector<ShapePart> out;
        for (const Form& form : forms_) out.push_back({form.tag, form.shape()});
        return out;
    }

  private:
    struct Form {
        std::string_view tag;
        std::size_t index;
        Status (*read)(const Input&, V&);
        void (*write)(Writer&, const V&);
        Value (*value)(const V&);
        Shape (*shape)();
    };

    template <class A>
    Union& add(std::string_view tag) {
        forms_.push_back(Form{tag, V(std::in_place_type<A>).index(),
                              [](const Input& in, V& out) -> Status {
                                  A alternative{};
                                  if (Status s = read_value(in, alternative); !s) return s;
                                  out = std::move(alternative);
                                  return {};
                              },
                              [](Writer& w, const V& v) { write_value(w, std::get<A>(v)); },
                              [](const V& v) { return to_value(std::get<A>(v)); }, &shape_of<A>});
        return *this;
    }
    const Form* form_of(const V& v) const {
        for (const Form& form : forms_)
            if (form.index == v.index()) return &form;
        return nullptr;
    }

    std::string_view name_;
    std::vector<Form>& forms_;  // copies share it (see lasting_table)
};

// Reading and writing one value of a supported type -----------------------

template <class T>
Status read_value(const Input& in, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        return detail::read_bool(in, out);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T>) {
            std::uint64_t v = 0;
            Status s = detail::read_unsigned(in, std::numeric_limits<T>::max(),
                                             detail::integer_name<T>(), v);
            if (s) out = static_cast<T>(v);
            return s;
        } else {
            std::int64_t v = 0;
            Status s =
                detail::read_signed(in, std::numeric_limits<T>::min(),
                                    std::numeric_limits<T>::max(), detail::integer_name<T>(), v);
            if (s) out = static_cast<T>(v);
            return s;
        }
    } else if constexpr (std::is_same_v<T, double>) {
        return detail::read_double(in, out);
    } else if constexpr (std::is_same_v<T, FloatForm>) {
        return detail::read_double(in, out.value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return detail::read_string(in, out);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return detail::read_path(in, out);
    } else if constexpr (std::is_same_v<T, Value>) {
        out = in.to_value();
        return {};
    } else if constexpr (detail::is_optional<T>) {
        if (in.is_null()) {
            out.reset();
            return {};
        }
        typename T::value_type v{};
        if (Status s = read_value(in, v); !s) return s;
        out = std::move(v);
        return {};
    } else if constexpr (detail::is_vector<T>) {
        if (Status s = detail::expect_kind(in, Kind::array, "a sequence"); !s) return s;
        T items;
        items.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            typename T::value_type v{};
            if (Status s = read_value(in.element(i), v); !s) return s;
            items.push_back(std::move(v));
        }
        out = std::move(items);
        return {};
    } else if constexpr (detail::is_string_map<T>) {
        if (Status s = detail::expect_kind(in, Kind::object, "a map"); !s) return s;
        T members;
        Status s = in.for_each_member([&](const Input::Member& m) -> Status {
            typename T::mapped_type v{};
            if (Status r = read_value(m.value, v); !r) return r;
            members.insert_or_assign(std::string(m.key), std::move(v));
            return {};
        });
        if (s) out = std::move(members);
        return s;
    } else if constexpr (detail::json_tuple<T>) {
        if (Status s = detail::expect_tuple(in, std::tuple_size_v<T>); !s) return s;
        T items{};
        Status s;
        std::size_t i = 0;
        std::apply([&](auto&... item) { ((s = s ? read_value(in.element(i++), item) : s), ...); },
                   items);
        if (s) out = std::move(items);
        return s;
    } else if constexpr (detail::json_variant<T>) {
        return json_union(For<T>{}).read(in, out);
    } else if constexpr (std::is_enum_v<T>) {
        return json_enum(For<T>{}).read(in, out);
    } else {
        return json_record(For<T>{}).read(in, out);
    }
}

template <class T>
void write_value(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.value(v);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T>)
            w.value(static_cast<std::uint64_t>(v));
        else
            w.value(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, Value>) {
        w.value(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        w.value(v.native());
    } else if constexpr (std::is_same_v<T, FloatForm>) {
        w.value(Value::float_literal(v.value));
    } else if constexpr (detail::is_optional<T>) {
        if (v)
            write_value(w, *v);
        else
            w.value(nullptr);
    } else if constexpr (detail::is_vector<T>) {
        w.begin_array();
        for (const auto& item : v) write_value(w, item);
        w.end_array();
    } else if constexpr (detail::is_string_map<T>) {
        w.begin_object();
        for (const auto& [key, item] : v) {
            w.key(key);
            write_value(w, item);
        }
        w.end_object();
    } else if constexpr (detail::json_tuple<T>) {
        w.begin_array();
        std::apply([&](const auto&... item) { (write_value(w, item), ...); }, v);
        w.end_array();
    } else if constexpr (detail::json_variant<T>) {
        json_union(For<T>{}).write(w, v);
    } else if constexpr (std::is_enum_v<T>) {
        // A value outside the table (a cast integer) has no name to write.
        const std::string_view name = json_enum(For<T>{}).name_of(v);
        if (name.empty())
            w.value(nullptr);
        else
            w.value(name);
    } else {
        json_record(For<T>{}).write(w, v);
    }
}

template <class T>
Value to_value(const T& v) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, Value>) {
        return Value(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return Value(v.native());
    } else if constexpr (std::is_same_v<T, FloatForm>) {
        return Value::float_literal(v.value);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T>)
            return Value(static_cast<std::uint64_t>(v));
        else
            return Value(static_cast<long long>(v));
    } else if constexpr (detail::is_optional<T>) {
        return v ? to_value(*v) : Value();
    } else if constexpr (detail::is_vector<T>) {
        Array items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(to_value(item));
        return Value(std::move(items));
    } else if constexpr (detail::is_string_map<T>) {
        Object members;
        for (const auto& [key, item] : v) members.emplace(key, to_value(item));
        return Value(std::move(members));
    } else if constexpr (detail::json_tuple<T>) {
        Array items;
        std::apply([&](const auto&... item) { (items.push_back(to_value(item)), ...); }, v);
        return Value(std::move(items));
    } else if constexpr (detail::json_variant<T>) {
        return json_union(For<T>{}).make_value(v);
    } else if constexpr (std::is_enum_v<T>) {
        const std::string_view name = json_enum(For<T>{}).name_of(v);
        return name.empty() ? Value() : Value(name);
    } else {
        return json_record(For<T>{}).make_value(v);
    }
}

template <class T>
Shape shape_of() {
    using K = Shape::Kind;
    if constexpr (std::is_same_v<T, bool>) {
        return {K::boolean};
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, FloatForm>) {
        return {K::number};
    } else if constexpr (std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::filesystem::path>) {
        return {K::string};
    } else if constexpr (std::is_same_v<T, Value>) {
        return {K::value};
    } else if constexpr (detail::is_optional<T>) {
        return {K::optional, &shape_of<typename T::value_type>};
    } else if constexpr (detail::is_vector<T>) {
        return {K::array, &shape_of<typename T::value_type>};
    } else if constexpr (detail::is_string_map<T>) {
        return {K::map, &shape_of<typename T::mapped_type>};
    } else if constexpr (detail::json_tuple<T>) {
        Shape out{K::tuple};
        out.parts = [] {
            return []<class... E>(std::type_identity<std::tuple<E...>>) {
                return std::vector<ShapePart>{ShapePart{{}, shape_of<E>()}...};
            }(std::type_identity<T>{});
        };
        return out;
    } else if constexpr (detail::json_variant<T>) {
        Shape out{K::one_of};
        out.parts = [] { return json_union(For<T>{}).parts(); };
        return out;
    } else if constexpr (std::is_enum_v<T>) {
        // A reader of its own (not a name table) says nothing of its shape.
        if constexpr (requires {
                          {
                              json_enum(For<T>{}).names()
                              } -> std::convertible_to<std::span<const std::string_view>>;
                      }) {
            Shape out{K::enumeration};
            out.names = [] {
                return std::span<const std::string_view>(json_enum(For<T>{}).names());
            };
            return out;
        } else {
            return {K::value};
        }
    } else if constexpr (std::is_base_of_v<detail::RecordBase,
                                           std::remove_cvref_t<decltype(json_record(For<T>{}))>>) {
        Shape out{K::record};
        out.record = []() -> const detail::RecordBase& { return json_record(For<T>{}); };
        return out;
    } else {
        return {K::value};
    }
}

// Whole reads and writes ---------------------------------------------------

template <class T>
std::expected<T, Error> from_value(const Value& value, Path path = Path::direct) {
    T out{};
    if (Status s = read_value(Input(value, path), out); !s)
        return std::unexpected(std::move(s.error()));
    return out;
}

// Reads JSON text; errors carry their line and column.
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
    T out{};
    Status s = detail::read_text(text, &out, [](void* target, const Input& in) {
        return read_value(in, *static_cast<T*>(target));
    });
    if (!s) return std::unexpected(std::move(s.error()));
    return out;
}

template <class T>
std::string to_text(const T& v, Style style = Style::compact) {
    Writer w(style);
    write_value(w, v);
    return w.take();
}

}  // namespace quillex::json
