/*
 * Puts together the Firebird, ICMP, CUPS and connection profile services, and builds a sale desk
 * from such a set.
 */
#include <QCoreApplication>

#include "app/FormServices.h"
#include "app/WindowTexts.h"
#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "platform/IdIcmpClient.h"
#include "print/CupsSpooler.h"

namespace app {

FormServices RealServices() {
  FormServices services;
  services.Desk.Driver = std::make_shared<db::FirebirdDriver>();
  services.Desk.Echo = std::make_shared<platform::TIdIcmpClient>();
  services.Spooler = std::make_shared<print::CupsSpooler>();
  // applicationDirPath needs the application object, so it must be constructed before this
  // function is called.
  services.Desk.LoadProfile =
      db::ConnectionProfileLoader(QCoreApplication::applicationDirPath().toStdString());
  return services;
}

std::unique_ptr<desk::SaleDesk> MakeSaleDesk(const FormServices& services) {
  const WindowTexts& texts = Texts();
  // The desk is given services.Desk alone; the spooler stays with the caller.
  return std::make_unique<desk::SaleDesk>(
      services.Desk, desk::DeskTexts{texts.LimboCommitted, texts.LimboRolledBack,
                                     texts.LimboTransactions, texts.LimboSale});
}

}  // namespace app
