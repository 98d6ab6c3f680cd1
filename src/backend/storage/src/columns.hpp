// Table declarations: the one statement of a session table's columns, from
// which its schema statements, its insert statements and the binding of their
// parameters follow (tables.hpp declares the tables).
//
// A table is a constexpr list of columns in schema order, at namespace scope.
// Each column names itself, its declaration as the schema states it and where
// an insert takes its value: a constant SQL value, or a parameter bound from
// the row's record or from the values given beside it (a data member, or a
// function of either):
//
//   constexpr auto kDevices = table<UsbDeviceSummary, JsonText>(
//       "devices", column("key", "TEXT PRIMARY KEY", &UsbDeviceSummary::key),
//       column("json", "TEXT NOT NULL", &JsonText::json));
//   auto statement = db.prepare(kInsertSql<kDevices>);
//   bind_row<kDevices>(*statement, device, JsonText{json});
//
// Invariants: (1) an insert names every column in schema order, and numbers its
// parameters from 1 in column order over the columns it binds; (2) a replacing
// insert gives a looked-up column its expression instead of a parameter, in
// which "{name}" stands for the parameter of column `name`; (3) a bound value
// agrees with its column's declared type (TEXT, INTEGER or BLOB), and may be
// absent (bound as NULL) only where the declaration allows NULL, checked at
// compile time, as is every name an index or an expression names; (4) every SQL
// text is a constant built at compile time (SqlText).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "sqlite.hpp"

namespace korvane::storage {

// ---- texts built at compile time ---------------------------------------------------

// Appends to a character buffer, or only counts what it is given when it has none.
class TextSink {
  public:
    constexpr TextSink() = default;
    constexpr explicit TextSink(char* out) : out_(out) {}

    constexpr void add(std::string_view text) {
        for (const char c : text) {
            if (out_ != nullptr) out_[size_] = c;
            ++size_;
        }
    }
    constexpr void add_number(std::size_t value) {
        char digits[20] = {};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count != 0)
            add(std::string_view(&digits[--count], 1));
    }
    constexpr std::size_t size() const { return size_; }

  private:
    char* out_ = nullptr;
    std::size_t size_ = 0;
};

// A text of N - 1 characters and its terminating NUL.
template <std::size_t N>
struct FixedText {
    char chars[N] = {};
};

template <typename Text>
constexpr std::size_t text_size() {
    TextSink count;
    Text::write(count);
    return count.size();
}

template <typename Text>
constexpr FixedText<text_size<Text>() + 1> fixed_text() {
    FixedText<text_size<Text>() + 1> text;
    TextSink sink(text.chars);
    Text::write(sink);
    return text;
}

// The SQL text that Text::write(TextSink&) makes, held in a constant of its own.
template <typename Text>
inline constexpr auto kFixedText = fixed_text<Text>();
template <typename Text>
inline constexpr SqlText kSqlOf = kFixedText<Text>.chars;

// ---- columns ---------------------------------------------------------------------------

// A column as the texts see it.
struct ColumnInfo {
    std::string_view name;
    std::string_view declaration;  // what follows the name in the schema
    std::string_view constant;     // the SQL value every insert gives; empty: a parameter
    std::string_view looked_up;    // a replacing insert's expression (invariant 2); empty: none
};

// The access of a column whose value is a constant.
struct NoAccess {};

// One column: its texts and where its value lives (`Access`: a data member
// pointer or a function of the record or of the given values).
template <typename Access>
class Column {
  public:
    constexpr Column(ColumnInfo info, Access access) : info_(info), access_(access) {}

    // The same column, which a replacing insert gives `expression` in place of a parameter.
    constexpr Column looked_up(std::string_view expression) const {
        Column out = *this;
        out.info_.looked_up = expression;
        return out;
    }

    constexpr const ColumnInfo& info() const { return info_; }
    constexpr const Access& access() const { return access_; }

  private:
    ColumnInfo info_;
    Access access_;
};

template <typename A>
constexpr Column<A> column(std::string_view name, std::string_view declaration, A access) {
    return Column<A>({name, declaration, {}, {}}, access);
}

// A column that every insert gives the SQL value `value`.
constexpr Column<NoAccess> constant(std::string_view name, std::string_view declaration,
                                    std::string_view value) {
    return Column<NoAccess>({name, declaration, value, {}}, NoAccess{});
}

// The spelling of an enumerated member of a record.
template <typename R, typename E>
struct Spelled {
    E R::*member;
    std::span<const std::string_view> names;
    constexpr std::string_view operator()(const R& record) const {
        return names[static_cast<std::size_t>(record.*member)];
    }
};
template <typename R, typename E>
constexpr Spelled<R, E> spelled(E R::*member, std::span<const std::string_view> names) {
    return {member, names};
}

// The member `inner` of a record's member `outer`.
template <typename R, typename M, typename V>
struct Nested {
    M R::*outer;
    V M::*inner;
    constexpr const V& operator()(const R& record) const { return record.*outer.*inner; }
};
template <typename R, typename M, typename V>
constexpr Nested<R, M, V> nested(M R::*outer, V M::*inner) {
    return {outer, inner};
}

// ---- tables ----------------------------------------------------------------------------

// An index: its name and the columns it is on, as "a, b".
struct IndexInfo {
    std::string_view name;
    std::string_view columns;
};

// The two inserts (invariant 1).
enum class Insert {
    // INSERT OR REPLACE: a row with a stored key takes that row's place; a
    // looked-up column gets its expression.
    Replace,
    // INSERT ... ON CONFLICT DO NOTHING: a row with a stored key is not written;
    // every column but a constant one is a parameter.
    New,
};

// The columns of a table in schema order: rows of `Record`, with `Given` the
// values given beside it; then its indexes.
template <typename Record, typename Given, std::size_t kIndexes, typename... C>
class Table {
  public:
    using RecordType = Record;
    using GivenType = Given;
    static constexpr std::size_t kColumns = sizeof...(C);
    static constexpr std::size_t kIndexCount = kIndexes;

    constexpr Table(std::string_view name, std::tuple<C...> columns,
                    std::array<IndexInfo, kIndexes> indexes)
        : name_(name),
          columns_(columns),
          infos_(std::apply(
              [](const C&... each) { return std::array<ColumnInfo, kColumns>{each.info()...}; },
              columns)),
          indexes_(indexes) {}

    // The same table with the indexes that a new file makes for it.
    template <std::size_t N>
    constexpr Table<Record, Given, N, C...> with_indexes(const IndexInfo (&indexes)[N]) const {
        return {name_, columns_, std::to_array(indexes)};
    }

    constexpr std::string_view name() const { return name_; }
    constexpr const std::tuple<C...>& columns() const { return columns_; }
    constexpr std::span<const ColumnInfo> infos() const { return infos_; }
    constexpr std::span<const IndexInfo> indexes() const { return indexes_; }

  private:
    std::string_view name_;
    std::tuple<C...> columns_;
    std::array<ColumnInfo, kColumns> infos_;
    std::array<IndexInfo, kIndexes> indexes_;
};

template <typename Record, typename Given, typename... C>
constexpr Table<Record, Given, 0, C...> table(std::string_view name, C... columns) {
    static_assert(sizeof...(C) >= 1);
    return {name, std::tuple<C...>(columns...), {}};
}

// The record type of a table's rows, and of the values given beside it.
template <const auto& kTable>
using RecordOf = typename std::remove_cvref_t<decltype(kTable)>::RecordType;
template <const auto& kTable>
using GivenOf = typename std::remove_cvref_t<decltype(kTable)>::GivenType;

// Nothing given beside a record.
struct NoValues {};

// The record's compact JSON text, given beside it.
struct JsonText {
    std::string_view json;
};

// ---- the statements' texts ----------------------------------------------------------------

namespace detail {

constexpr bool is_parameter(const ColumnInfo& column, Insert insert) {
    return column.constant.empty() && (insert == Insert::New || column.looked_up.empty());
}

// The parameter number of column `at` in the insert; 0 for a column without one.
constexpr std::size_t parameter_number(std::span<const ColumnInfo> columns, std::size_t at,
                                       Insert insert) {
    if (!is_parameter(columns[at], insert)) return 0;
    std::size_t number = 0;
    for (std::size_t i = 0; i <= at; ++i)
        number += is_parameter(columns[i], insert) ? 1 : 0;
    return number;
}

constexpr std::size_t column_at(std::span<const ColumnInfo> columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name) return i;
    }
    throw std::logic_error("a name that is no column of the table");
}

constexpr void write_create_table(TextSink& sql, std::string_view table,
                                  std::span<const ColumnInfo> columns) {
    sql.add("CREATE TABLE IF NOT EXISTS ");
    sql.add(table);
    sql.add(" (\n");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql.add("  ");
        sql.add(columns[i].name);
        sql.add(" ");
        sql.add(columns[i].declaration);
        sql.add(i + 1 < columns.size() ? ",\n" : "\n");
    }
    sql.add(");");
}

constexpr void write_create_index(TextSink& sql, std::string_view table,
                                  std::span<const ColumnInfo> columns, const IndexInfo& index) {
    for (std::string_view rest = index.columns; !rest.empty();) {
        const std::size_t comma = rest.find(", ");
        column_at(columns, rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    sql.add("CREATE INDEX IF NOT EXISTS ");
    sql.add(index.name);
    sql.add(" ON ");
    sql.add(table);
    sql.add("(");
    sql.add(index.columns);
    sql.add(");");
}

// A looked-up expression, each "{name}" written as that column's parameter.
constexpr void write_expression(TextSink& sql, std::span<const ColumnInfo> columns,
                                std::string_view expression, Insert insert) {
    while (!expression.empty()) {
        const std::size_t open = expression.find('{');
        sql.add(expression.substr(0, open));
        if (open == std::string_view::npos) return;
        const std::size_t close = expression.find('}', open);
        if (close == std::string_view::npos) throw std::logic_error("an unclosed column name");
        const std::size_t number = parameter_number(
            columns, column_at(columns, expression.substr(open + 1, close - open - 1)), insert);
        if (number == 0) throw std::logic_error("an expression of a column without a parameter");
        sql.add("?");
        sql.add_number(number);
        expression.remove_prefix(close + 1);
    }
}

constexpr void write_insert(TextSink& sql, std::string_view table,
                            std::span<const ColumnInfo> columns, Insert insert) {
    sql.add(insert == Insert::Replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ");
    sql.add(table);
    sql.add("(");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i != 0) sql.add(", ");
        sql.add(columns[i].name);
    }
    sql.add(") VALUES(");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i != 0) sql.add(", ");
        if (!columns[i].constant.empty()) {
            sql.add(columns[i].constant);
        } else if (const std::size_t number = parameter_number(columns, i, insert); number != 0) {
            sql.add("?");
            sql.add_number(number);
        } else {
            write_expression(sql, columns, columns[i].looked_up, insert);
        }
    }
    sql.add(")");
    if (insert == Insert::New) sql.add(" ON CONFLICT DO NOTHING");
}

template <const auto& kTable>
struct CreateTableText {
    static constexpr void write(TextSink& sql) {
        write_create_table(sql, kTable.name(), kTable.infos());
    }
};

template <const auto& kTable, std::size_t kIndex>
struct CreateIndexText {
    static constexpr void write(TextSink& sql) {
        write_create_index(sql, kTable.name(), kTable.infos(), kTable.indexes()[kIndex]);
    }
};

template <const auto& kTable, Insert kInsert>
struct InsertText {
    static constexpr void write(TextSink& sql) {
        write_insert(sql, kTable.name(), kTable.infos(), kInsert);
    }
};

template <const auto&... kTables>
struct ClearText {
    static constexpr void write(TextSink& sql) {
        ((sql.add("DELETE FROM "), sql.add(kTables.name()), sql.add(";")), ...);
    }
};

}  // namespace detail

// "CREATE TABLE IF NOT EXISTS name (" and a line for each column.
template <const auto& kTable>
inline constexpr SqlText kCreateTableSql = kSqlOf<detail::CreateTableText<kTable>>;
// "CREATE INDEX IF NOT EXISTS" of the table's index number kIndex.
template <const auto& kTable, std::size_t kIndex>
inline constexpr SqlText kCreateIndexSql = kSqlOf<detail::CreateIndexText<kTable, kIndex>>;
// The insert of one row (invariants 1 and 2).
template <const auto& kTable, Insert kInsert = Insert::Replace>
inline constexpr SqlText kInsertSql = kSqlOf<detail::InsertText<kTable, kInsert>>;
// "DELETE FROM name;" for each table in turn.
template <const auto&... kTables>
inline constexpr SqlText kClearSql = kSqlOf<detail::ClearText<kTables...>>;

// ---- binding a row ---------------------------------------------------------------------------

namespace detail {

enum class ValueType { Text, Integer, Blob };
struct ValueKind {
    ValueType type;
    bool optional;
};

template <typename V>
struct KindOf;
template <>
struct KindOf<std::string> {
    static constexpr ValueKind kKind{ValueType::Text, false};
};
template <>
struct KindOf<std::string_view> {
    static constexpr ValueKind kKind{ValueType::Text, false};
};
template <std::integral I>
struct KindOf<I> {
    static constexpr ValueKind kKind{ValueType::Integer, false};
};
template <>
struct KindOf<std::span<const std::uint8_t>> {
    static constexpr ValueKind kKind{ValueType::Blob, false};
};
template <typename V>
struct KindOf<std::optional<V>> {
    static constexpr ValueKind kKind{KindOf<V>::kKind.type, true};
};

// Invariant 3.
constexpr bool agrees(std::string_view declaration, ValueKind kind) {
    const std::string_view type = declaration.substr(0, declaration.find(' '));
    const bool type_agrees = kind.type == ValueType::Text      ? type == "TEXT"
                             : kind.type == ValueType::Integer ? type == "INTEGER"
                                                               : type == "BLOB";
    const bool may_be_null = declaration.find("NOT NULL") == std::string_view::npos &&
                             declaration.find("PRIMARY KEY") == std::string_view::npos;
    return type_agrees && (!kind.optional || may_be_null);
}

inline void bind_value(Statement& s, int number, std::string_view text) {
    s.bind_text(number, text);
}
inline void bind_value(Statement& s, int number, const std::string& text) {
    s.bind_text(number, text);
}
inline void bind_value(Statement& s, int number, const std::optional<std::string>& text) {
    s.bind_optional_text(number, text);
}
inline void bind_value(Statement& s, int number, const std::optional<std::string_view>& text) {
    if (text) {
        s.bind_text(number, *text);
    } else {
        s.bind_null(number);
    }
}
template <std::integral I>
void bind_value(Statement& s, int number, I value) {
    s.bind_int(number, static_cast<std::int64_t>(value));
}
template <std::integral I>
void bind_value(Statement& s, int number, const std::optional<I>& value) {
    if (value) {
        s.bind_int(number, static_cast<std::int64_t>(*value));
    } else {
        s.bind_null(number);
    }
}
inline void bind_value(Statement& s, int number, std::span<const std::uint8_t> bytes) {
    s.bind_blob(number, bytes);
}

template <typename Access, typename R, typename G>
decltype(auto) value_of(const Access& access, const R& record, const G& given) {
    if constexpr (std::is_invocable_v<const Access&, const R&>) {
        return std::invoke(access, record);
    } else {
        static_assert(std::is_invocable_v<const Access&, const G&>,
                      "a column reads the record or the values given beside it");
        return std::invoke(access, given);
    }
}

template <const auto& kTable, Insert kInsert, std::size_t I, typename R, typename G>
void bind_column(Statement& s, const R& record, const G& given) {
    constexpr std::size_t number = parameter_number(kTable.infos(), I, kInsert);
    if constexpr (number != 0) {
        decltype(auto) value = value_of(std::get<I>(kTable.columns()).access(), record, given);
        using Value = std::remove_cvref_t<decltype(value)>;
        static_assert(agrees(kTable.infos()[I].declaration, KindOf<Value>::kKind),
                      "a value that its column's declaration does not take");
        bind_value(s, static_cast<int>(number), value);
    }
}

template <const auto& kTable, Insert kInsert, typename R, typename G, std::size_t... I>
void bind_columns(Statement& s, const R& record, const G& given, std::index_sequence<I...>) {
    (bind_column<kTable, kInsert, I>(s, record, given), ...);
}
}  // namespace detail

// Binds the parameters of kTable's insert to the row's values. The values
// must stay alive until the statement has run.
template <const auto& kTable, Insert kInsert = Insert::Replace>
void bind_row(Statement& s, const RecordOf<kTable>& record, const GivenOf<kTable>& given = {}) {
    detail::bind_columns<kTable, kInsert>(
        s, record, given,
        std::make_index_sequence<std::remove_cvref_t<decltype(kTable)>::kColumns>{});
}

}  // namespace korvane::storage
