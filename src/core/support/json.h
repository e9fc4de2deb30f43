#pragma once

// JSON coding driven by one table of (key, member) pairs per record.
//
//   struct Point { double x = 0; QString name; bool operator==(const Point&) const = default;
//       static auto jsonFields() { return std::tuple{json::field("x", &Point::x),
//                                                    json::field("name", &Point::name)}; } };
//
// gives json::encode(p) (keys in table order), json::decodeLenient(j, p) (a missing, null
// or wrong-typed key keeps what p holds) and json::decodeStrict(j, p) (fails naming the key).

#include "support/error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace groovra::json {

using Json = nlohmann::ordered_json;

// Encoding failed (for example a number that is not finite); `key` names where.
class EncodeError : public std::runtime_error {
public:
    explicit EncodeError(const QString& key) : std::runtime_error("cannot encode " + key.toStdString()), key(key) {}
    QString key;
};

// --- Text and bytes -----------------------------------------------------------------

inline QString str(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string utf8(const QString& s) { return s.toStdString(); }

// The text member `key` of an object from outside; absent or of another type reads as "".
inline QString text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? str(it->get_ref<const std::string&>()) : QString();
}

// Readers of fields in JSON from outside, which may hold anything anywhere.
// The member `key` of an object, or null when it is absent or `object` is not an object.
inline const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
// The member `key` when it is an object; else an empty object.
inline Json objectAt(const Json& object, const char* key) {
    const Json* m = member(object, key);
    return m && m->is_object() ? *m : Json::object();
}
// The member `key` when it is an array; else an empty array.
inline Json arrayAt(const Json& object, const char* key) {
    const Json* m = member(object, key);
    return m && m->is_array() ? *m : Json::array();
}
// The member `key` when it is a string; none when absent or of another type.
inline std::optional<QString> textAt(const Json& object, const char* key) {
    const Json* m = member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return str(m->get_ref<const std::string&>());
}

// Arrays and objects nested deeper than this do not parse.
inline constexpr int kMaxDepth = 512;

// Parses bytes from outside. Invalid UTF-8 is replaced (U+FFFD) first; a syntax error, or
// nesting deeper than kMaxDepth, gives nullopt. Never throws.
std::optional<Json> parse(const QByteArray& bytes);
// Pretty-printed (two-space indent), "/" not escaped, UTF-8 kept as is; with sortKeys,
// object members in ascending key order at every level.
QByteArray dumpPretty(const Json& j, bool sortKeys = false);
QByteArray dumpCompact(const Json& j, bool sortKeys = false);
// Same value with every object's members sorted by key.
Json sorted(const Json& j);

// --- Codecs ---------------------------------------------------------------------------

template <class T>
struct Codec;

template <class T>
concept Record = requires { T::jsonFields(); };

// How a record is read wherever it sits. By default it follows its caller (a strict decode
// stays strict all the way down). A record may declare
//   static constexpr auto jsonDecoding = json::Decoding::lenient;  // key by key, even inside a strict decode
//   static constexpr auto jsonDecoding = json::Decoding::strict;   // whole or not at all, even when read leniently
// and may have a member `void afterJsonDecode()` that repairs values after every successful decode.
enum class Decoding { asCalled, lenient, strict };

// Names of an enumeration's cases: found by argument-dependent lookup of
// `jsonEnumNames(E)` returning a span or array of std::pair<E, const char*>.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) { jsonEnumNames(e); };

enum FieldFlags : unsigned {
    none = 0,
    omitIfAbsent = 1,  // an empty optional leaves the key out instead of writing null
};

template <class R, class M>
struct Field {
    const char* key;
    M R::*member;
    unsigned flags = none;
};

template <class R, class M>
constexpr Field<R, M> field(const char* key, M R::*member, unsigned flags = none) {
    return Field<R, M>{key, member, flags};
}

struct DecodeResult {
    bool ok = true;
    QString key;  // the failing key path when not ok ("obs.port")
    explicit operator bool() const { return ok; }
};

template <class T>
Json encode(const T& value) {
    return Codec<T>::encode(value);
}

// Leaves `out` unchanged where `j` does not fit; returns false only when nothing of `j`
// could be used at all (for a record: `j` is not an object).
template <class T>
bool decodeLenient(const Json& j, T& out) {
    return Codec<T>::lenient(j, out);
}

template <class T>
DecodeResult decodeStrict(const Json& j, T& out) {
    return Codec<T>::strict(j, out, QString());
}

// Encodes, turning an encoding failure into nullopt.
template <class T>
std::optional<Json> tryEncode(const T& value, QString* failedKey = nullptr) {
    try {
        return Codec<T>::encode(value);
    } catch (const EncodeError& e) {
        if (failedKey) *failedKey = e.key;
    } catch (const std::exception&) {
        if (failedKey) *failedKey = QStringLiteral("?");
    }
    return std::nullopt;
}

namespace detail {
inline QString joinKey(const QString& path, const char* key) {
    return path.isEmpty() ? QString::fromUtf8(key) : path + QLatin1Char('.') + QString::fromUtf8(key);
}
inline DecodeResult fail(const QString& path) { return DecodeResult{false, path.isEmpty() ? QStringLiteral("(root)") : path}; }
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Scalars share one shape: strict and lenient decoding are the same check.
template <class T, class Derived>
struct ScalarCodec {
    static bool lenient(const Json& j, T& out) { return Derived::read(j, out); }
    static DecodeResult strict(const Json& j, T& out, const QString& path) {
        return Derived::read(j, out) ? DecodeResult{} : detail::fail(path);
    }
};

template <>
struct Codec<QString> : ScalarCodec<QString, Codec<QString>> {
    static Json encode(const QString& v) { return utf8(v); }
    static bool read(const Json& j, QString& out) {
        if (!j.is_string()) return false;
        out = str(j.get_ref<const std::string&>());
        return true;
    }
};

template <>
struct Codec<bool> : ScalarCodec<bool, Codec<bool>> {
    static Json encode(bool v) { return v; }
    static bool read(const Json& j, bool& out) {
        if (!j.is_boolean()) return false;
        out = j.get<bool>();
        return true;
    }
};

// Integers: a JSON integer in range, or a number with no fractional part in range.
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codec<T> : ScalarCodec<T, Codec<T>> {
    static Json encode(T v) { return v; }
    static bool read(const Json& j, T& out) {
        if (j.is_number_unsigned()) {
            auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(u);
            return true;
        }
        if (j.is_number_integer()) {
            auto i = j.get<std::int64_t>();
            if (!std::in_range<T>(i)) return false;
            out = static_cast<T>(i);
            return true;
        }
        if (j.is_number_float()) {
            double d = j.get<double>();
            // Only whole values inside the 64-bit range convert (no undefined cast).
            if (!std::isfinite(d) || d != std::trunc(d)) return false;
            if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
            auto i = static_cast<std::int64_t>(d);
            if (!std::in_range<T>(i)) return false;
            out = static_cast<T>(i);
            return true;
        }
        return false;
    }
};

template <std::floating_point T>
struct Codec<T> : ScalarCodec<T, Codec<T>> {
    static Json encode(T v) {
        if (!std::isfinite(v)) throw EncodeError(QString());
        return static_cast<double>(v);
    }
    static bool read(const Json& j, T& out) {
        if (!j.is_number()) return false;
        double d = j.get<double>();
        if (!std::isfinite(d)) return false;
        out = static_cast<T>(d);
        return true;
    }
};

template <>
struct Codec<Json> {
    static Json encode(const Json& v) { return v; }
    static bool lenient(const Json& j, Json& out) {
        out = j;
        return true;
    }
    static DecodeResult strict(const Json& j, Json& out, const QString&) {
        out = j;
        return {};
    }
};

template <NamedEnum E>
struct Codec<E> : ScalarCodec<E, Codec<E>> {
    static Json encode(E v) {
        for (const auto& [value, name] : jsonEnumNames(v))
            if (value == v) return std::string(name);
        throw EncodeError(QString());
    }
    static bool read(const Json& j, E& out) {
        if (!j.is_string()) return false;
        const auto& s = j.get_ref<const std::string&>();
        for (const auto& [value, name] : jsonEnumNames(E{}))
            if (s == name) {
                out = value;
                return true;
            }
        return false;
    }
};

// Arrays: lenient decoding keeps the elements that decode and drops the others.
template <class Seq, class T>
struct SequenceCodec {
    static Json encode(const Seq& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(Codec<T>::encode(e));
        return a;
    }
    static bool lenient(const Json& j, Seq& out) {
        if (!j.is_array()) return false;
        Seq result;
        for (const auto& e : j) {
            T item{};
            if (Codec<T>::lenient(e, item)) result.push_back(std::move(item));
        }
        out = std::move(result);
        return true;
    }
    static DecodeResult strict(const Json& j, Seq& out, const QString& path) {
        if (!j.is_array()) return detail::fail(path);
        Seq result;
        int i = 0;
        for (const auto& e : j) {
            T item{};
            auto r = Codec<T>::strict(e, item, path + QStringLiteral("[%1]").arg(i++));
            if (!r) return r;
            result.push_back(std::move(item));
        }
        out = std::move(result);
        return {};
    }
};

template <class T>
struct Codec<std::vector<T>> : SequenceCodec<std::vector<T>, T> {};
template <class T>
struct Codec<QList<T>> : SequenceCodec<QList<T>, T> {};

// Objects keyed by text: lenient decoding keeps the members that decode.
template <class T>
struct Codec<std::map<QString, T>> {
    static Json encode(const std::map<QString, T>& v) {
        Json o = Json::object();
        for (const auto& [k, e] : v) o[utf8(k)] = Codec<T>::encode(e);
        return o;
    }
    static bool lenient(const Json& j, std::map<QString, T>& out) {
        if (!j.is_object()) return false;
        std::map<QString, T> result;
        for (auto it = j.begin(); it != j.end(); ++it) {
            T item{};
            if (Codec<T>::lenient(it.value(), item)) result[str(it.key())] = std::move(item);
        }
        out = std::move(result);
        return true;
    }
    static DecodeResult strict(const Json& j, std::map<QString, T>& out, const QString& path) {
        if (!j.is_object()) return detail::fail(path);
        std::map<QString, T> result;
        for (auto it = j.begin(); it != j.end(); ++it) {
            T item{};
            auto r = Codec<T>::strict(it.value(), item, detail::joinKey(path, it.key().c_str()));
            if (!r) return r;
            result[str(it.key())] = std::move(item);
        }
        out = std::move(result);
        return {};
    }
};

// Optionals: null (or a missing key) is the empty optional.
template <class T>
struct Codec<std::optional<T>> {
    static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(); }
    static bool lenient(const Json& j, std::optional<T>& out) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        T item = out.value_or(T{});
        if (!Codec<T>::lenient(j, item)) return false;
        out = std::move(item);
        return true;
    }
    static DecodeResult strict(const Json& j, std::optional<T>& out, const QString& path) {
        if (j.is_null()) {
            out.reset();
            return {};
        }
        T item{};
        auto r = Codec<T>::strict(j, item, path);
        if (r) out = std::move(item);
        return r;
    }
};

template <Record R>
struct Codec<R> {
    static Json encode(const R& v) {
        Json o = Json::object();
        std::apply([&](const auto&... f) { (encodeField(o, v, f), ...); }, R::jsonFields());
        return o;
    }
    static bool lenient(const Json& j, R& out) {
        if constexpr (mode() == Decoding::strict) {
            return static_cast<bool>(strict(j, out, QString()));
        } else {
            if (!j.is_object()) return false;
            std::apply([&](const auto&... f) { (lenientField(j, out, f), ...); }, R::jsonFields());
            repair(out);
            return true;
        }
    }
    static DecodeResult strict(const Json& j, R& out, const QString& path) {
        if (!j.is_object()) return detail::fail(path);
        if constexpr (mode() == Decoding::lenient) {
            lenient(j, out);
            return {};
        } else {
            R result = out;
            DecodeResult r;
            std::apply([&](const auto&... f) { ((r ? (void)(r = strictField(j, result, f, path)) : void()), ...); },
                       R::jsonFields());
            if (r) {
                repair(result);
                out = std::move(result);
            }
            return r;
        }
    }

private:
    static constexpr Decoding mode() {
        if constexpr (requires { R::jsonDecoding; })
            return R::jsonDecoding;
        else
            return Decoding::asCalled;
    }
    static void repair(R& v) {
        if constexpr (requires { v.afterJsonDecode(); }) v.afterJsonDecode();
    }
    template <class M>
    static void encodeField(Json& o, const R& v, const Field<R, M>& f) {
        const M& value = v.*(f.member);
        if constexpr (detail::IsOptional<M>::value) {
            if ((f.flags & omitIfAbsent) && !value) return;
        }
        try {
            o[f.key] = Codec<M>::encode(value);
        } catch (const EncodeError& e) {
            throw EncodeError(e.key.isEmpty() ? QString::fromUtf8(f.key) : QString::fromUtf8(f.key) + "." + e.key);
        }
    }
    template <class M>
    static void lenientField(const Json& j, R& out, const Field<R, M>& f) {
        auto it = j.find(f.key);
        if (it == j.end()) return;
        if (it->is_null() && !detail::IsOptional<M>::value) return;
        M value = out.*(f.member);
        if (Codec<M>::lenient(*it, value)) out.*(f.member) = std::move(value);
    }
    template <class M>
    static DecodeResult strictField(const Json& j, R& out, const Field<R, M>& f, const QString& path) {
        const QString key = detail::joinKey(path, f.key);
        auto it = j.find(f.key);
        if (it == j.end()) {
            if constexpr (detail::IsOptional<M>::value) {
                (out.*(f.member)).reset();
                return {};
            }
            return detail::fail(key);
        }
        return Codec<M>::strict(*it, out.*(f.member), key);
    }
};

}  // namespace groovra::json
