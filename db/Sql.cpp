/*
 * Gives failed steps their wording and keeps named parameters in an ordered list, searched from
 * the front with SameName; an entry with an empty value is never stored, so an empty result from
 * Value means the name is absent.
 */
#include "db/Sql.h"

#include "platform/TextForms.h"

namespace db {

using platform::SameName;

const char* NameOf(FailedStep step) {
  switch (step) {
    case FailedStep::Unknown:
      break;
    case FailedStep::Connecting:
      return "connecting";
    case FailedStep::Starting:
      return "starting the transaction";
    case FailedStep::Executing:
      return "running a statement";
    case FailedStep::Preparing:
      return "preparing";
    case FailedStep::Committing:
      return "committing";
    case FailedStep::Reading:
      return "reading";
  }
  // Unknown leaves the switch by its break and ends here, as would a number outside the
  // enumeration.
  return "working";
}

void ParamList::SetValue(const std::string& name, const std::string& value) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (!SameName(it->first, name)) continue;
    if (value.empty())
      items_.erase(it);
    else
      it->second = value;
    // The search must stop here, since erase has invalidated the iterator. One match is enough: a
    // name is added only when no entry matches it.
    return;
  }
  if (!value.empty()) items_.emplace_back(name, value);
}

std::string ParamList::Value(const std::string& name) const {
  for (const auto& [key, value] : items_)
    if (SameName(key, name)) return value;
  return {};
}

bool ParamList::Has(const std::string& name) const {
  for (const auto& item : items_)
    if (SameName(item.first, name)) return true;
  return false;
}

}  // namespace db
