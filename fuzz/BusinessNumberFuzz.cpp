// The business number check on any text: only eight digits can pass, and every number that the
// older rule of 10 accepted still does.
#include "desk/SaleRules.h"
#include "fuzz/FuzzInput.h"

namespace {

bool EightDigits(const std::string& text) {
  if (text.size() != 8) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The weighted digit sum with the rule of 10, written out separately from the window's check.
bool ValidByTheRuleOfTen(const std::string& number) {
  const int weights[8] = {1, 2, 1, 2, 1, 2, 4, 1};
  int sum = 0;
  for (int i = 0; i < 8; ++i) {
    const int product = (number[i] - '0') * weights[i];
    sum += product / 10 + product % 10;
  }
  return sum % 10 == 0 || (number[6] == '7' && (sum + 1) % 10 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string number(reinterpret_cast<const char*>(data), size);
  const bool valid = desk::CheckBANO(number);
  if (valid) fuzz::Check(EightDigits(number), "only eight digits pass");
  if (EightDigits(number) && ValidByTheRuleOfTen(number))
    fuzz::Check(valid, "a number valid by the rule of 10 passes");
  return 0;
}
