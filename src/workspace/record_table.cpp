/*
 * Turns a column table into SQL, and rows into JSON answers. Inserts bind RecordValues to numbered
 * placeholders; reads go from a row through read_record to RecordValues and on to write_record.
 * Everything matches by position, so values, selected columns and table must share one order.
 */
#include "workspace/record_table.h"

#include "json/writer.h"

namespace tovik::workspace {
namespace {

Result<FieldValue> read_column(const store::Row& row, int index, ColumnKind kind) {
    switch (kind) {
        case ColumnKind::text:
            return FieldValue(TRY(row.text(index)));
        case ColumnKind::optional_text:
            return field(TRY(row.optional_text(index)));
        case ColumnKind::integer:
            return FieldValue(TRY(row.integer(index)));
        case ColumnKind::optional_integer:
            return field(TRY(row.optional_integer(index)));
        case ColumnKind::optional_real:
            return field(TRY(row.optional_real(index)));
    }
    // Reached only by a kind that no case names; the field is then null.
    return FieldValue();
}

void write_field(std::string& out, const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        json::write_string(out, *text);
    else if (const auto* integer = std::get_if<std::int64_t>(&value))
        out += std::to_string(*integer);
    else if (const auto* real = std::get_if<double>(&value))
        json::write_double(out, *real);
    else
        out += "null";
}

void write_record(std::string& out, const RecordTable& table, const RecordValues& values) {
    out += '{';
    for (size_t index = 0; index < table.columns.size(); ++index) {
        if (index > 0)
            out += ',';
        json::write_string(out, table.columns[index].key);
        out += ':';
        // A list that is too short gives null for the missing columns: four values for five
        // columns leave the fifth key null. Extra values are not written.
        write_field(out, index < values.size() ? values[index] : FieldValue());
    }
    out += '}';
}

}  // namespace

// Only an absent value becomes null; a present empty string stays an empty string.
FieldValue field(const std::optional<std::string>& value) { return value ? FieldValue(*value) : FieldValue(); }
FieldValue field(const std::optional<double>& value) { return value ? FieldValue(*value) : FieldValue(); }
FieldValue field(const std::optional<std::int64_t>& value) { return value ? FieldValue(*value) : FieldValue(); }

// With the qualifier "tags" a list starts "tags.id, tags.name". insert_record uses the bare form,
// as an INSERT column list takes no qualifier.
std::string select_list(const RecordTable& table, std::string_view qualifier) {
    std::string list;
    for (const Column& column : table.columns) {
        if (!list.empty())
            list += ", ";
        if (!qualifier.empty())
            list.append(qualifier).append(".");
        list += column.key;
    }
    return list;
}

Result<> insert_record(store::Database& connection, const RecordTable& table, const RecordValues& values,
                       std::string_view conflict) {
    std::string sql = "INSERT INTO " + std::string(table.table) + " (" + select_list(table) + ") VALUES (";
    // Two columns give "?1, ?2". The placeholders are counted from the table but the bindings from
    // `values`, so callers must pass one value per column.
    for (size_t index = 1; index <= table.columns.size(); ++index)
        sql += (index > 1 ? ", ?" : "?") + std::to_string(index);
    sql += ")";
    // Added to the statement as it stands, so it must be fixed SQL and not text from an argument.
    if (!conflict.empty())
        sql.append(" ").append(conflict);
    store::Statement statement = TRY(connection.prepare(sql));
    int index = 0;
    for (const FieldValue& value : values) {
        // Parameters count from 1, while the columns in read_record count from 0.
        ++index;
        if (const auto* text = std::get_if<std::string>(&value))
            TRY(statement.bind_text(index, *text));
        else if (const auto* integer = std::get_if<std::int64_t>(&value))
            TRY(statement.bind_integer(index, *integer));
        else if (const auto* real = std::get_if<double>(&value))
            TRY(statement.bind_real(index, *real));
        else
            TRY(statement.bind_null(index));
    }
    return statement.run();
}

// The first column that fails to read ends the whole record. A SELECT built with select_list has
// the order needed here.
Result<RecordValues> read_record(const store::Row& row, const RecordTable& table) {
    RecordValues values;
    values.reserve(table.columns.size());
    for (size_t index = 0; index < table.columns.size(); ++index)
        values.push_back(TRY(read_column(row, static_cast<int>(index), table.columns[index].kind)));
    return values;
}

platform::shell::AnswerBody record_answer(const RecordTable& table, const RecordValues& values) {
    std::string text;
    write_record(text, table, values);
    return platform::shell::AnswerBody::from_text(std::move(text));
}

// No rows give "[]", not null.
std::string list_text(const RecordTable& table, const std::vector<RecordValues>& rows) {
    std::string text = "[";
    for (size_t index = 0; index < rows.size(); ++index) {
        if (index > 0)
            text += ',';
        write_record(text, table, rows[index]);
    }
    text += ']';
    return text;
}

}  // namespace tovik::workspace
