/*
 * Builds a sale desk on sample databases and runs a sale query on it step by step, as a caller
 * without a window. The constructor fills services, which a test may still change before Create
 * makes the desk from them. Create must run before Desk or QuerySale, since both dereference
 * desk_.
 */
#include "tests/support/SaleDeskFixture.h"

#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "desk/SaleRules.h"

namespace testing_support {

SaleDeskFixture::SaleDeskFixture() {
  databases.WriteSettingsFiles(databases.Dir());
  // Captured by value below, because LoadProfile is called after this constructor has returned.
  const std::string profile = databases.Dir() + "/dbxconnections.ini";
  services = desk::DeskServices{
      std::make_shared<db::FirebirdDriver>(),
      echo,
      databases.Dir(),
      [profile](const std::string& name) { return db::ReadConnectionProfile(profile, name); },
      [] { return std::string("2026/12/15"); },
      nullptr,
      nullptr};
}

SaleDeskFixture::~SaleDeskFixture() {
  if (desk_) desk_->RemoveObserver(&heard);
}

desk::DeskTexts SaleDeskFixture::LogTexts() {
  return {" committed", " rolled back", " transactions ", " sale "};
}

desk::SaleDesk& SaleDeskFixture::Create() {
  // The old desk is destroyed before the new one is made, so two never coexist; lines already in
  // heard are kept.
  if (desk_) desk_->RemoveObserver(&heard);
  desk_.reset();
  desk_ = std::make_unique<desk::SaleDesk>(services, LogTexts());
  desk_->AddObserver(&heard);
  desk_->ReadSettings("D:\\PROG\\DATA\\POS_LOC.GDB");
  return *desk_;
}

std::string SaleDeskFixture::Query(desk::SaleDesk& desk, const char* date, const char* terminal,
                                   const char* sale) {
  desk.BeginCommand();
  std::string failure;
  if (desk.LookUpTerminal(terminal).empty()) {
    failure = "no such terminal";
  } else if (!desk.CheckLink(true)) {
    failure = "no link";
  } else {
    try {
      desk.ConnectTerminal(desk.Settings().Reach.PosLoc, false);
      const db::catalogue::SaleKey key = desk::SaleKeyOf(date, terminal, sale);
      desk.ReadTerminal([&] {
        desk.NameSaleInCommand(desk::SaleKeyText(key));
        desk.LoadSaleHeader(key);
        desk.LoadSaleItems(key);
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  // Reached after a failed lookup or an exception too, so BeginCommand is always paired.
  desk.EndCommand();
  return failure;
}

}  // namespace testing_support
