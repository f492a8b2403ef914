// A record table for a record that keeps a lenient reader of its own: the
// table writes it (text in table order, or a Value), the hand reader reads it,
// and the table describes it to the front end's types.
//
// Besides the member fields of json::Record, a key may reach a value that is
// not a member: one kept in a member record (a part whose keys are merged
// into the parent's), or one that is there only sometimes (an alternative of
// a variant member, a key that depends on another): `reach` takes a function
// that answers the value's place, or nullptr to leave the key out. And a
// member may be written in the form of another type (`field_as`: a rule
// kept as its text, a struct written as a union of forms).
//
//   static const auto record =
//       json::WrittenRecord<Settings>("Settings", settings_from_value)
//           .field("language", &Settings::language)
//           .reach<bool>("keepEditableCaptures",
//                        [](const Settings& s) { return &s.editable.keep; });
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shared/json/record.hpp"

namespace quillex::json {

namespace detail {

template <class R, class T>
class ReachedField final : public FieldBase {
  public:
    using Get = const T* (*)(const R&);
    ReachedField(std::string_view key, Get get, bool sometimes, FieldOptions<T> options)
        : FieldBase(key, true, false), get_(get), sometimes_(sometimes), options_(options) {}
    // Read only through the record's own reader.
    Status read(const Input& in, void*) const override {
        return std::unexpected(in.error("a written-only key"));
    }
    bool written(const void* record) const override {
        const T* v = get_(*static_cast<const R*>(record));
        return v != nullptr && !(options_.skip && options_.skip(*v));
    }
    void write(Writer& w, const void* record) const override {
        const T& v = *get_(*static_cast<const R*>(record));
        if (options_.written_as)
            write_value(w, options_.written_as(v));
        else
            write_value(w, v);
    }
    Value make_value(const void* record) const override {
        const T& v = *get_(*static_cast<const R*>(record));
        return options_.written_as ? to_value(options_.written_as(v)) : to_value(v);
    }
    FieldShape shape() const override {
        return FieldShape{key, shape_of<T>(), true, sometimes_ || options_.skip != nullptr, true};
    }

  private:
    Get get_;
    bool sometimes_;
    FieldOptions<T> options_;
};

// A member written as the value `as` makes of it.
template <class R, class T, class U>
class ConvertedField final : public FieldBase {
  public:
    using As = U (*)(const T&);
    ConvertedField(std::string_view key, T R::*member, As as)
        : FieldBase(key, true, false), member_(member), as_(as) {}
    // Read only through the record's own reader.
    Status read(const Input& in, void*) const override {
        return std::unexpected(in.error("a written-only key"));
    }
    bool written(const void*) const override { return true; }
    void write(Writer& w, const void* record) const override {
        write_value(w, as_(static_cast<const R*>(record)->*member_));
    }
    Value make_value(const void* record) const override {
        return to_value(as_(static_cast<const R*>(record)->*member_));
    }
    FieldShape shape() const override { return FieldShape{key, shape_of<U>(), true, false, true}; }

  private:
    T R::*member_;
    As as_;
};

}  // namespace detail

template <class R>
class WrittenRecord : public Record<R> {
  public:
    // Any JSON value, read as the record's own rules say, or the error text.
    using Reader = std::expected<R, std::string> (*)(const Value&);

    WrittenRecord(std::string_view name, Reader reader) : Record<R>(name), reader_(reader) {}

    template <class T>
    WrittenRecord& field(std::string_view key, T R::*member, FieldOptions<T> options = {}) {
        Record<R>::field(key, member, options);
        return *this;
    }
    // A member written as the value of type U that `as` makes of it.
    template <class U, class T>
    WrittenRecord& field_as(std::string_view key, T R::*member, U (*as)(const T&)) {
        this->add(std::make_shared<detail::ConvertedField<R, T, U>>(key, member, as));
        return *this;
    }
    // A key always written, at the place `get` answers.
    template <class T>
    WrittenRecord& reach(std::string_view key, const T* (*get)(const R&),
                         FieldOptions<T> options = {}) {
        this->add(std::make_shared<detail::ReachedField<R, T>>(key, get, false, options));
        return *this;
    }
    // A key written only while `get` answers a place.
    template <class T>
    WrittenRecord& reach_when(std::string_view key, const T* (*get)(const R&),
                              FieldOptions<T> options = {}) {
        this->add(std::make_shared<detail::ReachedField<R, T>>(key, get, true, options));
        return *this;
    }

    // Hides Record::read: the record's own reader, its errors placed at `in`.
    Status read(const Input& in, R& out) const {
        auto read = reader_(in.to_value());
        if (!read) return std::unexpected(in.error(std::move(read.error())));
        out = std::move(*read);
        return {};
    }

  private:
    Reader reader_;
};

}  // namespace quillex::json
