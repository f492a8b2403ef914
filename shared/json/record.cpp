/*
 * Turns JSON into typed records and back by walking a table of fields. Text goes through the
 * parser into a tree of nodes, and an Input is a view on either such a node or a Value, so the
 * readers below work the same for both. read_text builds the tree, wraps its root and calls back
 * into the typed reader, which reaches the scalar readers and read_fields. Nodes, views and errors
 * borrow offsets and bytes from the text, so the tree and the text must stay alive for the whole
 * callback. Writing needs no tree: the table is walked in order into a Writer or a Value.
 */
#include "shared/json/record.hpp"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "shared/json/text_parser.hpp"

namespace quillex::json {

namespace detail {

// A value read from text: members in text order with repeated keys kept, and
// the byte offsets that place errors.
struct TextNode {
    Kind kind = Kind::null;
    Value scalar;  // null, boolean, number or string
    // A string without escapes is its bytes in the text, not copied; then
    // `scalar` is null.
    std::optional<std::string_view> text_string;
    std::vector<TextNode> items;        // array elements, or object member values
    // Runs parallel to `items` and `key_ends`: index i in the three vectors is one member. For an
    // array this and `key_ends` stay empty.
    std::vector<std::string> keys;      // object keys, one per item
    std::vector<std::size_t> key_ends;  // offset just after each key
    std::size_t begin = 0;              // offset of the first byte
    std::size_t end = 0;                // offset just after the last byte
};

// Reaches Input's private members as its friend. `value_` stays null in the result, which is how
// the accessors know to ask the node. The Input only points at the node and the text, so neither
// may go away before it.
struct InputAccess {
    static Input make(const TextNode& node, std::string_view text, Path path) {
        Input in;
        in.node_ = &node;
        in.text_ = text;
        in.path_ = path;
        return in;
    }
};

namespace {

// Receives the parser's events and builds the tree bottom up. `stack_` holds the containers still
// open; a finished node moves into the container on top, or becomes the root when none is open.
// For {"a":[1]} the object is opened, "a" is added to its keys, the array is opened, 1 lands in
// the array, the closed array lands in the object's items, and the closed object becomes the root.
class NodeBuilder {
  public:
    void scalar(Value&& v, std::size_t begin, std::size_t end) {
        TextNode n;
        // Taken before `v` is moved from on the next line.
        n.kind = v.kind();
        n.scalar = std::move(v);
        n.begin = begin;
        n.end = end;
        put(std::move(n));
    }
    void text_string(std::string_view s, std::size_t begin, std::size_t end) {
        TextNode n;
        n.kind = Kind::string;
        // Only a view into the parsed text, so the tree is usable no longer than that text.
        n.text_string = s;
        n.begin = begin;
        n.end = end;
        put(std::move(n));
    }
    void begin_array(std::size_t begin) { open(Kind::array, begin); }
    void begin_object(std::size_t begin) { open(Kind::object, begin); }
    void end_array(std::size_t end) { close(end); }
    void end_object(std::size_t end) { close(end); }
    // Needs an open object on the stack. Repeats are accepted here without a check; read_fields
    // refuses a repeated known key, and node_value lets the last one win.
    bool key(std::string& k, std::size_t key_end) {
        stack_.back().keys.push_back(std::move(k));
        stack_.back().key_ends.push_back(key_end);
        return true;
    }
    const TextNode& root() const { return root_; }

  private:
    void open(Kind kind, std::size_t begin) {
        TextNode& n = stack_.emplace_back();
        n.kind = kind;
        n.begin = begin;
    }
    void close(std::size_t end) {
        // The node has to leave the stack before put runs, since put takes the top of the stack as
        // the parent.
        TextNode n = std::move(stack_.back());
        stack_.pop_back();
        n.end = end;
        put(std::move(n));
    }
    void put(TextNode&& n) {
        if (stack_.empty())
            root_ = std::move(n);
        else
            stack_.back().items.push_back(std::move(n));
    }

    std::vector<TextNode> stack_;
    TextNode root_;
};

// Copies a subtree into a Value that no longer depends on the text. It recurses once per nesting
// level, so its depth is bounded by the limit the parser was given.
Value node_value(const TextNode& node) {
    switch (node.kind) {
        case Kind::array: {
            Array items;
            items.reserve(node.items.size());
            for (const TextNode& item : node.items) items.push_back(node_value(item));
            return Value(std::move(items));
        }
        case Kind::object: {
            Object members;
            // Members are taken in text order and later ones overwrite: {"a":1,"a":2} becomes a
            // single "a" with 2.
            for (std::size_t i = 0; i < node.items.size(); ++i)
                members.insert_or_assign(node.keys[i], node_value(node.items[i]));
            return Value(std::move(members));
        }
        default:
            // `text_string` is asked first because `scalar` is null whenever it is set.
            return node.text_string ? Value(std::string(*node.text_string)) : node.scalar;
    }
}

// Exact comparison, first match wins. The index returned is also valid in the tables kept parallel
// to the names, such as the fields of a record or the values of an enumeration.
std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                     std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

Status fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace

// Scalar readers -------------------------------------------------------------

Status read_bool(const Input& in, bool& out) {
    if (in.kind() != Kind::boolean) return fail(in.invalid_type("a boolean"));
    out = in.as_bool();
    return {};
}

// A number of the wrong size is an invalid value, anything else an invalid type. With max 65535
// and "u16", both 70000 and -1 are invalid values, while 1.5 or "1" is an invalid type. `out` is
// written only on success.
Status read_unsigned(const Input& in, std::uint64_t max, std::string_view expected,
                     std::uint64_t& out) {
    switch (in.kind()) {
        case Kind::unsigned_integer: {
            const std::uint64_t v = *in.as_u64();
            if (v > max) return fail(in.invalid_value(expected));
            out = v;
            return {};
        }
        case Kind::negative_integer:
            return fail(in.invalid_value(expected));
        default:
            return fail(in.invalid_type(expected));
    }
}

Status read_signed(const Input& in, std::int64_t min, std::int64_t max, std::string_view expected,
                   std::int64_t& out) {
    switch (in.kind()) {
        case Kind::unsigned_integer:
        case Kind::negative_integer: {
            const std::optional<std::int64_t> v = in.as_i64();
            // The empty check must come before the dereferences: a number that as_i64 cannot give
            // is refused like one outside the range. For an i8 the range is -128 to 127, so 200
            // fails here although its kind is an integer.
            if (!v || *v < min || *v > max) return fail(in.invalid_value(expected));
            out = *v;
            return {};
        }
        default:
            return fail(in.invalid_type(expected));
    }
}

// Integers are accepted as well, so 7 reads as 7.0.
Status read_double(const Input& in, double& out) {
    switch (in.kind()) {
        case Kind::unsigned_integer:
        case Kind::negative_integer:
        case Kind::floating:
            out = in.as_double();
            return {};
        default:
            return fail(in.invalid_type("f64"));
    }
}

Status read_string(const Input& in, std::string& out) {
    if (in.kind() != Kind::string) return fail(in.invalid_type("a string"));
    out = in.as_string();
    return {};
}

Status read_path(const Input& in, std::filesystem::path& out) {
    if (in.kind() != Kind::string) return fail(in.invalid_type("path string"));
    out = std::filesystem::path(std::string(in.as_string()));
    return {};
}

Status expect_kind(const Input& in, Kind kind, std::string_view expected) {
    if (in.kind() != kind) return fail(in.invalid_type(expected));
    return {};
}

Status expect_tuple(const Input& in, std::size_t count) {
    // The kind is checked before the size, because size() also counts the members of an object.
    if (Status s = expect_kind(in, Kind::array, "a tuple"); !s) return s;
    if (in.size() != count)
        return fail(
            in.error_after(invalid_length(in.size(), fmt::format("a tuple of size {}", count))));
    return {};
}

// Repeated keys in text count separately, so {"a":1,"a":2} gives nothing. The member returned
// still borrows its key and value from what `in` views.
std::optional<Input::Member> only_member(const Input& in) {
    std::optional<Input::Member> found;
    std::size_t members = 0;
    (void)in.for_each_member([&](const Input::Member& m) -> Status {
        // Keeps the first member but goes on counting; the visitor never fails, which is why the
        // status can be dropped.
        if (++members == 1) found.emplace(m);
        return {};
    });
    if (members != 1) return std::nullopt;
    return found;
}

// Union::read ends here once each plain form has refused the value; the errors of those attempts
// are not passed on.
Error no_alternative(const Input& in, std::string_view union_name) {
    return in.error_after(fmt::format("data did not match any variant of {}", union_name));
}

// Accepts a name, an object whose only key is the name, or, in a buffered read, a position.
// `index` may already be set when the payload of the object form is refused, so it means something
// only on success.
Status read_variant(const Input& in, std::span<const std::string_view> names,
                    std::optional<std::size_t> fallback, std::size_t& index) {
    // `refuse` lets each caller place the unknown-name error: at the value for a plain string,
    // just after the key for the object form.
    auto by_name = [&](std::string_view name, auto&& refuse) -> Status {
        if (auto i = find_name(names, name))
            index = *i;
        else if (fallback)
            index = *fallback;
        else
            return fail(refuse(unknown_variant(name, names)));
        return {};
    };
    switch (in.kind()) {
        case Kind::string:
            return by_name(in.as_string(),
                           [&](std::string message) { return in.error(std::move(message)); });
        case Kind::object: {
            if (in.size() != 1)
                return fail(in.error(json::invalid_value("map", "map with a single key")));
            return in.for_each_member([&](const Input::Member& m) -> Status {
                if (Status s = by_name(
                        m.key,
                        [&](std::string message) { return m.key_error(std::move(message)); });
                    !s)
                    return s;
                // A variant without data: its value is null (in the buffered
                // path an empty object too).
                if (m.value.is_null()) return {};
                if (in.path() == Path::buffered && m.value.kind() == Kind::object &&
                    m.value.size() == 0)
                    return {};
                return fail(m.value.invalid_type("unit"));
            });
        }
        case Kind::unsigned_integer:
            if (in.path() == Path::buffered) {
                const std::uint64_t position = *in.as_u64();
                // With three names, 0 to 2 are taken and 3 is refused. The fallback covers unknown
                // names only, not positions.
                if (position >= names.size())
                    return fail(
                        in.invalid_value(fmt::format("variant index 0 <= i < {}", names.size())));
                index = static_cast<std::size_t>(position);
                return {};
            }
            // In a direct read a number is simply the wrong type.
            [[fallthrough]];
        default:
            return fail(in.invalid_type("string or map"));
    }
}

Status read_text(std::string_view text, void* context, Status (*read)(void*, const Input&),
                 std::size_t max_depth) {
    // The builder owns the tree and dies with this call, so `read` must not keep the Input or any
    // view taken from it. The whole text is parsed first, so a syntax error near the end is
    // reported before a wrong type near the start.
    NodeBuilder builder;
    TextParser<NodeBuilder> parser(text, max_depth, builder);
    if (auto failure = parser.run())
        return fail(error_at(text, failure->offset, std::move(failure->message)));
    return read(context, InputAccess::make(builder.root(), text, Path::direct));
}

// Records ----------------------------------------------------------------------

void keep_for_the_process(const void* table) {
    // Neither the list nor its lock is ever destroyed, so tables made as the
    // program exits are kept as well.
    static auto* const lock = new std::mutex;
    static auto* const kept = new std::vector<const void*>;
    // Tables may be made on several threads at once, and growing the vector is not thread-safe by
    // itself.
    std::lock_guard hold(*lock);
    kept->push_back(table);
}

std::vector<FieldShape> RecordBase::field_shapes() const {
    std::vector<FieldShape> out;
    out.reserve(fields_.size());
    for (const auto& field : fields_) out.push_back(field->shape());
    return out;
}

void RecordBase::add(std::shared_ptr<const FieldBase> field) {
    // Both vectors grow together so that an index found in `keys_` selects the same field in
    // `fields_`. The key is copied out first because the next line moves the pointer away.
    keys_.push_back(field->key);
    fields_.push_back(std::move(field));
}

std::string elements(std::size_t n) {
    return n == 1 ? std::string("1 element") : fmt::format("{} elements", n);
}

// `record` must point to the type the fields were declared for, as each field casts it back. A
// failure can leave it partly filled, which is why Record reads into a fresh object. `kept` may be
// null, and the array form does not use it.
Status RecordBase::read_fields(const Input& in, void* record, Object* kept,
                               const Embedding* embedding) const {
    const std::size_t count = fields_.size();
    if (in.kind() == Kind::array) {
        const std::size_t first = embedding ? embedding->first_element : 0;
        // The comparison keeps the unsigned subtraction from wrapping: an empty array with `first`
        // 1 gives 0. With `first` 1 and three elements, `given` is 2, so a table of three fields
        // without defaults fails at i = 2 with length 2. In this form only a default excuses a
        // missing element; being optional does not.
        const std::size_t given = in.size() > first ? in.size() - first : 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i < given) {
                if (Status s = fields_[i]->read(in.element(first + i), record); !s) return s;
            } else if (!fields_[i]->has_default) {
                const std::string expecting = embedding && !embedding->expecting.empty()
                                                  ? std::string(embedding->expecting)
                                                  : fmt::format("struct {}", name_);
                return fail(in.error_after(
                    invalid_length(i, fmt::format("{} with {}", expecting, elements(count)))));
            }
        }
        // A buffered read sees the whole sequence and counts it; the text
        // reader only finds that more follows.
        if (given > count)
            return fail(in.error_after(invalid_length(
                given, in.path() == Path::buffered ? fmt::format("{} in sequence", elements(count))
                                                   : std::string("fewer elements in array"))));
        return {};
    }
    if (in.kind() != Kind::object) return fail(in.invalid_type(fmt::format("struct {}", name_)));

    std::vector<bool> seen(count, false);
    Status s = in.for_each_member([&](const Input::Member& m) -> Status {
        // Must come before the lookup, or a closed record would refuse the tag and a keeping one
        // would store it as an unknown key.
        if (embedding && !embedding->tag_key.empty() && m.key == embedding->tag_key) return {};
        std::optional<std::size_t> index = find_name(keys_, m.key);
        if (!index) {
            if (closed_) return fail(m.key_error(unknown_field(m.key, keys_)));
            // Repeated unknown keys are not refused; the last value stays.
            if (kept != nullptr) kept->insert_or_assign(std::string(m.key), m.value.to_value());
            return {};
        }
        if (seen[*index]) return fail(m.key_error(duplicate_field(keys_[*index])));
        seen[*index] = true;
        return fields_[*index]->read(m.value, record);
    });
    if (!s) return s;
    // Runs after all members were seen, so the first missing key in table order is reported,
    // wherever the others stood. A field with a default keeps the value its fresh record was made
    // with.
    for (std::size_t i = 0; i < count; ++i) {
        if (!seen[i] && !fields_[i]->has_default && !fields_[i]->optional)
            return fail(in.error_after(missing_field(keys_[i])));
    }
    return {};
}

void RecordBase::write_fields(Writer& w, const void* record, const Object* kept) const {
    w.begin_object();
    write_member_list(w, record, kept);
    w.end_object();
}

// Writes no braces, so the caller must have an object open and close it afterwards.
void RecordBase::write_member_list(Writer& w, const void* record, const Object* kept) const {
    for (const auto& field : fields_) {
        if (!field->written(record)) continue;
        w.key(field->key);
        field->write(w, record);
    }
    if (kept != nullptr) {
        for (const auto& [key, value] : *kept) {
            if (find_name(keys_, key)) continue;  // a field of that name was written already
            w.key(key);
            w.value(value);
        }
    }
}

Value RecordBase::fields_value(const void* record, const Object* kept) const {
    Object members;
    for (const auto& field : fields_) {
        if (field->written(record))
            members.insert_or_assign(std::string(field->key), field->make_value(record));
    }
    if (kept != nullptr) {
        // try_emplace never replaces, so a field's value wins over a kept entry of the same key.
        for (const auto& [key, value] : *kept) members.try_emplace(key, value);
    }
    return Value(std::move(members));
}

}  // namespace detail

// Input ------------------------------------------------------------------------

Kind Input::kind() const { return value_ != nullptr ? value_->kind() : node_->kind; }

// Exactly one of `value_` and `node_` is set, and the accessors choose by that. They do not check
// the kind themselves.
bool Input::as_bool() const {
    return value_ != nullptr ? value_->as_bool() : node_->scalar.as_bool();
}

std::optional<std::uint64_t> Input::as_u64() const {
    return value_ != nullptr ? value_->as_u64() : node_->scalar.as_u64();
}

std::optional<std::int64_t> Input::as_i64() const {
    return value_ != nullptr ? value_->as_i64() : node_->scalar.as_i64();
}

double Input::as_double() const {
    return value_ != nullptr ? value_->as_double() : node_->scalar.as_double();
}

std::string_view Input::as_string() const {
    if (value_ != nullptr) return value_->as_string();
    // A string without escapes leaves `scalar` null, so the view into the text has to be tried
    // first.
    return node_->text_string ? *node_->text_string : node_->scalar.as_string();
}

std::size_t Input::size() const {
    // A scalar node has no items and gives 0. Repeated members in text are counted one by one, so
    // this can exceed the size of the Value made from the same object.
    if (node_ != nullptr) return node_->items.size();
    if (value_->is_array()) return value_->as_array().size();
    if (value_->is_object()) return value_->as_object().size();
    return 0;
}

Input Input::element(std::size_t index) const {
    Input item = node_ != nullptr ? detail::InputAccess::make(node_->items.at(index), text_, path_)
                                  : Input(value_->as_array().at(index), path_);
    // Neither way of making the item sets this, so it is copied by hand to keep the wording for
    // nested nulls.
    item.null_name_ = null_name_;
    return item;
}

Value Input::to_value() const { return value_ != nullptr ? *value_ : detail::node_value(*node_); }

std::string Input::describe() const {
    if (null_name_ == NullName::unit_value && kind() == Kind::null) return "unit value";
    if (value_ != nullptr) return describe_found(*value_);
    // Containers are named directly, which avoids copying a whole subtree into a Value just for a
    // message.
    switch (node_->kind) {
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
        default:
            return describe_found(detail::node_value(*node_));
    }
}

Error Input::placed(std::size_t offset, std::string message) const {
    // A Value has no position, so the error carries no line or column and the offset passed in is
    // ignored.
    if (node_ == nullptr) return Error{std::move(message), std::nullopt, std::nullopt};
    return detail::error_at(text_, offset, std::move(message));
}

// Like the text reader, a wrong container is placed before its opening
// bracket and anything else just after its last byte.
Error Input::error(std::string message) const {
    if (node_ == nullptr) return placed(0, std::move(message));
    const bool container = node_->kind == Kind::array || node_->kind == Kind::object;
    // In {"x": [1]} the array spans offsets 6 to 9: an error about it is placed at 6, while
    // error_after places it at 9. For {"x": 12} the error goes to 8, after the number.
    return placed(container ? node_->begin : node_->end, std::move(message));
}

Error Input::error_after(std::string message) const {
    return placed(node_ != nullptr ? node_->end : 0, std::move(message));
}

Error Input::Member::key_error(std::string message) const {
    return value.placed(key_end_, std::move(message));
}

// Anything but an object succeeds without a single visit, so callers that require an object have
// to check the kind first.
Status Input::visit_members(void* context, MemberVisitor visit) const {
    if (node_ != nullptr) {
        if (node_->kind != Kind::object) return {};
        for (std::size_t i = 0; i < node_->items.size(); ++i) {
            Input item = detail::InputAccess::make(node_->items[i], text_, path_);
            item.null_name_ = null_name_;
            const Member m(node_->keys[i], item, node_->key_ends[i]);
            if (Status s = visit(context, m); !s) return s;
        }
        return {};
    }
    if (!value_->is_object()) return {};
    for (const auto& [key, member] : value_->as_object()) {
        Input item(member, path_);
        item.null_name_ = null_name_;
        // The key offset 0 is a filler: placed ignores it for a Value.
        if (Status s = visit(context, Member(key, item, 0)); !s) return s;
    }
    return {};
}

}  // namespace quillex::json
