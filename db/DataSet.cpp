/*
 * Opening fetches all rows of the stored statement at once; from then on reading and moving work
 * on that copy in memory. A zero-based row index and an end flag form the cursor, and fields are
 * handed out as views of the row it stands on. Changes and moves are reported to the observers,
 * unless controls are disabled, when they are held back until the matching enable.
 */
#include "db/DataSet.h"

#include <algorithm>

#include "platform/TextForms.h"

namespace db {
namespace {

// AsString returns a reference, so the text for null must outlive the call.
const std::string kEmpty;

}  // namespace

const std::string& TField::AsString() const { return IsNull() ? kEmpty : cell_->Text; }

std::optional<std::string> TField::Value() const {
  if (IsNull()) return std::nullopt;
  return cell_->Text;
}

double TField::AsVariantFloat() const {
  if (IsNull()) throw EVariantError("Could not convert variant of type (Null) into type (Double)");
  if (def_.Type == TFieldType::Integer || def_.Type == TFieldType::Float) return cell_->Number;
  double value = 0;
  if (!platform::DecimalValue(cell_->Text, value))
    throw EVariantError("Could not convert variant of type (String) into type (Double)");
  return value;
}

void TClientDataSet::Open() {
  if (active_) return;
  if (!provider_) throw EDatabaseError(name_ + ": Missing data provider or data packet");
  // Fetched before the state changes: a statement that throws leaves the data set closed.
  data_ = provider_->Fetch(command_);
  active_ = true;
  current_ = data_.Rows.empty() ? -1 : 0;
  eof_ = data_.Rows.empty();
  NotifyChanged();
}

void TClientDataSet::Close() {
  if (!active_) return;
  active_ = false;
  data_ = RowSet{};
  current_ = -1;
  eof_ = true;
  NotifyChanged();
}

void TClientDataSet::CheckActive() const {
  if (!active_) throw EDatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
}

int TClientDataSet::RecordCount() const {
  CheckActive();
  return static_cast<int>(data_.Rows.size());
}

void TClientDataSet::First() {
  CheckActive();
  current_ = data_.Rows.empty() ? -1 : 0;
  eof_ = data_.Rows.empty();
  NotifyCurrent();
}

void TClientDataSet::Next() {
  CheckActive();
  if (current_ + 1 < static_cast<int>(data_.Rows.size())) {
    ++current_;
    NotifyCurrent();
  } else {
    // The cursor stays on the last row: with 3 rows, the third Next from the first sets Eof while
    // RecNo remains 3.
    eof_ = true;
  }
}

bool TClientDataSet::Eof() const {
  CheckActive();
  return eof_;
}

int TClientDataSet::RecNo() const { return active_ ? current_ + 1 : 0; }

void TClientDataSet::SetRecNo(int recNo) {
  CheckActive();
  if (recNo < 1 || recNo > static_cast<int>(data_.Rows.size())) return;
  current_ = recNo - 1;
  eof_ = false;
  NotifyCurrent();
}

TBookmark TClientDataSet::GetBookmark() const {
  CheckActive();
  return TBookmark{current_};
}

void TClientDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckActive();
  // A bookmark is only a row position, so one taken on an empty set (-1) or past the end of a
  // shorter reload is ignored.
  if (bookmark.Row < 0 || bookmark.Row >= static_cast<int>(data_.Rows.size())) return;
  current_ = bookmark.Row;
  eof_ = false;
  NotifyCurrent();
}

TField TClientDataSet::FieldByName(const std::string& name) const {
  const int i = FieldIndex(name);
  // With no current row the field has no cell and reads as null. The field points into the fetched
  // rows, so it must not be used after Close.
  const db::Cell* cell = current_ >= 0 ? &data_.Rows[current_][i] : nullptr;
  return TField(data_.Fields[i], cell);
}

int TClientDataSet::FieldIndex(const std::string& name) const {
  CheckActive();
  for (std::size_t i = 0; i < data_.Fields.size(); ++i)
    if (platform::SameName(data_.Fields[i].Name, name)) return static_cast<int>(i);
  throw EDatabaseError(name_ + ": Field '" + name + "' not found");
}

void TClientDataSet::EnableControls() {
  // Calls nest: after two disables only the second enable notifies, and a surplus enable does
  // nothing.
  if (disabled_ == 0 || --disabled_ > 0) return;
  if (changedWhileDisabled_) {
    changedWhileDisabled_ = false;
    NotifyChanged();
    return;
  }
  for (IDataSetObserver* observer : observers_) observer->DataSetRefreshed(*this);
}

void TClientDataSet::RemoveObserver(IDataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TClientDataSet::NotifyChanged() {
  if (disabled_ > 0) {
    changedWhileDisabled_ = true;
    return;
  }
  for (IDataSetObserver* observer : observers_) observer->DataSetChanged(*this);
}

void TClientDataSet::NotifyCurrent() {
  if (disabled_ > 0) return;
  for (IDataSetObserver* observer : observers_) observer->CurrentChanged(*this);
}

}  // namespace db
