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
  services.Driver = std::make_shared<db::FirebirdDriver>();
  services.Echo = std::make_shared<platform::TIdIcmpClient>();
  services.Spooler = std::make_shared<print::CupsSpooler>();
  services.LoadProfile =
      db::ConnectionProfileLoader(QCoreApplication::applicationDirPath().toStdString());
  return services;
}

std::unique_ptr<desk::SaleDesk> MakeSaleDesk(const FormServices& services) {
  const WindowTexts& texts = Texts();
  return std::make_unique<desk::SaleDesk>(
      desk::DeskServices{services.Driver, services.Echo, services.SettingsDir, services.LoadProfile,
                         services.Today},
      desk::DeskTexts{texts.LimboCommitted, texts.LimboRolledBack, texts.LimboTransactions,
                      texts.LimboSale});
}

}  // namespace app
