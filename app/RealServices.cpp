#include <QCoreApplication>

#include "app/FormServices.h"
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

}  // namespace app
