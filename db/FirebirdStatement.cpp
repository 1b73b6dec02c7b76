/*
 * Runs SQL on a Firebird attachment through the client library's descriptor areas (XSQLDA) and
 * turns the answers into cells. A text with :NAME parameters is rewritten with question marks,
 * prepared and described; each run then fills the parameter area, executes and, for a query,
 * fetches row by row into buffers kept between runs. The cache finds prepared statements by their
 * exact text, the last used in front. Counts and the schema stamp go a shorter way, one immediate
 * call that leaves nothing prepared. Errors of the library are raised by ThrowStatus, whose
 * exception type tells the caller whether rows were locked or the attachment is lost.
 */
#include "db/FirebirdStatement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/TextForms.h"

namespace db::firebird {
namespace {

// Column and parameter slots asked for at first; a statement with more is described again.
constexpr short kFirstSlots = 64;

// A time of exactly midnight is left out, so a timestamp of 5 March 2024 00:00:00 reads
// "2024/03/05", the same as a plain date; one second later it reads "2024/03/05 00:00:01".
std::string DateTimeText(const std::tm& time) {
  char text[64];
  if (time.tm_hour == 0 && time.tm_min == 0 && time.tm_sec == 0)
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday);
  else
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

template <typename Value>
Value Read(const char* data) {
  Value value;
  // Copied rather than read through a cast pointer: the column buffers are plain bytes with no
  // promise of alignment for the value's type.
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The length has to be passed along, as the name in the descriptor is a counted text and need not
// end in a null character.
std::string NameOf(const XSQLVAR& var) {
  return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
}

TFieldType FieldTypeOf(const XSQLVAR& var) {
  // The lowest bit of sqltype only says that the column may be null; the type code is what remains
  // without it.
  switch (var.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
      return TFieldType::String;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // NUMERIC and DECIMAL columns arrive as whole numbers with a negative scale, so the scale
      // and not the storage type decides that the field has decimals.
      return var.sqlscale < 0 ? TFieldType::Float : TFieldType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return TFieldType::Float;
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
      return TFieldType::DateTime;
    default:
      return TFieldType::Other;
  }
}

Cell NumberCell(double value) { return Cell{false, platform::FloatText(value), value}; }

// A whole number column: its value as it is, or scaled to a decimal number (NUMERIC, DECIMAL).
Cell WholeCell(long long value, short scale) {
  // The text is made from the integer itself, so a 64-bit value keeps all its digits there even
  // where the double beside it has to round.
  if (scale >= 0) return Cell{false, std::to_string(value), static_cast<double>(value)};
  // A NUMERIC(9,2) holding 123.45 arrives as 12345 with scale -2 and is divided by 10 to the power
  // 2.
  return NumberCell(static_cast<double>(value) / std::pow(10.0, -scale));
}

Cell CellOf(const XSQLVAR& var) {
  // The indicator has a meaning only for a nullable column, and a negative one means null; the
  // data buffer may then still hold the value of an earlier row, so it must not be read.
  if ((var.sqltype & 1) && *var.sqlind < 0) return Cell{};
  const char* data = var.sqldata;
  std::tm time{};
  switch (var.sqltype & ~1) {
    case SQL_TEXT:
      // A fixed-width text has no length of its own: the declared width is taken whole, trailing
      // blanks included.
      return Cell{false, std::string(data, static_cast<std::size_t>(var.sqllen)), 0};
    case SQL_VARYING:
      // The buffer starts with a two-byte length and the text follows it: for "abc" in a
      // VARCHAR(10) the length is 3 and the bytes are read from offset 2.
      return Cell{false, std::string(data + 2, static_cast<std::size_t>(Read<short>(data))), 0};
    case SQL_SHORT:
      return WholeCell(Read<short>(data), var.sqlscale);
    case SQL_LONG:
      return WholeCell(Read<ISC_LONG>(data), var.sqlscale);
    case SQL_INT64:
      return WholeCell(Read<ISC_INT64>(data), var.sqlscale);
    case SQL_FLOAT:
      return NumberCell(Read<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return NumberCell(Read<double>(data));
    case SQL_TYPE_DATE: {
      ISC_DATE date = Read<ISC_DATE>(data);
      isc_decode_sql_date(&date, &time);
      return Cell{false, DateTimeText(time), 0};
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP stamp = Read<ISC_TIMESTAMP>(data);
      isc_decode_timestamp(&stamp, &time);
      return Cell{false, DateTimeText(time), 0};
    }
    default:
      throw EDatabaseError("column " + NameOf(var) + " has a type that cannot be read");
  }
}

// The cast matters for bytes above 127: where char is signed they would reach isalnum as negative
// numbers, which is undefined.
bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether one of the status vector's error codes is among `codes`.
bool HasCode(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
  // The vector is a run of pairs, a kind and its value, closed by isc_arg_end; further error codes
  // can follow the first, so the walk goes to the end.
  for (const ISC_STATUS* item = status; *item != isc_arg_end; item += 2) {
    // A counted text takes three slots instead of two; the extra step keeps the loop's stride of
    // two landing on the next kind.
    if (*item == isc_arg_cstring) ++item;  // kind, length, text
    if (item[0] == isc_arg_gds && std::find(codes.begin(), codes.end(), item[1]) != codes.end())
      return true;
  }
  return false;
}

// Errors that mean a row is held by another transaction, in limbo or still running.
bool RowsLocked(const ISC_STATUS* status) {
  return HasCode(status, {isc_rec_in_limbo, isc_trainlim, isc_deadlock, isc_update_conflict,
                          isc_lock_conflict, isc_lock_timeout});
}

// Errors that mean the attachment is gone: shut down or killed by the server, or its connection
// broken.
bool ConnectionLost(const ISC_STATUS* status) {
  // A code in this list makes the session close its attachment instead of rolling back, so it must
  // be one that the connection does not survive.
  return HasCode(status, {isc_att_shutdown, isc_shutdown, isc_conn_lost, isc_lost_db_connection,
                          isc_network_error, isc_net_read_err, isc_net_write_err});
}

}  // namespace

// An XSQLDA with room for its values: one buffer and one null indicator per slot.
struct PreparedStatement::Sqlda {
  // The slots are an array at the end of the XSQLDA, hence one block of computed size, zeroed by
  // calloc and released with free.
  explicit Sqlda(short slots)
      : area(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(slots))), &std::free) {
    if (!area) throw std::bad_alloc();
    area->version = SQLDA_VERSION1;
    // sqln is the room on offer, sqld the number of slots the statement needs, which the library
    // fills in.
    area->sqln = slots;
  }
  XSQLDA* get() const { return area.get(); }
  // False when the statement needs more than was offered, as with 70 columns on 64 slots; the
  // descriptions are then incomplete and must be asked for again.
  bool Complete() const { return area->sqld <= area->sqln; }

  // Points every described slot at a buffer of its own (the result columns).
  void AllocateValues() {
    // Both vectors get their final size before an address is taken: growing them later would move
    // the elements and leave the descriptor pointing at freed memory.
    values.assign(static_cast<std::size_t>(area->sqld), {});
    indicators.assign(static_cast<std::size_t>(area->sqld), 0);
    for (short i = 0; i < area->sqld; ++i) {
      XSQLVAR& var = area->sqlvar[i];
      // sqllen counts the text alone for a VARYING column, so a length of 10 needs 12 bytes with
      // the length in front.
      std::size_t size = static_cast<std::size_t>(var.sqllen) +
                         ((var.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
      values[i].assign(size == 0 ? 1 : size, '\0');
      var.sqldata = values[i].data();
      var.sqlind = &indicators[i];
    }
  }

  std::unique_ptr<XSQLDA, void (*)(void*)> area;
  // The descriptor's slots point into these three vectors, so they must stay in place and
  // unchanged in size from filling until the call that uses them has returned.
  std::vector<std::string> values;
  std::vector<short> indicators;
  std::vector<double> numbers;
};

// To be called only with a status vector that holds an error. It never returns: it gathers the
// messages, masks them and raises the matching exception.
void ThrowStatus(const ISC_STATUS* status, const std::function<std::string(std::string)>& mask) {
  std::string message;
  char line[1024];
  const ISC_STATUS* cursor = status;
  // Each call writes one message and moves the cursor on to the next; zero means that none is
  // left.
  while (fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!message.empty()) message += '\n';
    message += line;
  }
  if (message.empty()) message = "Firebird client error " + std::to_string(status[1]);
  if (mask) message = mask(std::move(message));
  // Locked rows are tested first, so a vector with codes of both groups counts as a lock and the
  // attachment is kept.
  if (RowsLocked(status)) throw ERowsLocked(message);
  if (ConnectionLost(status)) throw EConnectionLost(message);
  throw EDatabaseError(message);
}

namespace {

// The one row of whole numbers (`columns` of them) that a statement without parameters returns,
// in one round trip: prepared, run and fetched at once, and not kept prepared.
std::vector<long long> NumbersOnce(isc_db_handle* attachment, isc_tr_handle* transaction,
                                   const std::string& sql, short columns,
                                   const std::function<std::string(std::string)>& mask) {
  std::unique_ptr<XSQLDA, void (*)(void*)> out(
      static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(columns))), &std::free);
  if (!out) throw std::bad_alloc();
  out->version = SQLDA_VERSION1;
  // sqld is set by hand because no describe call fills this area: the caller knows the number of
  // columns beforehand.
  out->sqln = out->sqld = columns;
  std::vector<ISC_INT64> values(static_cast<std::size_t>(columns));
  std::vector<short> nulls(static_cast<std::size_t>(columns));
  for (short i = 0; i < columns; ++i) {
    XSQLVAR& var = out->sqlvar[i];
    // Whatever whole type the column has, the server is asked to deliver it as a nullable 64-bit
    // integer, so that one buffer layout fits all.
    var.sqltype = SQL_INT64 | 1;
    var.sqllen = sizeof(ISC_INT64);
    var.sqldata = reinterpret_cast<char*>(&values[i]);
    var.sqlind = &nulls[i];
  }
  ISC_STATUS_ARRAY status{};
  if (isc_dsql_exec_immed2(status, attachment, transaction, 0, sql.c_str(), SQL_DIALECT_V6, nullptr,
                           out.get()))
    ThrowStatus(status, mask);
  std::vector<long long> numbers;
  // A null becomes 0, as a SUM over no rows would give.
  for (short i = 0; i < columns; ++i) numbers.push_back(nulls[i] < 0 ? 0 : values[i]);
  return numbers;
}

// The stamp's columns: a table added, dropped or recreated changes the count or the numbers, a
// column added, dropped or changed the table's format version.
constexpr char kStampColumns[] =
    "COUNT(*), SUM(RDB$RELATION_ID), SUM(RDB$FORMAT) FROM RDB$RELATIONS";
// Must equal the number of columns in kStampColumns, since the output area is sized by it.
constexpr short kStampNumbers = 3;

// With `from` 1 the numbers 12, 45, 900, 130 give "45;900;130;". The separator keeps 1, 23 and 12,
// 3 from giving the same stamp.
std::string StampText(const std::vector<long long>& numbers, std::size_t from) {
  std::string stamp;
  for (std::size_t i = from; i < numbers.size(); ++i) stamp += std::to_string(numbers[i]) + ";";
  return stamp;
}

}  // namespace

// Needs a started transaction. The text has the same form as the stamp of CountWithSchemaStamp, so
// stamps from the two can be compared with each other.
std::string SchemaStamp(isc_db_handle* attachment, isc_tr_handle* transaction,
                        const std::function<std::string(std::string)>& mask) {
  return StampText(NumbersOnce(attachment, transaction, std::string("SELECT ") + kStampColumns,
                               kStampNumbers, mask),
                   0);
}

// The count goes in as a subquery in front of the stamp's columns: "SELECT (SELECT COUNT(*) FROM
// T), COUNT(*), ...". It must therefore yield a single number and have no parameters, as none are
// passed on.
StampedCount CountWithSchemaStamp(isc_db_handle* attachment, isc_tr_handle* transaction,
                                  const std::string& countSql,
                                  const std::function<std::string(std::string)>& mask) {
  const std::vector<long long> numbers =
      NumbersOnce(attachment, transaction, "SELECT (" + countSql + "), " + kStampColumns,
                  kStampNumbers + 1, mask);
  return {numbers[0], StampText(numbers, 1)};
}

// "A = :ID AND B = ':X'" becomes "A = ? AND B = ':X'" with the one name ID, because quoted text is
// copied untouched. A name used twice is listed twice, so that names and question marks stay in
// step by position.
Placeholders ReplaceNamedParams(const std::string& sql) {
  Placeholders result;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again: same outcome
      result.Sql += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      result.Sql += c;
    } else if (c == ':' && i + 1 < sql.size() && IsNameCharacter(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameCharacter(sql[end])) ++end;
      result.Names.push_back(sql.substr(i + 1, end - i - 1));
      result.Sql += '?';
      // Stops on the name's last character, as the loop steps on by itself: in "A=:ID" the colon
      // is at 2, `end` becomes 5 and `i` 4.
      i = end - 1;
    } else {
      result.Sql += c;
    }
  }
  return result;
}

PreparedStatement::PreparedStatement(isc_db_handle* attachment, isc_tr_handle* transaction,
                                     const std::string& sql, Masker mask)
    : mask_(std::move(mask)),
      in_(std::make_unique<Sqlda>(kFirstSlots)),
      out_(std::make_unique<Sqlda>(kFirstSlots)) {
  Placeholders placeholders = ReplaceNamedParams(sql);
  names_ = std::move(placeholders.Names);
  Check(isc_dsql_allocate_statement(status_, attachment, &handle_));
  // The destructor does not run for an object whose constructor threw, so the statement allocated
  // above has to be dropped here.
  try {
    Describe(transaction, placeholders.Sql);
  } catch (...) {
    ISC_STATUS_ARRAY ignored;
    isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
    throw;
  }
}

void PreparedStatement::Describe(isc_tr_handle* transaction, const std::string& sql) {
  Check(isc_dsql_prepare(status_, transaction, &handle_, 0, sql.c_str(), SQL_DIALECT_V6,
                         out_->get()));
  if (!out_->Complete()) {
    // The second area has exactly the size the server named, and only the description is repeated,
    // not the prepare.
    out_ = std::make_unique<Sqlda>(out_->get()->sqld);
    Check(isc_dsql_describe(status_, &handle_, SQLDA_VERSION1, out_->get()));
  }
  // Done only once `out_` is final, since the buffers belong to the area that describes them.
  out_->AllocateValues();
  Check(isc_dsql_describe_bind(status_, &handle_, SQLDA_VERSION1, in_->get()));
  if (!in_->Complete()) {
    in_ = std::make_unique<Sqlda>(in_->get()->sqld);
    Check(isc_dsql_describe_bind(status_, &handle_, SQLDA_VERSION1, in_->get()));
  }
  // Bind matches slots and names by position, which a bare question mark in the caller's SQL would
  // upset: "A = :ID AND B = ?" has 2 parameters but 1 name.
  if (static_cast<std::size_t>(in_->get()->sqld) != names_.size())
    throw EDatabaseError("the statement has " + std::to_string(in_->get()->sqld) +
                         " parameters, of which " + std::to_string(names_.size()) +
                         " are named; every parameter needs a :NAME");
  for (short i = 0; i < in_->get()->sqld; ++i) {
    const XSQLVAR& var = in_->get()->sqlvar[i];
    // Bind overwrites type, length and subtype in the slots with those of the value it sends, so
    // the server's own declaration is copied here for later runs.
    declared_.push_back({static_cast<short>(var.sqltype & ~1), var.sqllen, var.sqlsubtype});
  }
}

PreparedStatement::~PreparedStatement() {
  if (handle_) {
    // A failure to drop is ignored, as a destructor must not throw.
    ISC_STATUS_ARRAY ignored;
    isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
  }
}

// The call being checked must have written to `status_`, since the error is read from there.
void PreparedStatement::Check(bool failed) const {
  if (failed) ThrowStatus(status_, mask_);
}

// Texts go as fixed texts of their exact bytes, numbers as doubles and null as a text marked
// null; the server converts them to the parameter's own type (and refuses a text too long for
// it).
void PreparedStatement::Bind(const std::vector<TParam>& params) {
  // Refuses a value the statement has no place for; the loop further down refuses a place without
  // a value. Names are compared exactly, upper and lower case included.
  for (const TParam& param : params) {
    bool named = false;
    for (const std::string& name : names_) named = named || name == param.Name;
    if (!named) throw EDatabaseError("the statement has no parameter :" + param.Name);
  }
  XSQLDA* area = in_->get();
  // Sized anew before any address is taken, which also clears the values and null marks of the run
  // before.
  in_->values.assign(names_.size(), {});
  in_->indicators.assign(names_.size(), 0);
  in_->numbers.assign(names_.size(), 0);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const TParam* param = nullptr;
    for (const TParam& candidate : params)
      if (candidate.Name == names_[i]) param = &candidate;
    if (!param) throw EDatabaseError("no value for the parameter :" + names_[i]);
    XSQLVAR& var = area->sqlvar[i];
    const Declared& declared = declared_[i];
    const bool declaredText = declared.Type == SQL_TEXT || declared.Type == SQL_VARYING;
    var.sqlind = &in_->indicators[i];
    var.sqlscale = 0;
    if (const auto* text = std::get_if<std::string>(&param->Value)) {
      // A text parameter is limited to its declared bytes, so 11 bytes for a length of 10 fail
      // here before anything is sent. For other types the limit is the largest value the 16-bit
      // sqllen can hold.
      const std::size_t limit = declaredText ? static_cast<std::size_t>(declared.Length) : 32767;
      if (text->size() > limit)
        throw EDatabaseError("Value too long for the parameter :" + names_[i] + ": " +
                             std::to_string(text->size()) + " bytes, at most " +
                             std::to_string(limit));
      in_->values[i] = text->empty() ? std::string(1, '\0') : *text;
      var.sqltype = SQL_TEXT | 1;
      var.sqllen = static_cast<ISC_SHORT>(text->size());
      // For a text the subtype carries the character set, so the declared one is passed back with
      // the bytes.
      var.sqlsubtype = declaredText ? declared.Subtype : 0;
      var.sqldata = in_->values[i].data();
    } else if (std::holds_alternative<SqlNull>(param->Value)) {
      in_->values[i] = std::string(1, '\0');  // an empty text, marked null
      in_->indicators[i] = -1;
      var.sqltype = SQL_TEXT | 1;
      var.sqllen = 0;
      var.sqlsubtype = declaredText ? declared.Subtype : 0;
      var.sqldata = in_->values[i].data();
    } else {
      // The double is kept in the area, because the slot holds only its address and the library
      // reads it at execute.
      in_->numbers[i] = std::get<double>(param->Value);
      var.sqltype = SQL_DOUBLE | 1;
      var.sqllen = sizeof(double);
      var.sqlsubtype = 0;
      var.sqldata = reinterpret_cast<char*>(&in_->numbers[i]);
    }
  }
}

RowSet PreparedStatement::Query(isc_tr_handle* transaction, const std::vector<TParam>& params) {
  Bind(params);
  XSQLDA* out = out_->get();
  RowSet result;
  // Taken from the description made at prepare, so a query without rows still reports its columns.
  for (short i = 0; i < out->sqld; ++i)
    result.Fields.push_back({NameOf(out->sqlvar[i]), FieldTypeOf(out->sqlvar[i])});
  Check(isc_dsql_execute(status_, transaction, &handle_, SQLDA_VERSION1,
                         names_.empty() ? nullptr : in_->get()));
  if (out->sqld == 0) return result;
  for (;;) {
    const ISC_STATUS fetched = isc_dsql_fetch(status_, &handle_, SQLDA_VERSION1, out);
    // 100 is the library's answer for the end of the rows and not an error; other nonzero results
    // are.
    if (fetched == 100) break;
    Check(fetched != 0);
    std::vector<Cell>& cells = result.Rows.emplace_back();
    // Each fetch overwrites the same buffers, so the row is turned into cells of its own before
    // the next one.
    for (short i = 0; i < out->sqld; ++i) cells.push_back(CellOf(out->sqlvar[i]));
  }
  // Closes the cursor but keeps the statement prepared; with the cursor left open, the next
  // execute of this statement would be refused.
  Check(isc_dsql_free_statement(status_, &handle_, DSQL_close));
  return result;
}

long long PreparedStatement::Execute(isc_tr_handle* transaction,
                                     const std::vector<TParam>& params) {
  Bind(params);
  Check(isc_dsql_execute(status_, transaction, &handle_, SQLDA_VERSION1,
                         names_.empty() ? nullptr : in_->get()));
  if (out_->get()->sqld > 0) Check(isc_dsql_free_statement(status_, &handle_, DSQL_close));
  const char items[] = {isc_info_sql_records};
  char buffer[64] = {};
  Check(isc_dsql_sql_info(status_, &handle_, sizeof items, items, sizeof buffer, buffer));
  // isc_info_sql_records, its length, then counts by kind (each: kind, length, value).
  if (buffer[0] != isc_info_sql_records) return 0;
  long long changed = 0;
  // Skips the block's own kind byte and its two-byte length.
  const char* item = buffer + 3;
  while (item < buffer + sizeof buffer && *item != isc_info_end) {
    const char kind = *item;
    // Numbers in the answer are stored lowest byte first on every platform, and isc_vax_integer
    // reads them so.
    const short length = static_cast<short>(isc_vax_integer(item + 1, 2));
    const long long count = isc_vax_integer(item + 3, length);
    // The server also reports the rows it selected, which are not changes. An entry with a 4-byte
    // value takes 7 bytes: 1 for the kind, 2 for the length, 4 for the count.
    if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count ||
        kind == isc_info_req_delete_count)
      changed += count;
    item += 3 + length;
  }
  return changed;
}

StatementCache::Entries::iterator StatementCache::Find(isc_tr_handle* transaction,
                                                       const std::string& sql) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->first != sql) continue;
    // Moves the entry to the front without copying it or preparing it again, which keeps the list
    // ordered from the latest used to the longest unused.
    entries_.splice(entries_.begin(), entries_, entry);
    return entries_.begin();
  }
  // Prepared before the list is touched, so a statement the server refuses leaves the cache as it
  // was.
  auto prepared = std::make_unique<PreparedStatement>(attachment_, transaction, sql, mask_);
  entries_.emplace_front(sql, std::move(prepared));
  while (entries_.size() > capacity_) entries_.pop_back();
  // The new entry stands in front while surplus ones were taken from the back, where the longest
  // unused are; removing one drops its statement on the server.
  return entries_.begin();
}

}  // namespace db::firebird
